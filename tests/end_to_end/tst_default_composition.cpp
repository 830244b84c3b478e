/*
 * Plugs emulated detectors into the complete application and follows four ways through its window,
 * from an ordinary update to a package dropped by the user. A single package holding four
 * firmwares is shipped once, before the first application starts. Each road then sets up an
 * emulator, plugs it in over the fake HID layer, presses the buttons a user would, and compares
 * the window, log, records and catalogue with the image and version the emulator ends up with. The
 * home directory is shared by all roads, so each uses a serial number of its own.
 */
#include "keys/keyset.h"
#include "tests/device/installation.h"
#include "tests/end_to_end/firmware_packages.h"
#include "tests/end_to_end/running_application.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/temporary_home.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using fwup::FirmwareUpdateStateMachine;
using fwup::SoftwareVersion;
using fwup::test::DetectorEmulator;
using fwup::test::PackagedFirmware;
using fwup::test::RunningApplication;
using State = FirmwareUpdateStateMachine::State;

namespace {

// What the shipped package holds: a 1 MiB image of the newest Harrowel 54 firmware, an older one
// to restore, and firmware for detectors of hardware version 3 of two models.
const PackagedFirmware newestHarrowel54{3, {1, 6, 1}, fwup::test::randomImage(1024 * 1024), 2};
// Made for the same hardware version 2 as the newest image, which is why road 2 finds it in the
// restore list.
const PackagedFirmware olderHarrowel54{3, {1, 5, 5}, fwup::test::randomImage(9000), 2};
// Its version 1.7.1 is higher than 1.6.1 but belongs to other hardware, so road 1 also shows that
// the highest number alone does not decide what is offered.
const PackagedFirmware harrowel54OfHardware3{3, {1, 7, 1}, fwup::test::randomImage(7000), 3};
// The leading number is the model as setModel() takes it: 1 for the Harrowel 34, 3 for the
// Harrowel 54. The trailing number is the hardware version.
const PackagedFirmware harrowel34OfHardware3{1, {1, 8, 2}, fwup::test::randomImage(6000), 3};

// The search for updates takes 2 s; identifications, extraction and resets add a few more.
constexpr int pageLimitMs = 15000;
// 1 MiB at full-speed pacing, with room for a loaded machine.
constexpr int installLimitMs = 120000;

// Sixteen equal bytes, so '\x11' shows up in the record file as 32 hex digits "1111...". A
// different fill in each road keeps a model recorded by one from being found by another.
QByteArray serialNumber(char fill)
{
    return QByteArray(16, fill);
}

// Reads the file afresh on each call, so a test can look before and after an installation. Text
// that is not a JSON array gives an empty array, and recordedModel() then finds nothing.
QJsonArray recordFile(const RunningApplication& application)
{
    return QJsonDocument::fromJson(fwup::test::fileContents(application.dataPath() + "/harrowel_index.json")).array();
}

// Returns the model of the first record whose serial number matches, or a null string when there
// is none, which fails the comparison with any model name. toHex() writes lower-case digits and
// the comparison is case-sensitive, so the record must be in lower case too.
QString recordedModel(const QJsonArray& records, const QByteArray& serial)
{
    for (const QJsonValue& record : records) {
        if (record.toObject().value("serialNumber").toString() == QString::fromLatin1(serial.toHex()))
            return record.toObject().value("detectorType").toString();
    }
    return QString();
}

// Accepts equal neighbours, because the same percentage can be reported or sampled twice: 3, 3, 4
// passes and 4, 3 does not. An empty list or a single value passes as well, so callers check the
// length separately.
bool isRising(const QList<int>& values)
{
    for (int i = 1; i < values.size(); ++i) {
        if (values[i] < values[i - 1])
            return false;
    }
    return true;
}

} // namespace

// The whole application over the hidapi fake with emulated detectors plugged in at full-speed
// pacing, with the application's own start-up registrations, components and time-outs.
class TestDefaultComposition : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so settings, detector records and the catalogue are not
    // tied to a single test function.
    fwup::test::TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() makes Qt Test leave out all the roads, not just this function.
        if (!fwup::keyset::isDevelopment())
            QSKIP("the shipped test package is made with the development key set");
        QVERIFY(m_home.isValid());
        // Has to come before the first RunningApplication, since the roads expect these firmwares
        // to be on offer as soon as a detector is identified.
        QVERIFY(fwup::test::shipFirmwarePackage(
            "harrowel.bvb", {newestHarrowel54, olderHarrowel54, harrowel54OfHardware3, harrowel34OfHardware3}));
    }

    // Qt Test calls this after each test function, even one that a failed check has left early, so
    // no device stays plugged into the shared fake for the next road.
    void cleanup() { fwup::test::FakeHid::reset(); }

    void cleanupTestCase() { QDir(fwup::test::shippedFirmwareFolder()).removeRecursively(); }

    // Road 1, with the application's time-outs at full-speed pacing: the detector is plugged in
    // while the window waits for it, and the newest firmware of its model is installed.
    void olderFirmwareIsUpdatedToTheNewest()
    {
        // Declared outside the inner block and shared with the HID device, so the emulator
        // outlives both the device and the application and can still be examined at the end.
        auto detector = std::make_shared<DetectorEmulator>();
        detector->settings().serialNumber = serialNumber('\x11');
        detector->setModel(3);
        detector->setApplicationVersion({1, 5, 0});
        // The image is random bytes, so the emulator is told which version goes with it. The
        // closing check of currentVersion() relies on this pair.
        detector->acceptImage(newestHarrowel54.image, newestHarrowel54.version);

        // Copied out of the application because the catalogue is read after the inner block has
        // destroyed it.
        QString dataPath;
        {
            RunningApplication application;
            dataPath = application.dataPath();
            QCOMPARE(application.page(), QString("pagePleaseConnect"));
            // Lets events run for a while with nothing plugged in: the search has to go on waiting
            // rather than end in another state.
            QTest::qWait(300);
            QCOMPARE(application.state(), FirmwareUpdateStateMachine::SEARCHING_FOR_DETECTOR);

            fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road1");
            hid.setPaced(true);
            // This page lasts only while updates are searched for, about 2 s, so its text is
            // compared as soon as it appears.
            QVERIFY(application.waitForPage("pageIdentified", pageLimitMs));
            QCOMPARE(application.text("labelDetectorIdentifiedCheckingForUpdates"),
                     QString("HARROWEL 54 identified.\n\nChecking for updates..."));
            QVERIFY(application.waitForPage("pageUpdatesAvailable", pageLimitMs));
            QCOMPARE(application.text("updatesAvailPageCurrentVersionLabel"), QString("Current software version: 1.5.0"));
            QCOMPARE(application.text("updatesAvailPageNewVersionLabel"), QString("New software version: 1.6.1"));
            QVERIFY(application.isShown("updatesAvailPageInstallButton"));
            // Both versions within the version checkers' limit (1.6.1): no warning.
            QVERIFY(!application.isShown("updatesAvailPageVersionWarningLabel"));

            // Started before the button is pressed, so the time printed below includes the
            // extraction and the reset as well as the transfer. The sampling loop measures its
            // limit from here too.
            QElapsedTimer clock;
            clock.start();
            application.press("updatesAvailPageInstallButton");
            QVERIFY(application.waitForPage("pageInstalling", pageLimitMs));
            // The page can be up before its progress bar is, so the bar is polled for instead of
            // being expected at once.
            QTRY_VERIFY_WITH_TIMEOUT(application.isShown("installPageProgressBar"), pageLimitMs);
            QVERIFY(application.text("installPageProgressLabel").startsWith("Installation progress ("));
            // Closing is refused while the detector is being written.
            QVERIFY(!application.close());
            QVERIFY(application.window().isVisible());

            // What the installing page shows while the image goes over, sampled as a user would see it.
            QList<int> shownPercentages;
            // Matches the complete label only: "Installation progress (42%)" yields 42, and a text
            // without a number yields no sample.
            const QRegularExpression progressText("^Installation progress \\((\\d+)%\\)$");
            // Ends when the page changes or 120 s after the button was pressed. In the second case
            // waitForPage() below grants another 15 s before the test fails.
            while (application.page() == "pageInstalling" && clock.elapsed() < installLimitMs) {
                QTest::qWait(200);
                const QRegularExpressionMatch shown = progressText.match(application.text("installPageProgressLabel"));
                // The page may have changed during the wait, so a sample counts only if the
                // container is still shown.
                if (application.isShown("installPageProgressContainer") && shown.hasMatch())
                    shownPercentages.append(shown.captured(1).toInt());
            }
            QVERIFY(application.waitForPage("pageInstallationComplete", pageLimitMs));
            const qint64 installationMs = clock.elapsed();
            std::printf("A 1 MiB installation at full-speed pacing took %lld ms from INSTALL to the complete page\n",
                        static_cast<long long>(installationMs));

            // The whole history is compared, so an additional, missing or repeated page fails even
            // if it was shown too briefly to be noticed.
            QCOMPARE(application.pages(),
                     (QStringList{"pagePleaseConnect", "pageIdentified", "pageUpdatesAvailable", "pageExtracting",
                                  "pageInstalling", "pageInstallationComplete"}));
            QCOMPARE(application.states(),
                     (QList<State>{FirmwareUpdateStateMachine::SEARCHING_FOR_DETECTOR,
                                   FirmwareUpdateStateMachine::SEARCHING_FOR_UPDATES,
                                   FirmwareUpdateStateMachine::AWAIT_FIRMWARE_SELECTION,
                                   FirmwareUpdateStateMachine::EXTRACTING_FIRMWARE,
                                   FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                                   FirmwareUpdateStateMachine::SUCCEEDED}));
            const QList<int> progress = application.installProgress();
            // Counts reports, not distinct percentages, since isRising() lets a value repeat.
            QVERIFY(progress.size() > 100);
            QCOMPARE(progress.first(), 0);
            QVERIFY(progress.last() >= 99);
            QVERIFY(isRising(progress));
            // Eleven samples 200 ms apart mean that the transfer was watched for at least 2 s,
            // which gives the order check below something to work on.
            QVERIFY(shownPercentages.size() > 10);
            QVERIFY(isRising(shownPercentages));
            // Ties the label to the recorded progress: a percentage on the screen must be one that
            // was reported.
            for (int shown : shownPercentages)
                QVERIFY(progress.contains(shown));

            const QStringList lines = application.logLines();
            // contains() wants the complete message, whereas filter() further down also finds a
            // part of one.
            QVERIFY(fwup::test::logMessages(lines, 'I').contains("Fulfilling request to select latest version"));
            QVERIFY(fwup::test::logMessages(lines, 'I').contains("Firmware update completed successfully"));
            QVERIFY(!fwup::test::logMessages(lines, 'W').contains("The firmware installation process failed"));
            // Only the extractor of the Harrowel 54 is asked for its image.
            QVERIFY(fwup::test::logMessages(lines, 'W').filter("Failed to get index for block").isEmpty());
            QCOMPARE(recordedModel(recordFile(application), detector->settings().serialNumber), QString("harrowel54"));

            application.press("installCompletePageQuitButton");
            QVERIFY(!application.window().isVisible());
        }

        // Compares all of the 1 MiB, so a lost or misplaced block is noticed even though the
        // window has announced success.
        QCOMPARE(detector->image(), newestHarrowel54.image);
        QCOMPARE(detector->currentVersion(), newestHarrowel54.version);
        QCOMPARE(detector->mode(), DetectorEmulator::DetectorMode::Application);

        QSettings settings(m_home.settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value("clean_shutdown").toBool(), true);
        const QJsonObject catalogue = QJsonDocument::fromJson(
            fwup::test::fileContents(dataPath + "/catalog/firmware_file_catalog.json")).object();
        // The catalogue names its copy of a package by the MD5 digest of the whole file in hex.
        // The same digest therefore serves as the expected checksum of the entries and as the file
        // name.
        const QString packageDigest = QString::fromLatin1(QCryptographicHash::hash(
            fwup::test::fileContents(fwup::test::shippedFirmwareFolder() + "/harrowel.bvb"), QCryptographicHash::Md5).toHex());
        // Versions 1.6.1, 1.5.5 and 1.7.1: the catalogue lists firmware for hardware other than
        // that of the detector plugged in, so the choice by hardware is made later.
        QCOMPARE(catalogue.value("harrowel54").toArray().size(), 3);
        QCOMPARE(catalogue.value("harrowel34").toArray().size(), 1);
        for (const QJsonValue& entry : catalogue.value("harrowel54").toArray())
            QCOMPARE(entry.toObject().value("firmwareMd5Checksum").toString(), packageDigest);
        QVERIFY(QFile::exists(dataPath + "/catalog/" + packageDigest));
    }

    // Road 2: nothing newer than what the detector runs, so the user opens the restore list
    // through more options and installs the older version.
    void anUpToDateDetectorIsGivenAnOlderVersionFromTheRestoreList()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        detector->settings().serialNumber = serialNumber('\x22');
        detector->setModel(3);
        detector->setApplicationVersion(newestHarrowel54.version);
        detector->acceptImage(olderHarrowel54.image, olderHarrowel54.version);
        // Plugged in before the application starts, unlike in road 1, so the detector is already
        // there for the first search.
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road2");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForPage("pageDetectorUpToDate", pageLimitMs));
        QCOMPARE(application.text("upToDatePageCurrentVersionLabel"), QString("Current software version: 1.6.1"));
        QVERIFY(application.isShown("moreOptionsButtonLabel"));
        application.press("moreOptionsButtonLabel");
        QCOMPARE(application.page(), QString("pageRestoreAPreviousVersion"));
        // Looked up by type and object name. The result is null if either does not match, hence
        // the check before it is used.
        const auto* list = application.window().findChild<QComboBox*>("restorePageComboBox");
        QVERIFY(list);
        // Of the three Harrowel 54 firmwares, 1.6.1 is what the detector already runs and 1.7.1 is
        // for hardware version 3, which leaves 1.5.5.
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentText(), QString("1.5.5"));
        QCOMPARE(application.text("restorePageGoButtonLabel"), QString("<b>INSTALL</b>"));

        application.press("restorePageGoButtonLabel");
        QVERIFY(application.waitForPage("pageInstallationComplete", pageLimitMs));
        QCOMPARE(detector->image(), olderHarrowel54.image);
        QCOMPARE(detector->currentVersion(), olderHarrowel54.version);
        QVERIFY(fwup::test::logMessages(application.logLines(), 'I').contains("Firmware update completed successfully"));
        QVERIFY(application.close());
    }

    // Road 3: a detector left in its bootloader, never seen before: the model is guessed (the
    // largest), and the guessed model's firmware starts the application of another model, which
    // the workflow then installs without asking.
    void aGuessedModelIsCorrectedByTheContinuation()
    {
        auto detector = std::make_shared<DetectorEmulator>(DetectorEmulator::DetectorMode::Bootloader);
        detector->settings().serialNumber = serialNumber('\x33');
        detector->settings().hardwareVersion = 3;
        detector->setModel(1); // what its application will report
        // Both images are announced because both are written, first that of the guessed Harrowel
        // 54 and then that of the Harrowel 34.
        detector->acceptImages({{harrowel54OfHardware3.image, harrowel54OfHardware3.version},
                                {harrowel34OfHardware3.image, harrowel34OfHardware3.version}});
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road3");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForPage("pageIdentified", pageLimitMs));
        // The name carries no model number here, in contrast to "HARROWEL 54" in road 1, because
        // the model is only assumed.
        QCOMPARE(application.text("labelDetectorIdentifiedCheckingForUpdates"),
                 QString("HARROWEL identified.\n\nChecking for updates..."));
        QVERIFY(application.waitForPage("pageUpdatesAvailable", pageLimitMs));
        // A bootloader reports no application version.
        QVERIFY(!application.isShown("updatesAvailPageCurrentVersionLabel"));
        QVERIFY(application.isShown("updatesAvailPageInvalidVersionWarningLabel"));
        // 1.7.1 belongs to the Harrowel 54. The 1.8.2 of the Harrowel 34 fits the same hardware
        // and is higher, so the offer follows the guessed model.
        QCOMPARE(application.text("updatesAvailPageNewVersionLabel"), QString("New software version: 1.7.1"));
        // Above the version checkers' limit (1.6.1).
        QVERIFY(application.isShown("updatesAvailPageVersionWarningLabel"));
        QVERIFY(application.stateMachine().detectorInfo().speculative);
        // The record marks the guess with a name of its own, which the check at the end expects to
        // be replaced by plain "harrowel34".
        QCOMPARE(recordedModel(recordFile(application), detector->settings().serialNumber),
                 QString("speculativeHarrowel54"));

        application.press("updatesAvailPageInstallButton");
        // Two installations, each with its reset, run before this page appears, hence twice the
        // usual limit.
        QVERIFY(application.waitForPage("pageInstallationComplete", 2 * pageLimitMs));
        // Leaves out the first three states, the two searches and the wait for a selection, which
        // road 1 compares in full. The second INSTALLING_FIRMWARE comes without a new selection or
        // extraction state.
        QCOMPARE(application.states().mid(3),
                 (QList<State>{FirmwareUpdateStateMachine::EXTRACTING_FIRMWARE,
                               FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                               FirmwareUpdateStateMachine::CONTINUING_INCOMPLETE_UPDATE,
                               FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                               FirmwareUpdateStateMachine::SUCCEEDED}));
        // The installing page is listed once although two images are written, so the user sees the
        // continuation as part of the same installation.
        QCOMPARE(application.pages().mid(2),
                 (QStringList{"pageUpdatesAvailable", "pageExtracting", "pageInstalling", "pageInstallationComplete"}));
        QCOMPARE(application.stateMachine().detectorInfo().detectorType, int(fwup::TORVIK_MODEL_1));
        QVERIFY(!application.stateMachine().detectorInfo().speculative);
        QCOMPARE(detector->image(), harrowel34OfHardware3.image);
        QCOMPARE(detector->currentVersion(), harrowel34OfHardware3.version);
        QCOMPARE(recordedModel(recordFile(application), detector->settings().serialNumber), QString("harrowel34"));
        QVERIFY(application.close());
    }

    // Road 4: a package dropped on the window while it waits for a detector is offered to the
    // detector plugged in afterwards.
    void aDroppedPackageIsInstalled()
    {
        // Not in the shipped package, so the dropped file is the only source of Harrowel 44
        // firmware in this road.
        const PackagedFirmware harrowel44{2, {1, 9, 3}, fwup::test::randomImage(5000), 2};
        QTemporaryDir downloads;
        const QString package = downloads.filePath("harrowel44.bvb");
        QVERIFY(fwup::test::writeFirmwarePackage(package, {harrowel44}));
        auto detector = std::make_shared<DetectorEmulator>();
        detector->settings().serialNumber = serialNumber('\x44');
        detector->setModel(2);
        detector->setApplicationVersion({1, 2, 0});
        detector->acceptImage(harrowel44.image, harrowel44.version);

        RunningApplication application;
        QCOMPARE(application.page(), QString("pagePleaseConnect"));
        QVERIFY(application.drop({package}));
        // Taking the package in must not move the window on, because there is no detector yet to
        // install it into.
        QCOMPARE(application.page(), QString("pagePleaseConnect"));

        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road4");
        hid.setPaced(true);
        QVERIFY(application.waitForPage("pageUpdatesAvailable", pageLimitMs));
        QCOMPARE(application.text("updatesAvailPageNewVersionLabel"), QString("New software version: 1.9.3"));
        application.press("updatesAvailPageInstallButton");
        QVERIFY(application.waitForPage("pageInstallationComplete", pageLimitMs));
        QCOMPARE(detector->image(), harrowel44.image);
        QCOMPARE(detector->currentVersion(), harrowel44.version);
        // Once the detector is found the window takes no more drags.
        QVERIFY(!application.drop({package}));

        const QJsonObject catalogue = QJsonDocument::fromJson(
            fwup::test::fileContents(application.dataPath() + "/catalog/firmware_file_catalog.json")).object();
        // One entry after two drops: the first was taken into the catalogue and the second was
        // refused.
        QCOMPARE(catalogue.value("harrowel44").toArray().size(), 1);
        QVERIFY(application.close());
    }
};

QTEST_MAIN(TestDefaultComposition)
#include "tst_default_composition.moc"
