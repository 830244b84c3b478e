// The application's start-up as qMain runs it, ended from inside after one pass of the event
// loop while a registered component's timer is running, so a test can see how the process
// ends: its exit code and anything logged after the application object is gone.

#include "updater/app/application_run.h"
#include "updater/core/detector_info.h"
#include "updater/core/detector_type.h"
#include "updater/core/registry.h"
#include "updater/core/remote_firmware_locator.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    fwup::ApplicationRun run(argc, argv);
    QTimer::singleShot(0, &application, [] {
        // A no-op locator's two-second search is under way when the run ends.
        fwup::DetectorInfo detector;
        detector.detectorType = fwup::TORVIK_MODEL_1;
        const auto locators = fwup::globalRegistry<fwup::RemoteFirmwareLocator>();
        if (locators.isEmpty() || !locators.first()->searchForUpdates(detector))
            qFatal("no remote locator accepted the detector");
        QTimer::singleShot(50, qApp, &QCoreApplication::quit);
    });
    return run.exec();
}
