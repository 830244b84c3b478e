/*
 * Puts faults into an emulated detector or into the catalogue while the real window is driven, and
 * checks the page it ends on, the reason in the log and what the detector holds afterwards. A
 * composition with shortened waits is registered once, before the first application starts. Each
 * test is driven by a table: its _data function supplies the rows, and the body runs once per row
 * with a new emulator and application. Home directory and shipped folder outlast the rows, so
 * tests that depend on records use separate serial numbers, and the catalogue test removes the
 * files it leaves.
 */
#include "bvsw/bvbv3/key_issue_factories.h"
#include "keys/keyset.h"
#include "tests/device/installation.h"
#include "tests/end_to_end/firmware_packages.h"
#include "tests/end_to_end/running_application.h"
#include "tests/end_to_end/test_composition.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/temporary_home.h"
#include "updater/core/registry.h"
#include "updater/device/detector_record_file.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using fwup::FirmwareUpdateStateMachine;
using fwup::test::DetectorEmulator;
using fwup::test::PackagedFirmware;
using fwup::test::RunningApplication;

namespace {

const PackagedFirmware newestHarrowel54{3, {1, 7, 0}, fwup::test::randomImage(6000), 2};

// The application's components with shorter waits, so that each fault ends within a second or two:
// replies time out after 300 ms (four sends), a reset is waited for 1.5 s, the search for
// updates takes 100 ms.
fwup::test::CompositionTiming shortTiming()
{
    // Begins with the composition's default timing and changes three waits, so the others keep
    // their values.
    fwup::test::CompositionTiming timing;
    // Four sends of 300 ms each put the end of an unanswered command at about 1.2 s.
    timing.updater.replyTimeoutMs = 300;
    timing.updater.resetTimeoutMs = 1500;
    timing.remoteSearchDelayMs = 100;
    return timing;
}

// With the waits above the longest fault (four unanswered sends, or a reset waited for in full
// and a detector that does not come back) ends within a few seconds; the limit leaves room for
// a loaded machine and the sanitizers.
constexpr int failureLimitMs = 20000;

// The Harrowel 44 firmware for the hardware the shipped Harrowel 54 firmware is for.
const PackagedFirmware harrowel44OfHardware2{2, {1, 7, 0}, fwup::test::randomImage(5000), 2};

// A file that cannot be opened reads as empty, so a missing copy shows up as a failed comparison
// with a real package.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating first leaves no tail of a longer old file. A short write returns false, and the file
// is closed on return, before the application reads it.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Gives 32 lower-case hex digits, the form in which the catalogue names its copies and lists their
// checksums.
QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Firmware of the Harrowel 44 alone, for a hardware version no other package serves.
const PackagedFirmware harrowel44OfHardware5{2, {1, 4, 4}, fwup::test::randomImage(3000), 5};

// Selects which setting of the emulator the test changes. As a column of the test table it has to
// be a type known to Qt's meta-type system.
enum class Fault
{
    // Covers a whole list of commands, whereas Silent concerns the file put alone. The two are
    // expected to end with different reasons.
    StopsAnswering,
    Silent,
    ErrorReplies,
    UnpluggedMidTransfer,
    OtherSerialNumberAfterReset,
    WrongVersionAfterUpdate,
    SameOffsetAgainAndAgain,
};

} // namespace

// Must stand at global scope, outside the unnamed namespace, and ahead of the first
// addColumn<Fault>() or QFETCH that needs it.
Q_DECLARE_METATYPE(Fault)

// Installations that go wrong on the detector's side: each ends on the failure page with its
// reason in the log within a bounded time, and the window can be closed afterwards.
class TestFaults : public QObject
{
    Q_OBJECT

private:
    fwup::test::TemporaryHome m_home;

    // Static, so that it can be registered as a plain function. It uses the HID link, which is how
    // the application comes to see the emulated devices.
    static void compose(const fwup::ApplicationConfiguration& configuration)
    {
        fwup::test::registerTestComposition(configuration.dataDirectory, fwup::test::DetectorLink::Hid, shortTiming());
    }

private slots:
    void initTestCase()
    {
        if (!fwup::keyset::isDevelopment())
            QSKIP("the shipped test package is made with the development key set");
        QVERIFY(m_home.isValid());
        bvsw::bvbv3::registerKeyIssueFactories();
        // Registered once for the whole class, so each RunningApplication started by the tests is
        // composed with the short waits.
        fwup::registerInitialiser(compose);
        QVERIFY(fwup::test::shipFirmwarePackage("harrowel54.bvb", {newestHarrowel54}));
    }

    // Qt Test calls this after each row of a table too, so a device from one row is gone before
    // the next begins.
    void cleanup() { fwup::test::FakeHid::reset(); }

    void cleanupTestCase() { QDir(fwup::test::shippedFirmwareFolder()).removeRecursively(); }

    void aFaultEndsTheInstallationWithItsReason_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("reason");
        // Shared by three faults: silence, ERR replies and a pulled plug all use up the retries
        // and are logged alike.
        const QString unanswered = "Update failed because response to command was not received after retries";
        QTest::newRow("a detector that stops answering after its identification")
            << Fault::StopsAnswering << "Invalid number of detectors found";
        QTest::newRow("a bootloader silent to the file put") << Fault::Silent << unanswered;
        QTest::newRow("ERR replies to the file put") << Fault::ErrorReplies << unanswered;
        QTest::newRow("unplugged mid-transfer") << Fault::UnpluggedMidTransfer << unanswered;
        // The first number is the one the emulator has by default, as this test sets none. The
        // second is sixteen bytes of 0x77, which makes 32 sevens in hex.
        QTest::newRow("another serial number after the reset")
            << Fault::OtherSerialNumberAfterReset
            << R"(We intended to update unit with S/N "0123456789abcdeffedcba9876543210" but now we can only find "77777777777777777777777777777777")";
        QTest::newRow("the wrong version after the update")
            << Fault::WrongVersionAfterUpdate
            << R"(Firmware update failed. Wanted to update to "1.7.0" but detector now has "1.0.0")";
        QTest::newRow("the same offset again and again")
            << Fault::SameOffsetAgainAndAgain
            << "Update failed: the detector asked 8 times in a row for offset 1024 and no further";
    }

    void aFaultEndsTheInstallationWithItsReason()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, reason);
        auto detector = std::make_shared<DetectorEmulator>();
        detector->setModel(3);
        detector->setApplicationVersion({1, 0, 0});
        detector->acceptImage(newestHarrowel54.image, newestHarrowel54.version);
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-faulty");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForPage("pageUpdatesAvailable", failureLimitMs));
        // Faults are set only once an update is on offer, so identification and search succeed and
        // the fault strikes during the installation.
        DetectorEmulator::Faults& faults = detector->faults();
        switch (fault) {
        case Fault::StopsAnswering:
            for (quint16 id : {DetectorEmulator::SoftwareVersionId, DetectorEmulator::SoftwareResetId,
                               DetectorEmulator::SerialNumberId, DetectorEmulator::ResetToBootloaderId,
                               DetectorEmulator::ProductTypeId, DetectorEmulator::HardwareVersionId,
                               DetectorEmulator::UserVerificationCodeId, DetectorEmulator::FeatureUnlocksId,
                               DetectorEmulator::FilePutId, DetectorEmulator::UserLoginId,
                               DetectorEmulator::UserLoginSessionId, DetectorEmulator::UserLoginStatusId,
                               DetectorEmulator::UserLogoutId})
                faults.silentReplies[id] = -1;
            break;
        case Fault::Silent:
            faults.silentReplies[DetectorEmulator::FilePutId] = -1;
            break;
        case Fault::ErrorReplies:
            faults.errorReplies[DetectorEmulator::FilePutId] = -1;
            break;
        case Fault::UnpluggedMidTransfer:
            // Passing the device as context ends the connection when the device is destroyed, so
            // the captured reference cannot outlive it.
            QObject::connect(&application.stateMachine(), &FirmwareUpdateStateMachine::installProgress, &hid,
                             [&hid](bool determinate, int percent) {
                                 // The percentage is used only when the report is determinate. 30%
                                 // of 6000 bytes is 1800, so the plug is pulled part-way, and the
                                 // last condition keeps later reports from pulling it again.
                                 if (determinate && percent >= 30 && hid.detector().isPluggedIn())
                                     hid.unplug();
                             });
            break;
        case Fault::OtherSerialNumberAfterReset:
            faults.serialNumberAfterReset = QByteArray(16, '\x77');
            break;
        case Fault::WrongVersionAfterUpdate:
            // The image may well arrive here. The fault is that the detector still reports 1.0.0
            // after its reset, where 1.7.0 was wanted.
            faults.keepOldVersionAfterUpdate = true;
            break;
        case Fault::SameOffsetAgainAndAgain:
            // Starting at 2 lets the first chunk through, in keeping with the offset 1024 in the
            // expected reason. The list runs to 999, far beyond the 8 repeats after which the
            // updater gives up.
            for (int set = 2; set < 1000; ++set)
                faults.repeatChunkAtSet.append(set);
            break;
        }

        application.press("updatesAvailPageInstallButton");
        QVERIFY(application.waitForPage("pageInstallationFailed", failureLimitMs));
        QCOMPARE(application.state(), FirmwareUpdateStateMachine::FAILED);
        // The first three states lead up to the selection and are left out. Even the detector that
        // answers nothing is expected to reach INSTALLING_FIRMWARE before the failure.
        QCOMPARE(application.states().mid(3),
                 (QList<FirmwareUpdateStateMachine::State>{FirmwareUpdateStateMachine::EXTRACTING_FIRMWARE,
                                                           FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                                                           FirmwareUpdateStateMachine::FAILED}));
        const QStringList warnings = fwup::test::logMessages(application.logLines(), 'W');
        // On a mismatch all the warnings are printed, which shows the reason that was logged
        // instead.
        QVERIFY2(warnings.contains(reason), qPrintable(warnings.join('\n')));
        // The general message has to come after the specific reason, as the last warning of the
        // run.
        QCOMPARE(warnings.last(), QString("The firmware installation process failed"));
        QVERIFY(!fwup::test::logMessages(application.logLines(), 'I').contains("Firmware update completed successfully"));
        // Either difference is enough, because with WrongVersionAfterUpdate the image may be
        // complete while the version is old. Both being as wanted would mean that the update had
        // succeeded.
        QVERIFY(detector->image() != newestHarrowel54.image || detector->currentVersion() != newestHarrowel54.version);

        QVERIFY(application.close());
        QVERIFY(!application.window().isVisible());
    }

    // A detector left in its bootloader runs no application firmware: it is never told that it is
    // up to date. A guessed model without firmware gives way to the next model of the family that
    // has some; with none, or with a recorded model that has none, the window ends on the failure
    // page and the log says why.
    void aDetectorInItsBootloaderIsNeverUpToDate_data()
    {
        // Each row has its own serial number, since a model recorded for one row would otherwise
        // take the place of the guess in the next.
        QTest::addColumn<char>("serial");
        QTest::addColumn<int>("hardwareVersion");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("logged");
        // Hardware version 5 has firmware for the Harrowel 44 only, so the guess moves from model
        // 3 to model 2.
        QTest::newRow("guessed model without firmware, the next one has some")
            << '\x51' << 5 << QString() << "pageUpdatesAvailable" << int(fwup::TORVIK_MODEL_2)
            << "No firmware for the assumed model TORVIK_MODEL_3 of the detector in its bootloader, assuming TORVIK_MODEL_2";
        // Nothing is made for hardware version 7. The detector is then reported with the first
        // guess, model 3, and not with the last model considered.
        QTest::newRow("no model of the family has firmware")
            << '\x52' << 7 << QString() << "pageInstallationFailed" << int(fwup::TORVIK_MODEL_3)
            << "\"No firmware for the detector in its bootloader\" TORVIK_MODEL_3";
        // The shipped Harrowel 54 firmware would fit hardware version 2, but a recorded model is
        // not a guess and must not give way to another.
        QTest::newRow("the recorded model has no firmware")
            << '\x53' << 2 << "harrowel44" << "pageInstallationFailed" << int(fwup::TORVIK_MODEL_2)
            << "\"No firmware for the detector in its bootloader\" TORVIK_MODEL_2";
    }

    void aDetectorInItsBootloaderIsNeverUpToDate()
    {
        QFETCH(char, serial);
        QFETCH(int, hardwareVersion);
        QFETCH(QString, recorded);
        QFETCH(QString, page);
        QFETCH(int, model);
        QFETCH(QString, logged);
        // Shipped for each row, so the rows for hardware 7 and 2 also show that firmware for
        // hardware 5 is not offered to them.
        QVERIFY(fwup::test::writeFirmwarePackage(fwup::test::shippedFirmwareFolder() + "/harrowel44-hw5.bvb",
                                                 {harrowel44OfHardware5}));
        auto detector = std::make_shared<DetectorEmulator>(DetectorEmulator::DetectorMode::Bootloader);
        detector->settings().serialNumber = QByteArray(16, serial);
        detector->settings().hardwareVersion = quint8(hardwareVersion);
        detector->setModel(2); // what its application will report
        detector->acceptImage(harrowel44OfHardware5.image, harrowel44OfHardware5.version);
        if (!recorded.isEmpty()) {
            // The record is written before this row starts its application, so the directory may
            // not exist yet. mkpath() also succeeds when it does.
            QVERIFY(QDir().mkpath(m_home.applicationDataPath()));
            QVERIFY(fwup::storeDetectorRecord(m_home.applicationDataPath() + "/harrowel_index.json",
                                              QString::fromLatin1(QByteArray(16, serial).toHex()), "1", recorded));
        }
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-bootloader");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForPage(page, failureLimitMs));
        // Looks through the whole history, so even a brief appearance of the up-to-date page or
        // state on the way to the expected one fails.
        QVERIFY(!application.pages().contains("pageDetectorUpToDate"));
        QVERIFY(!application.states().contains(FirmwareUpdateStateMachine::NO_UPDATES_AVAILABLE));
        QCOMPARE(application.stateMachine().detectorInfo().detectorType, model);
        QVERIFY(application.stateMachine().detectorInfo().bootloader);
        const QStringList warnings = fwup::test::logMessages(application.logLines(), 'W');
        QVERIFY2(warnings.contains(logged), qPrintable(warnings.join('\n')));
        // Only the first row has something to install; the other two have already ended on the
        // failure page.
        if (page == QLatin1String("pageUpdatesAvailable")) {
            QCOMPARE(application.text("updatesAvailPageNewVersionLabel"), QString("New software version: 1.4.4"));
            // The Harrowel 44 firmware goes in, and the detector's application confirms the model.
            application.press("updatesAvailPageInstallButton");
            QVERIFY(application.waitForPage("pageInstallationComplete", failureLimitMs));
            QCOMPARE(detector->image(), harrowel44OfHardware5.image);
            QCOMPARE(detector->currentVersion(), harrowel44OfHardware5.version);
        }
        QVERIFY(application.close());
    }

    // The catalogue's copy of the Harrowel 44 package replaced by the Harrowel 54 package while
    // the application runs: the installation into a Harrowel 44 is refused before anything is
    // written to it, and the entry goes from the catalogue. Replaced before the start, the copy
    // is set aside at the load, the shipped package brings a true copy back, and the Harrowel 44
    // gets its own image.
    void aSwappedCatalogCopyIsNeverInstalled_data()
    {
        QTest::addColumn<bool>("whileRunning");
        QTest::newRow("swapped while the application runs") << true;
        QTest::newRow("swapped before the start") << false;
    }

    void aSwappedCatalogCopyIsNeverInstalled()
    {
        QFETCH(bool, whileRunning);
        const QString package44 = fwup::test::shippedFirmwareFolder() + "/harrowel44-hw2.bvb";
        QVERIFY(fwup::test::writeFirmwarePackage(package44, {harrowel44OfHardware2}));
        const QString package54 = fwup::test::shippedFirmwareFolder() + "/harrowel54.bvb";
        // The copy's path follows from the package's digest, so it is known before any application
        // has put a file there.
        const QString copy44 = m_home.applicationDataPath() + "/catalog/" + md5Of(readAll(package44));
        // A first run takes the shipped package into the catalogue. It is closed and destroyed
        // before the copy is overwritten, so the next start meets the changed file.
        if (!whileRunning) {
            { RunningApplication first; QVERIFY(first.close()); }
            QVERIFY(QFile::exists(copy44));
            QVERIFY(writeAll(copy44, readAll(package54)));
        }

        auto detector = std::make_shared<DetectorEmulator>();
        // Separate serial numbers keep what the first row records about its detector away from the
        // second.
        detector->settings().serialNumber = QByteArray(16, whileRunning ? '\x61' : '\x62');
        detector->setModel(2);
        detector->setApplicationVersion({1, 0, 0});
        // The emulator would take the Harrowel 54 image as well, so the refusal has to come from
        // the application and not from the detector.
        detector->acceptImages({{harrowel44OfHardware2.image, harrowel44OfHardware2.version},
                                {newestHarrowel54.image, newestHarrowel54.version}});
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-swapped");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForPage("pageUpdatesAvailable", failureLimitMs));
        // The update is already on offer at this point, so the exchange falls between the loading
        // of the catalogue and the extraction. The file keeps its old name, which no longer
        // matches its content.
        if (whileRunning)
            QVERIFY(writeAll(copy44, readAll(package54)));
        application.press("updatesAvailPageInstallButton");
        // The log is read only after the final page has come up or the wait has run out. The
        // result of the wait is not needed, because the page itself is compared below.
        const QStringList warnings = [&] {
            application.waitForPage(whileRunning ? "pageInstallationFailed" : "pageInstallationComplete", failureLimitMs);
            return fwup::test::logMessages(application.logLines(), 'W');
        }();
        QVERIFY2(!warnings.filter("its content does not have the digest that names it").isEmpty(),
                 qPrintable(warnings.join('\n')));
        // The rejected file is set aside under a new name, byte for byte, rather than deleted.
        QCOMPARE(readAll(copy44 + ".damaged"), readAll(package54));
        if (whileRunning) {
            QCOMPARE(application.page(), QString("pageInstallationFailed"));
            QVERIFY(!fwup::test::logMessages(application.logLines(), 'I').contains("Firmware update completed successfully"));
            // Still the version set above, which shows that the installation was refused before
            // the detector was given new firmware.
            QCOMPARE(detector->currentVersion(), (fwup::SoftwareVersion{1, 0, 0}));
            QVERIFY(detector->image() != newestHarrowel54.image);
            const QJsonObject index =
                QJsonDocument::fromJson(readAll(m_home.applicationDataPath() + "/catalog/firmware_file_catalog.json")).object();
            // A missing "harrowel44" key reads as an empty array, so the loop also passes when the
            // whole list has gone.
            for (const QJsonValue& entry : index.value("harrowel44").toArray())
                QVERIFY(entry.toObject().value("firmwareMd5Checksum").toString() != md5Of(readAll(package44)));
            QVERIFY(!QFile::exists(copy44));
        } else {
            QCOMPARE(application.page(), QString("pageInstallationComplete"));
            QCOMPARE(detector->image(), harrowel44OfHardware2.image);
            QCOMPARE(detector->currentVersion(), harrowel44OfHardware2.version);
            // The true copy is back under its digest. In the other row nothing restores it during
            // the run, so there the file must be absent.
            QCOMPARE(readAll(copy44), readAll(package44));
        }
        QVERIFY(application.close());
        // The next row has to find no leftover from this one. remove() returns false for a file
        // that is not there, so these lines also confirm that both existed.
        QVERIFY(QFile::remove(copy44 + ".damaged"));
        QVERIFY(QFile::remove(package44));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
