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

// A file that could not be opened misses the line silently: writing to it would make Qt warn
// about the closed device on every line.
void writeAndFlush(QFile& file, const QByteArray& bytes)
{
    if (!file.isOpen())
        return;
    file.write(bytes);
    file.flush();
}

// Latin-1 with "?" for every character beyond it; a character above U+FFFF, two UTF-16 units,
// is one character and becomes one "?".
void toLatin1Line(const QString& line, QByteArray& bytes)
{
    bytes.clear();
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
            ++i;
        bytes += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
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

    static QByteArray bytes;
    toLatin1Line(line, bytes);
    writeAndFlush(logFile(), bytes);
    writeAndFlush(stdoutFile(), bytes);
}

} // namespace fwup
