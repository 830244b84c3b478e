#pragma once

#include "updater/app/application_environment.h"
#include "updater/core/application_configuration.h"
#include "updater/workflow/filesystem_firmware_catalog.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace fwup::test {

// The application started inside the test process the way the executable starts it, over the
// current home (a TemporaryHome): environment and log file, catalogue, the composition (once per
// process, as the registries are filled once), the shipped packages of the "firmware" folder
// beside the executable, then the workflow and its 100 ms tick. Destroying it ends the run the
// way the end of the event loop does.
class RunningApplication
{
public:
    using State = FirmwareUpdateStateMachine::State;
    using Composition = std::function<void(const ApplicationConfiguration&)>;

    explicit RunningApplication(const Composition& composition);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    FirmwareUpdateStateMachine& stateMachine() { return *m_stateMachine; }
    State state() const { return m_stateMachine->state(); }
    // Every state entered since start-up, in order.
    const QList<State>& states() const { return m_states; }
    // Every determinate installation progress reported, in order.
    const QList<int>& installProgress() const { return m_installProgress; }

    // Runs the event loop until the workflow is in the state or timeoutMs have passed.
    bool waitForState(State state, int timeoutMs);

    QString dataPath() const { return m_environment->dataDirectory().absolutePath(); }
    QString logFilePath() const { return m_environment->logFilePath(); }
    // The lines of this run's log file so far.
    QStringList logLines() const;

private:
    std::unique_ptr<ApplicationEnvironment> m_environment;
    std::unique_ptr<FilesystemFirmwareCatalog> m_catalog;
    std::unique_ptr<FirmwareUpdateStateMachine> m_stateMachine;
    QTimer m_tickTimer;
    QList<State> m_states;
    QList<int> m_installProgress;
};

// The texts a log line of the given level ('I', 'W', 'C') carries, in order.
QStringList logMessages(const QStringList& lines, char level);

// The whole file; empty when it cannot be read.
QByteArray fileContents(const QString& path);

} // namespace fwup::test
