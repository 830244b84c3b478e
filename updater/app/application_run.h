#pragma once

#include "updater/app/application_environment.h"
#include "updater/app/main_window.h"
#include "updater/core/application_configuration.h"
#include "updater/workflow/filesystem_firmware_catalog.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QString>
#include <QStringList>
#include <QTranslator>

#include <functional>
#include <memory>

namespace fwup {

// One run of the application, from the environment to the event loop, over an application
// object that exists already. It owns the run's objects in the order they are made; they go in
// the reverse order. qMain makes one; a test can make one in its own process.
class ApplicationRun
{
public:
    // The steps up to the shown window, and the screenshot run when the arguments ask for it.
    // executablePath names the executable whose "firmware" folder and own package are imported;
    // empty: the running one.
    ApplicationRun(int argc, char** argv, const QString& executablePath = QString());
    ~ApplicationRun();
    ApplicationRun(const ApplicationRun&) = delete;
    ApplicationRun& operator=(const ApplicationRun&) = delete;

    // Runs the event loop, then stores the clean end of the run and the window's geometry;
    // returns the loop's result.
    int exec();

    // False when another instance runs on the same data folder: this run then told the user,
    // touched none of the other's files, and exec() ends it at once.
    bool isRunning() const { return !m_otherInstanceRunning; }

    // What tells the user that the application is running already; by default a message box.
    using AlreadyRunningNotice = std::function<void()>;
    static void setAlreadyRunningNotice(AlreadyRunningNotice notice);

    const ApplicationEnvironment& environment() const { return *m_environment; }
    FilesystemFirmwareCatalog& catalog() { return *m_catalog; }
    FirmwareUpdateStateMachine& stateMachine() { return *m_stateMachine; }
    MainWindow& window() { return *m_window; }

private:
    // Destroyed last, just before the application object: empties the component registries this
    // run has filled.
    struct ComponentRelease
    {
        bool registered = false;
        ~ComponentRelease();
    } m_componentRelease;

    bool m_otherInstanceRunning = false;
    std::unique_ptr<ApplicationEnvironment> m_environment;
    std::unique_ptr<FilesystemFirmwareCatalog> m_catalog;
    ApplicationConfiguration m_configuration;
    std::unique_ptr<FirmwareUpdateStateMachine> m_stateMachine;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTranslator> m_translator;
    QStringList m_arguments;
};

} // namespace fwup
