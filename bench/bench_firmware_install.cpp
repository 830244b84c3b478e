// Installs a firmware image into the detector emulator through the hidapi fake, with the emulator
// pacing its reports like a full-speed USB device (one 64-byte report per millisecond each way),
// and reports the install time and the transfer rate next to the protocol's stop-and-wait ceiling,
// and the longest time one timer event (the updater's tick) kept the event loop busy during the
// transfer.

#include "tests/device/installation.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/test_files.h"
#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/registry.h"
#include "updater/device/fennox_qsu_detector_updater.h"
#include "updater/device/torvik_detector_identifier.h"
#include "updater/device/torvik_fennox_password_generator.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#include "updater/link/hid_detector_locator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// One file-put SET carries 1024 image bytes in a frame of 17 reports; its reply is one report.
constexpr int chunkBytes = 1024;
// The device answers each chunk before the next is sent, so a chunk costs its 17 reports plus the
// reply, 18 in all.
constexpr int reportsPerChunk = 17 + 1;

// Times every timer event it delivers while measuring is on.
class TimedApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    // Qt passes every event of the application's thread through here, so the updater's ticks can
    // be timed without touching the updater. Other events, and timer events outside the transfer,
    // are delivered untimed.
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!measuring || event->type() != QEvent::Timer)
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool result = QCoreApplication::notify(receiver, event);
        longestTimerEventNs = std::max(longestTimerEventNs, clock.nsecsElapsed());
        return result;
    }

    // Switched by the updater's progress signal in installOnce, which also clears the maximum
    // before each install.
    bool measuring = false;
    qint64 longestTimerEventNs = 0;
};

// The cast holds because main creates a TimedApplication as the one application object. With a
// plain QCoreApplication it would be undefined behaviour.
TimedApplication* timedApplication()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

// At one report per millisecond a chunk takes 18 ms, so 1 KiB / 0.018 s gives about 55.6 KB/s.
constexpr double ceilingKBps = chunkBytes / 1024.0 / (reportsPerChunk / 1000.0);

// Joins the results of every registered locator. main registers two, so a device found by both
// would be listed twice and fail the single-location check in installOnce.
QStringList locateAll()
{
    QStringList locations;
    for (const auto& locator : fwup::globalRegistry<fwup::DetectorLocator>())
        locations += locator->locate();
    return locations;
}

bool installOnce(const QString& folder, int imageSize)
{
    auto detector = std::make_shared<fwup::test::DetectorEmulator>();
    const QByteArray image = fwup::test::randomImage(imageSize);
    // The emulator is told the image and version to expect; the version must match the one given
    // to the catalogue entry below.
    detector->acceptImage(image, {2, 0, 0});
    fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-bench");
    hid.setPaced(true);

    const QStringList locations = locateAll();
    fwup::DetectorInfo info;
    // The order of the conditions matters: first() on the list is reached only when exactly one
    // location was found.
    if (locations.size() != 1 || !fwup::globalRegistry<fwup::DetectorIdentifier>().first()->identify(locations.first(), info)) {
        std::printf("the emulated detector was not identified\n");
        return false;
    }
    // Both installs use this path, so the second image replaces the first.
    const QString imageFile = folder + QStringLiteral("/image.bin");
    fwup::test::writeFile(imageFile, image);
    fwup::FirmwareCatalogEntry firmware;
    firmware.filePath = imageFile;
    firmware.detectorType = info.detectorType;
    firmware.detectorVersion = {2, 0, 0};

    fwup::FennoxQsuDetectorUpdater updater(info.detectorType, 79, 78);
    TimedApplication* application = timedApplication();
    // The application object outlives the install, so without this the second install could report
    // the longest event of the first.
    application->longestTimerEventNs = 0;
    // Determinate progress is taken as the transfer, so timing starts with the first such signal
    // and stops when progress turns indeterminate again.
    QObject::connect(&updater, &fwup::DetectorUpdater::updateProgress, application,
                     [application](bool determinate, int) { application->measuring = determinate; });
    const auto result = fwup::test::runInstallation(updater, info, locations.first(), firmware, 600000);
    // A good status isn't enough: the finished signal must have come exactly once and the emulator
    // must hold the same bytes that were sent.
    const bool complete = result.finishedSignals == 1 && result.status == fwup::STATUS_COMPLETE &&
                          detector->image() == image;
    // If the last progress signal was determinate, measuring would still be on and would time
    // events after the install.
    application->measuring = false;
    const double kib = imageSize / 1024.0;
    // The guard avoids dividing by zero when no transfer time was recorded. As an example, 256 KiB
    // in 5,000 ms is 51.2 KB/s, about 92 % of the ceiling.
    const double transferRate = result.transferMs > 0 ? kib / (result.transferMs / 1000.0) : 0.0;
    std::printf("%5.0f KiB image: %s, install %.2f s, transfer %.2f s, %.1f KB/s over the transfer "
                "(%.0f %% of the ceiling), %.1f KB/s over the whole install; longest timer event during "
                "the transfer %.1f ms\n",
                kib, complete ? "complete" : "NOT COMPLETE", result.elapsedMs / 1000.0, result.transferMs / 1000.0,
                transferRate, 100.0 * transferRate / ceilingKBps,
                result.elapsedMs > 0 ? kib / (result.elapsedMs / 1000.0) : 0.0,
                application->longestTimerEventNs / 1.0e6);
    fwup::test::FakeHid::reset();
    return complete;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before installOnce runs, because timedApplication casts the current instance to
    // this type.
    TimedApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    fwup::registerComponent<fwup::DetectorLocator, fwup::HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F0));
    fwup::registerComponent<fwup::DetectorLocator, fwup::HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F1));
    fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::HidConnectionMechanismFactory>();
    fwup::registerComponent<fwup::FennoxPasswordGenerator, fwup::TorvikFennoxPasswordGenerator>();
    fwup::registerComponent<fwup::DetectorIdentifier, fwup::TorvikDetectorIdentifier>(
        folder.filePath(QStringLiteral("harrowel_index.json")));

    std::printf("stop-and-wait ceiling: %d bytes per %d ms of reports = %.1f KB/s (KB = 1024 bytes)\n", chunkBytes,
                reportsPerChunk, ceilingKBps);
    // 256 chunks at 18 ms each need at least 4.6 s; the 1 MiB image has 1,024 chunks and needs at
    // least 18.4 s.
    bool ok = installOnce(folder.path(), 256 * 1024);
    // Called left of &&, so the larger image is measured even if the smaller install failed, and
    // either failure still makes the exit code 1.
    ok = installOnce(folder.path(), 1024 * 1024) && ok;
    return ok ? 0 : 1;
}
