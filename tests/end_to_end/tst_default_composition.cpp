#include "keys/keyset.h"
#include "tests/device/installation.h"
#include "tests/end_to_end/firmware_packages.h"
#include "tests/end_to_end/running_application.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/temporary_home.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
const PackagedFirmware newestHarrowel54{3, {1, 7, 0}, fwup::test::randomImage(1024 * 1024), 2};
const PackagedFirmware olderHarrowel54{3, {1, 6, 5}, fwup::test::randomImage(9000), 2};
const PackagedFirmware harrowel54OfHardware3{3, {1, 7, 1}, fwup::test::randomImage(7000), 3};
const PackagedFirmware harrowel34OfHardware3{1, {1, 8, 2}, fwup::test::randomImage(6000), 3};

// The search for updates takes 2 s; identifications, extraction and resets add a few more.
constexpr int pageLimitMs = 15000;
// 1 MiB at full-speed pacing, with room for a loaded machine.
constexpr int installLimitMs = 120000;

QByteArray serialNumber(char fill)
{
    return QByteArray(16, fill);
}

QJsonArray recordFile(const RunningApplication& application)
{
    return QJsonDocument::fromJson(fwup::test::fileContents(application.dataPath() + "/harrowel_index.json")).array();
}

QString recordedModel(const QJsonArray& records, const QByteArray& serial)
{
    for (const QJsonValue& record : records) {
        if (record.toObject().value("serialNumber").toString() == QString::fromLatin1(serial.toHex()))
            return record.toObject().value("detectorType").toString();
    }
    return QString();
}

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
    fwup::test::TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        if (!fwup::keyset::isDevelopment())
            QSKIP("the shipped test package is made with the development key set");
        QVERIFY(m_home.isValid());
        QVERIFY(fwup::test::shipFirmwarePackage(
            "harrowel.bvb", {newestHarrowel54, olderHarrowel54, harrowel54OfHardware3, harrowel34OfHardware3}));
    }

    void cleanup() { fwup::test::FakeHid::reset(); }

    void cleanupTestCase() { QDir(fwup::test::shippedFirmwareFolder()).removeRecursively(); }

    void olderFirmwareIsUpdatedToTheNewest()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        detector->settings().serialNumber = serialNumber('\x11');
        detector->setModel(3);
        detector->setApplicationVersion({1, 5, 0});
        detector->acceptImage(newestHarrowel54.image, newestHarrowel54.version);
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road1");
        hid.setPaced(true);

        QString dataPath;
        {
            RunningApplication application;
            dataPath = application.dataPath();
            QVERIFY(application.waitForState(FirmwareUpdateStateMachine::AWAIT_FIRMWARE_SELECTION, pageLimitMs));
            QCOMPARE(application.stateMachine().detectorInfo().detectorType, int(fwup::TORVIK_MODEL_3));
            QCOMPARE(application.stateMachine().latestAvailableFirmware().detectorVersion, newestHarrowel54.version);

            QElapsedTimer clock;
            clock.start();
            QVERIFY(application.stateMachine().selectLatestFirmware());
            QVERIFY(application.waitForState(FirmwareUpdateStateMachine::SUCCEEDED, installLimitMs));
            const qint64 installationMs = clock.elapsed();
            std::printf("A 1 MiB installation at full-speed pacing took %lld ms from INSTALL to completion\n",
                        static_cast<long long>(installationMs));

            QCOMPARE(application.states(),
                     (QList<State>{FirmwareUpdateStateMachine::SEARCHING_FOR_DETECTOR,
                                   FirmwareUpdateStateMachine::SEARCHING_FOR_UPDATES,
                                   FirmwareUpdateStateMachine::AWAIT_FIRMWARE_SELECTION,
                                   FirmwareUpdateStateMachine::EXTRACTING_FIRMWARE,
                                   FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                                   FirmwareUpdateStateMachine::SUCCEEDED}));
            const QList<int> progress = application.installProgress();
            QVERIFY(progress.size() > 100);
            QCOMPARE(progress.first(), 0);
            QVERIFY(progress.last() >= 99);
            QVERIFY(isRising(progress));

            const QStringList info = fwup::test::logMessages(application.logLines(), 'I');
            QVERIFY(info.contains("Fulfilling request to select latest version"));
            QVERIFY(info.contains("Firmware update completed successfully"));
            QVERIFY(!fwup::test::logMessages(application.logLines(), 'W').contains("The firmware installation process failed"));
            QCOMPARE(recordedModel(recordFile(application), detector->settings().serialNumber), QString("harrowel54"));
        }

        QCOMPARE(detector->image(), newestHarrowel54.image);
        QCOMPARE(detector->currentVersion(), newestHarrowel54.version);
        QCOMPARE(detector->mode(), DetectorEmulator::DetectorMode::Application);

        QSettings settings(m_home.settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(settings.value("clean_shutdown").toBool(), true);
        const QJsonObject catalogue = QJsonDocument::fromJson(
            fwup::test::fileContents(dataPath + "/catalog/firmware_file_catalog.json")).object();
        const QString packageDigest = QString::fromLatin1(QCryptographicHash::hash(
            fwup::test::fileContents(fwup::test::shippedFirmwareFolder() + "/harrowel.bvb"), QCryptographicHash::Md5).toHex());
        QCOMPARE(catalogue.value("harrowel54").toArray().size(), 3);
        QCOMPARE(catalogue.value("harrowel34").toArray().size(), 1);
        for (const QJsonValue& entry : catalogue.value("harrowel54").toArray())
            QCOMPARE(entry.toObject().value("firmwareMd5Checksum").toString(), packageDigest);
        QVERIFY(QFile::exists(dataPath + "/catalog/" + packageDigest));
    }

    void anUpToDateDetectorIsGivenAnOlderVersionFromTheRestoreList()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        detector->settings().serialNumber = serialNumber('\x22');
        detector->setModel(3);
        detector->setApplicationVersion(newestHarrowel54.version);
        detector->acceptImage(olderHarrowel54.image, olderHarrowel54.version);
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road2");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForState(FirmwareUpdateStateMachine::AWAIT_FIRMWARE_SELECTION, pageLimitMs));
        FirmwareUpdateStateMachine& workflow = application.stateMachine();
        QCOMPARE(workflow.detectorInfo().detectorSoftwareVersion, newestHarrowel54.version);
        QCOMPARE(workflow.latestAvailableFirmware().detectorVersion, newestHarrowel54.version);
        QList<SoftwareVersion> offered;
        for (const auto& firmware : workflow.availableFirmware())
            offered.append(firmware.detectorVersion);
        QVERIFY(offered.contains(olderHarrowel54.version));

        QVERIFY(workflow.selectFirmware(olderHarrowel54.version, {}, {}));
        QVERIFY(application.waitForState(FirmwareUpdateStateMachine::SUCCEEDED, pageLimitMs));
        QCOMPARE(detector->image(), olderHarrowel54.image);
        QCOMPARE(detector->currentVersion(), olderHarrowel54.version);
        QVERIFY(fwup::test::logMessages(application.logLines(), 'I').contains("Firmware update completed successfully"));
    }

    // A detector left in its bootloader, never seen before: the model is guessed (the largest), and
    // the guessed model's firmware turns out to start the application of another model, which the
    // workflow then installs without asking.
    void aGuessedModelIsCorrectedByTheContinuation()
    {
        auto detector = std::make_shared<DetectorEmulator>(DetectorEmulator::DetectorMode::Bootloader);
        detector->settings().serialNumber = serialNumber('\x33');
        detector->settings().hardwareVersion = 3;
        detector->setModel(1); // what its application will report
        detector->acceptImages({{harrowel54OfHardware3.image, harrowel54OfHardware3.version},
                                {harrowel34OfHardware3.image, harrowel34OfHardware3.version}});
        fwup::test::EmulatedHidDevice hid(detector, "/dev/hidraw-road3");
        hid.setPaced(true);

        RunningApplication application;
        QVERIFY(application.waitForState(FirmwareUpdateStateMachine::AWAIT_FIRMWARE_SELECTION, pageLimitMs));
        FirmwareUpdateStateMachine& workflow = application.stateMachine();
        QVERIFY(workflow.detectorInfo().speculative);
        QCOMPARE(workflow.detectorInfo().detectorType, int(fwup::TORVIK_MODEL_3));
        QCOMPARE(workflow.detectorInfo().displayName, QString("HARROWEL"));
        QCOMPARE(recordedModel(recordFile(application), detector->settings().serialNumber),
                 QString("speculativeHarrowel54"));
        QCOMPARE(workflow.latestAvailableFirmware().detectorVersion, harrowel54OfHardware3.version);

        QVERIFY(workflow.selectLatestFirmware());
        QVERIFY(application.waitForState(FirmwareUpdateStateMachine::SUCCEEDED, 2 * pageLimitMs));
        QCOMPARE(application.states().mid(3),
                 (QList<State>{FirmwareUpdateStateMachine::EXTRACTING_FIRMWARE,
                               FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                               FirmwareUpdateStateMachine::CONTINUING_INCOMPLETE_UPDATE,
                               FirmwareUpdateStateMachine::INSTALLING_FIRMWARE,
                               FirmwareUpdateStateMachine::SUCCEEDED}));
        QCOMPARE(workflow.detectorInfo().detectorType, int(fwup::TORVIK_MODEL_1));
        QVERIFY(!workflow.detectorInfo().speculative);
        QCOMPARE(detector->image(), harrowel34OfHardware3.image);
        QCOMPARE(detector->currentVersion(), harrowel34OfHardware3.version);
        QCOMPARE(recordedModel(recordFile(application), detector->settings().serialNumber), QString("harrowel34"));
    }
};

QTEST_MAIN(TestDefaultComposition)
#include "tst_default_composition.moc"
