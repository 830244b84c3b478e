#include "updater/app/message_handler.h"

#include <QMutex>
#include <QMutexLocker>

namespace fwup {

QFile& logFile()
{
    static QFile file;
    return file;
}

QFile& stdoutFile()
{
    static QFile file;
    return file;
}

namespace {

const char* levelLetter(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg: return "W";
    case QtCriticalMsg: return "C";
    case QtFatalMsg: return "F";
    case QtInfoMsg: return "I";
    default: return "";
    }
}

void writeAndFlush(QFile& file, const QByteArray& bytes)
{
    file.write(bytes);
    file.flush();
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg)
        return;

    // Qt's own threads may log too: one line at a time.
    static QMutex lock;
    QMutexLocker locker(&lock);

    static QString line;
    line.clear();
    line += QLatin1String("   Loc: [");
    line += QString::fromUtf8(context.file);
    line += QLatin1Char(':');
    line += QString::number(context.line);
    line += QLatin1String("] ");
    line += QLatin1String(levelLetter(type));
    line += QLatin1String(" - ");
    line += message;
    line += QLatin1Char('\n');

    const QByteArray bytes = line.toLatin1();
    writeAndFlush(logFile(), bytes);
    writeAndFlush(stdoutFile(), bytes);
}

} // namespace fwup
