// Installs a firmware image into the detector emulator through the hidapi fake, with the emulator
// pacing its reports like a full-speed USB device (one 64-byte report per millisecond each way),
// and reports the install time and the transfer rate next to the protocol's stop-and-wait ceiling.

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
#include <QTemporaryDir>

#include <cstdio>

namespace {

// One file-put SET carries 1024 image bytes in a frame of 17 reports; its reply is one report.
constexpr int chunkBytes = 1024;
constexpr int reportsPerChunk = 17 + 1;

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
    detector->acceptImage(image, {2, 0, 0});
    fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-bench");
    hid.setPaced(true);

    const QStringList locations = locateAll();
    fwup::DetectorInfo info;
    if (locations.size() != 1 || !fwup::globalRegistry<fwup::DetectorIdentifier>().first()->identify(locations.first(), info)) {
        std::printf("the emulated detector was not identified\n");
        return false;
    }
    const QString imageFile = folder + QStringLiteral("/image.bin");
    fwup::test::writeFile(imageFile, image);
    fwup::FirmwareCatalogEntry firmware;
    firmware.filePath = imageFile;
    firmware.detectorType = info.detectorType;
    firmware.detectorVersion = {2, 0, 0};

    fwup::FennoxQsuDetectorUpdater updater(info.detectorType, 79, 78);
    const auto result = fwup::test::runInstallation(updater, info, locations.first(), firmware, 600000);
    const bool complete = result.finishedSignals == 1 && result.status == fwup::STATUS_COMPLETE &&
                          detector->image() == image;
    const double kib = imageSize / 1024.0;
    std::printf("%5.0f KiB image: %s, install %.2f s, transfer %.2f s, %.1f KB/s over the transfer, "
                "%.1f KB/s over the whole install\n",
                kib, complete ? "complete" : "NOT COMPLETE", result.elapsedMs / 1000.0, result.transferMs / 1000.0,
                result.transferMs > 0 ? kib / (result.transferMs / 1000.0) : 0.0,
                result.elapsedMs > 0 ? kib / (result.elapsedMs / 1000.0) : 0.0);
    fwup::test::FakeHid::reset();
    return complete;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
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
                reportsPerChunk, chunkBytes / 1024.0 / (reportsPerChunk / 1000.0));
    bool ok = installOnce(folder.path(), 256 * 1024);
    ok = installOnce(folder.path(), 1024 * 1024) && ok;
    return ok ? 0 : 1;
}
