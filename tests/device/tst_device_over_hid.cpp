/*
 * Drives one complete firmware installation over an emulated HID detector, from finding the device
 * to checking the image it received. The setup, run once, fills the process-wide registry with
 * locators, connection factory, password generator and identifier. The test then takes a location
 * from the locators, has it identified, writes the image to disk and hands location and catalog
 * entry to the updater. Registration has to come first, because the locators and the identifier
 * are looked up in that registry.
 */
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

#include <QTemporaryDir>
#include <QtTest>

using fwup::test::DetectorEmulator;

// The default composition's link: detectors found by hidapi (here its fake) under the two product
// ids of the product family, connected through the HID endpoint and the 7E codec.
class TestDeviceOverHid : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;

    // Joins the results of every registered locator, so a device reported under both product ids
    // would appear twice and break the one-element comparisons in the test.
    static QStringList locateAll()
    {
        QStringList locations;
        for (const auto& locator : fwup::globalRegistry<fwup::DetectorLocator>())
            locations += locator->locate();
        return locations;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        fwup::registerComponent<fwup::DetectorLocator, fwup::HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F0));
        fwup::registerComponent<fwup::DetectorLocator, fwup::HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F1));
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::HidConnectionMechanismFactory>();
        fwup::registerComponent<fwup::FennoxPasswordGenerator, fwup::TorvikFennoxPasswordGenerator>();
        fwup::registerComponent<fwup::DetectorIdentifier, fwup::TorvikDetectorIdentifier>(
            m_folder.filePath(QStringLiteral("harrowel_index.json")));
    }

    // Qt Test calls this after a test function has returned, when its local EmulatedHidDevice is
    // already destroyed, so the reset does not pull the fake away from a device in use.
    void cleanup() { fwup::test::FakeHid::reset(); }

    void identifyAndInstallFromTheApplication()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        const QByteArray image = fwup::test::randomImage(5000);
        // The catalog entry below must name this same version, since the updater compares what the
        // detector reports after the update with what the entry promised.
        detector->acceptImage(image, {2, 1, 0});
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-detector");

        const QStringList locations = locateAll();
        // The number after the last dot grows with each enumeration: 1 here, 3 after the restart
        // into the bootloader and the one back.
        QCOMPARE(locations, QStringList{"HID::0x1c6e::0x10f0::/dev/hidraw-detector.1"});
        fwup::DetectorInfo info;
        QVERIFY(fwup::globalRegistry<fwup::DetectorIdentifier>().first()->identify(locations.first(), info));
        QCOMPARE(info.detectorType, int(fwup::TORVIK_MODEL_3));
        QCOMPARE(info.serialNumber, QString::fromLatin1(detector->settings().serialNumber.toHex()));

        const QString imageFile = m_folder.filePath(QStringLiteral("image.bin"));
        QVERIFY(fwup::test::writeFile(imageFile, image));
        fwup::FirmwareCatalogEntry firmware;
        firmware.filePath = imageFile;
        firmware.detectorType = fwup::TORVIK_MODEL_3;
        firmware.detectorVersion = {2, 1, 0};
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78);
        const auto result = fwup::test::runInstallation(updater, info, locations.first(), firmware, 30000);
        QVERIFY(result.started);
        QCOMPARE(result.finishedSignals, 1);
        QCOMPARE(result.status, fwup::STATUS_COMPLETE);
        QCOMPARE(detector->image(), image);
        QCOMPARE(detector->currentVersion(), (fwup::SoftwareVersion{2, 1, 0}));
        // Back in its application, re-enumerated twice.
        QCOMPARE(locateAll(), QStringList{"HID::0x1c6e::0x10f0::/dev/hidraw-detector.3"});
    }
};

QTEST_GUILESS_MAIN(TestDeviceOverHid)
#include "tst_device_over_hid.moc"
