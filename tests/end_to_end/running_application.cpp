#include "tests/end_to_end/running_application.h"

#include "updater/app/message_handler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace fwup::test {

RunningApplication::RunningApplication()
{
    static char program[] = "brevant-update-utility";
    static char* arguments[] = {program, nullptr};
    m_run = std::make_unique<ApplicationRun>(1, arguments);

    FirmwareUpdateStateMachine* workflow = &m_run->stateMachine();
    QObject::connect(workflow, &FirmwareUpdateStateMachine::stateChanged, workflow,
                     [this](State state) { m_states.append(state); });
    QObject::connect(workflow, &FirmwareUpdateStateMachine::installProgress, workflow,
                     [this](bool determinate, int percent) {
                         if (determinate)
                             m_installProgress.append(percent);
                     });
    m_tickTimer.setInterval(100);
    QObject::connect(&m_tickTimer, &QTimer::timeout, workflow, [workflow] { workflow->tick(); });
    workflow->startSearch();
    m_tickTimer.start();
}

RunningApplication::~RunningApplication()
{
    m_tickTimer.stop();
    // The run's own end: its event loop returns (here at once) and records the clean end.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    m_run->exec();
    m_run.reset();
    logFile().flush();
}

bool RunningApplication::waitForState(State state, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (this->state() != state && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return this->state() == state;
}

QStringList RunningApplication::logLines() const
{
    logFile().flush();
    return QString::fromLatin1(fileContents(logFilePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList logMessages(const QStringList& lines, char level)
{
    const QString marker = QStringLiteral("] %1 - ").arg(QLatin1Char(level));
    QStringList messages;
    for (const QString& line : lines) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            messages.append(line.mid(at + marker.size()));
    }
    return messages;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fwup::test
