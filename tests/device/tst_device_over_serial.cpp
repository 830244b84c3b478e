/*
 * Installs firmware over an emulated serial line into a detector that is already in its
 * bootloader, and checks that it ends up running its application with the new image. A fixed
 * locator stands in for a port search: the test opens the line, gives its location to the locator,
 * identifies the detector there and runs the updater. Without the serial port module the class
 * shrinks to a setup that skips.
 */
#include "tests/device/installation.h"
#include "tests/support/emulator/emulated_serial_line.h"
#include "tests/support/emulator/emulator_bus.h"
#include "tests/support/test_files.h"
#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/registry.h"
#include "updater/device/fennox_qsu_detector_updater.h"
#include "updater/device/torvik_detector_identifier.h"
#include "updater/device/torvik_fennox_password_generator.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_connection_mechanism_factory.h"
#endif
#include "tests/support/platform_skips.h"

#include <QTemporaryDir>
#include <QtTest>

using fwup::test::DetectorEmulator;

class TestDeviceOverSerial : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    // Kept from the registration because the location is known only after a test has opened its
    // line. It stays null in a build without the serial port module.
    QSharedPointer<fwup::test::FixedDetectorLocator> m_locator;

private slots:
#ifndef FWUP_HAVE_SERIAL_PORT
    // A skip in initTestCase skips the whole class, so no other slot is needed in this build.
    void initTestCase() { QSKIP(fwup::test::kNoSerialPortModule); }
#else
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_locator = fwup::registerComponent<fwup::DetectorLocator, fwup::test::FixedDetectorLocator>();
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::SerialConnectionMechanismFactory>();
        fwup::registerComponent<fwup::FennoxPasswordGenerator, fwup::TorvikFennoxPasswordGenerator>();
        fwup::registerComponent<fwup::DetectorIdentifier, fwup::TorvikDetectorIdentifier>(
            m_folder.filePath(QStringLiteral("harrowel_index.json")));
    }

    void identifyAndInstallFromTheBootloader()
    {
        auto detector = std::make_shared<DetectorEmulator>(DetectorEmulator::DetectorMode::Bootloader);
        const QByteArray image = fwup::test::randomImage(3000);
        detector->acceptImage(image, {1, 9, 4});
        fwup::test::EmulatedSerialLine line(detector);
        QVERIFY(line.isValid());
        // Must happen before the installation: the updater looks for the detector again while it
        // works, and it does so through the locators, not through the location it was given.
        m_locator->setLocations({line.location()});

        fwup::DetectorInfo info;
        QVERIFY(fwup::globalRegistry<fwup::DetectorIdentifier>().first()->identify(line.location(), info));
        QCOMPARE(info.detectorType, int(fwup::TORVIK_MODEL_3));
        // The temporary folder holds no record of this serial number yet, so the model of a
        // detector in its bootloader can only be a guess.
        QVERIFY(info.speculative);

        const QString imageFile = m_folder.filePath(QStringLiteral("image.bin"));
        QVERIFY(fwup::test::writeFile(imageFile, image));
        fwup::FirmwareCatalogEntry firmware;
        firmware.filePath = imageFile;
        firmware.detectorType = fwup::TORVIK_MODEL_3;
        firmware.detectorVersion = {1, 9, 4};
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78);
        const auto result = fwup::test::runInstallation(updater, info, line.location(), firmware, 30000);
        QCOMPARE(result.finishedSignals, 1);
        QCOMPARE(result.status, fwup::STATUS_COMPLETE);
        QCOMPARE(detector->image(), image);
        QCOMPARE(detector->mode(), DetectorEmulator::DetectorMode::Application);
    }
#endif
};

QTEST_GUILESS_MAIN(TestDeviceOverSerial)
#include "tst_device_over_serial.moc"
