/*
 * Runs one firmware update of an emulated detector from start to finish and drives the application
 * through its pages. initTestCase registers compose as an initialiser and ships the package before
 * a RunningApplication exists. The locator that compose creates reaches the test through
 * serialLocator(). The test gives that locator the location of the emulated line, follows the
 * pages to the end, and then compares the emulator's own image and version with the shipped
 * package.
 */
#include "bvsw/bvbv3/key_issue_factories.h"
#include "keys/keyset.h"
#include "tests/device/installation.h"
#include "tests/end_to_end/firmware_packages.h"
#include "tests/end_to_end/running_application.h"
#include "tests/end_to_end/test_composition.h"
#include "tests/support/emulator/emulated_serial_line.h"
#include "tests/support/platform_skips.h"
#include "tests/support/temporary_home.h"
#include "updater/core/registry.h"

#include <QtTest>

using fwup::FirmwareUpdateStateMachine;
using fwup::test::DetectorEmulator;
using fwup::test::PackagedFirmware;
using fwup::test::RunningApplication;

namespace {

// The leading 2 matches the model set on the emulator, and 1.9.0 is newer than the 1.2.0 the
// emulator starts with, so an update is offered.
const PackagedFirmware newestHarrowel44{2, {1, 9, 0}, fwup::test::randomImage(20000), 2};

// Null until compose has run. compose is static and has no test object to store the locator in, so
// the two share it here.
QSharedPointer<fwup::test::FixedDetectorLocator>& serialLocator()
{
    static QSharedPointer<fwup::test::FixedDetectorLocator> locator;
    return locator;
}

} // namespace

// The application with the serial locator and connection factory in place of the HID ones: a
// whole update of a detector on a pseudo-terminal, with the application's time-outs.
class TestSerialComposition : public QObject
{
    Q_OBJECT

private:
    fwup::test::TemporaryHome m_home;

    static void compose(const fwup::ApplicationConfiguration& configuration)
    {
        serialLocator() =
            fwup::test::registerTestComposition(configuration.dataDirectory, fwup::test::DetectorLink::Serial, {});
    }

private slots:
    void initTestCase()
    {
#ifndef FWUP_HAVE_SERIAL_PORT
        // A skip in initTestCase skips the test function as well.
        QSKIP(fwup::test::kNoSerialPortModule);
#endif
        if (!fwup::keyset::isDevelopment())
            QSKIP("the shipped test package is made with the development key set");
        QVERIFY(m_home.isValid());
        bvsw::bvbv3::registerKeyIssueFactories();
        fwup::registerInitialiser(compose);
        QVERIFY(fwup::test::shipFirmwarePackage("harrowel44.bvb", {newestHarrowel44}));
    }

    void cleanupTestCase() { QDir(fwup::test::shippedFirmwareFolder()).removeRecursively(); }

    void aDetectorOnASerialLineIsUpdated()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        detector->setModel(2);
        detector->setApplicationVersion({1, 2, 0});
        detector->acceptImage(newestHarrowel44.image, newestHarrowel44.version);
        fwup::test::EmulatedSerialLine line(detector);
        QVERIFY(line.isValid());

        RunningApplication application;
        // A failed QVERIFY leaves the function, so the next line never dereferences a null
        // locator.
        QVERIFY(serialLocator());
        serialLocator()->setLocations({line.location()});
        QVERIFY(application.waitForPage("pageIdentified", 15000));
        QCOMPARE(application.text("labelDetectorIdentifiedCheckingForUpdates"),
                 QString("HARROWEL 44 identified.\n\nChecking for updates..."));
        QVERIFY(application.waitForPage("pageUpdatesAvailable", 15000));
        application.press("updatesAvailPageInstallButton");
        QVERIFY(application.waitForPage("pageInstallationComplete", 60000));
        QCOMPARE(application.state(), FirmwareUpdateStateMachine::SUCCEEDED);

        // The application's own success state is not enough: these comparisons read what the
        // emulator holds after the transfer.
        QCOMPARE(detector->image(), newestHarrowel44.image);
        QCOMPARE(detector->currentVersion(), newestHarrowel44.version);
        QVERIFY(fwup::test::logMessages(application.logLines(), 'I').contains("Firmware update completed successfully"));
        serialLocator()->setLocations({});
        application.press("installCompletePageQuitButton");
        QVERIFY(!application.window().isVisible());
    }
};

QTEST_MAIN(TestSerialComposition)
#include "tst_serial_composition.moc"
