#pragma once

#include "updater/app/application_run.h"
#include "updater/app/main_window.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace fwup::test {

// The application started inside the test process by the executable's own start-up code, over the
// current home (a TemporaryHome): environment and log file, catalogue, the registered start-up
// initialisers (the composition the test executable links or registers), the packages of the
// "firmware" folder beside the test executable, the workflow and the shown window, whose timer
// drives it: the same code as the executable's entry function runs. A test uses it as a user
// would: it waits for a page, presses what the page offers and reads the texts. Destroying it
// ends the run the way the end of the event loop does.
class RunningApplication
{
public:
    using State = FirmwareUpdateStateMachine::State;

    RunningApplication();
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    FirmwareUpdateStateMachine& stateMachine() { return m_run->stateMachine(); }
    MainWindow& window() { return m_run->window(); }
    State state() const { return m_run->stateMachine().state(); }
    // Every state entered since start-up, in order.
    const QList<State>& states() const { return m_states; }
    // The object names of the pages the window has shown since start-up, in order.
    const QStringList& pages() const { return m_pages; }
    // Every determinate installation progress reported, in order.
    const QList<int>& installProgress() const { return m_installProgress; }

    // Runs the event loop until the workflow is in the state or timeoutMs have passed.
    bool waitForState(State state, int timeoutMs);

    // The object name of the window's current page.
    QString page() const;
    // Runs the event loop until the page is shown or timeoutMs have passed.
    bool waitForPage(const QString& page, int timeoutMs);
    // A mouse click on the named button or clickable label, as the user gives it.
    void press(const QString& name);
    // The text of the named label; whether the named widget is shown.
    QString text(const QString& label) const;
    bool isShown(const QString& name) const;
    // Package files dragged onto the window and dropped there when the window takes the drag, as
    // the file manager does; whether it took the drag.
    bool drop(const QStringList& paths);
    // Asks the window to close, as its close button does; true when it closed.
    bool close();

    QString dataPath() const { return m_run->environment().dataDirectory().absolutePath(); }
    QString logFilePath() const { return m_run->environment().logFilePath(); }
    // The lines of this run's log file so far.
    QStringList logLines() const;

private:
    QWidget* widget(const QString& name) const;

    std::unique_ptr<ApplicationRun> m_run;
    QList<State> m_states;
    QStringList m_pages;
    QList<int> m_installProgress;
};

// The texts a log line of the given level ('I', 'W', 'C') carries, in order.
QStringList logMessages(const QStringList& lines, char level);

// The whole file; empty when it cannot be read.
QByteArray fileContents(const QString& path);

} // namespace fwup::test
