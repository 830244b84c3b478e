#pragma once

#include "updater/app/application_run.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace fwup::test {

// The application started inside the test process by the executable's own start-up code, over the
// current home (a TemporaryHome): environment and log file, catalogue, the registered start-up
// initialisers (the composition the test executable links or registers), the packages of the
// "firmware" folder beside the test executable, then the workflow and its 100 ms tick. Destroying
// it ends the run the way the end of the event loop does.
class RunningApplication
{
public:
    using State = FirmwareUpdateStateMachine::State;

    RunningApplication();
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    FirmwareUpdateStateMachine& stateMachine() { return m_run->stateMachine(); }
    State state() const { return m_run->stateMachine().state(); }
    // Every state entered since start-up, in order.
    const QList<State>& states() const { return m_states; }
    // Every determinate installation progress reported, in order.
    const QList<int>& installProgress() const { return m_installProgress; }

    // Runs the event loop until the workflow is in the state or timeoutMs have passed.
    bool waitForState(State state, int timeoutMs);

    QString dataPath() const { return m_run->environment().dataDirectory().absolutePath(); }
    QString logFilePath() const { return m_run->environment().logFilePath(); }
    // The lines of this run's log file so far.
    QStringList logLines() const;

private:
    std::unique_ptr<ApplicationRun> m_run;
    QTimer m_tickTimer;
    QList<State> m_states;
    QList<int> m_installProgress;
};

// The texts a log line of the given level ('I', 'W', 'C') carries, in order.
QStringList logMessages(const QStringList& lines, char level);

// The whole file; empty when it cannot be read.
QByteArray fileContents(const QString& path);

} // namespace fwup::test
