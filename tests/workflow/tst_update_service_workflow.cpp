/*
 * Runs the whole update state machine against a local update service, with fakes in place of the
 * device and the file parser. World registers the fakes and the real update-service locator, then
 * the machine searches, merges the service's offer with the catalogue and waits for a selection.
 * Choosing the offer downloads the package in segments and adds it to the catalogue, after which
 * extraction and installation follow. The download advances in the event loop, whereas the search
 * and the extraction need a call of tick.
 */
#include "tests/support/fake_components.h"
#include "tests/support/local_update_service.h"
#include "tests/support/message_capture.h"
#include "tests/support/package_builder.h"
#include "updater/core/registry.h"
#include "updater/workflow/firmware_update_state_machine.h"
#include "updater/workflow/rk5_update_server_firmware_locator.h"

#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using fwup::FirmwareUpdateStateMachine;
using fwup::SoftwareVersion;
using namespace fwup::test;
using Machine = FirmwareUpdateStateMachine;

namespace {

// Joins two fakes: the locator reports this location, and the identifier looks up the detector
// under the same text.
const QString located = QStringLiteral("HID::1c6e:10f0:path");

// entryFor copies the type and the three hardware versions from here, which keeps the firmware
// entries compatible with the detector. Their differing values 1, 2 and 3 would expose a mix-up.
fwup::DetectorInfo middleModel()
{
    fwup::DetectorInfo info;
    info.detectorType = fwup::TORVIK_MODEL_2;
    info.mdHardwareVersion = 1;
    info.podHardwareVersion = 2;
    info.gprHardwareVersion = 3;
    info.detectorSoftwareVersion = SoftwareVersion{1, 5, 0};
    return info;
}

fwup::FirmwareCatalogEntry entryFor(const fwup::DetectorInfo& info, SoftwareVersion detectorVersion)
{
    fwup::FirmwareCatalogEntry entry;
    entry.filePath = QStringLiteral("/catalog/older");
    entry.detectorType = info.detectorType;
    entry.detectorVersion = detectorVersion;
    entry.compatibleMdHardwareVersion = info.mdHardwareVersion;
    entry.compatiblePodHardwareVersion = info.podHardwareVersion;
    entry.compatibleGprHardwareVersion = info.gprHardwareVersion;
    entry.internalPath = QStringLiteral("BVBv3::1");
    return entry;
}

QByteArray servedPackage()
{
    // A fixed seed gives the same bytes on each run. The loop overwrites all 900000 uninitialised
    // bytes, enough for the package to need two segments.
    QRandomGenerator generator(44);
    QByteArray stored(900000, Qt::Uninitialized);
    for (char& byte : stored)
        byte = char(generator.bounded(256));
    PackageBuilder builder;
    builder.addBlock("TORVCBM2", stored, "HRW 44");
    return builder.build();
}

// The fakes around one machine, with the update-service locator of the middle model asking the
// local update service.
struct World
{
    // The package is set and the service listens before baseUrl is read for the locator.
    // Everything is registered here, before reachSelection starts a search.
    World()
    {
        service.package = servedPackage();
        listening = service.listen();
        fwup::addToRegistry(locator.staticCast<fwup::DetectorLocator>());
        fwup::addToRegistry(identifier.staticCast<fwup::DetectorIdentifier>());
        fwup::addToRegistry(extractor.staticCast<fwup::FirmwareImageExtractor>());
        fwup::addToRegistry(updater.staticCast<fwup::DetectorUpdater>());
        fwup::addToRegistry(parser.staticCast<fwup::FirmwareFileParser>());
        remote = QSharedPointer<fwup::Rk5UpdateServerFirmwareLocator>::create(
            fwup::TORVIK_MODEL_2, service.detectorLabel, service.baseUrl());
        fwup::addToRegistry(remote.staticCast<fwup::RemoteFirmwareLocator>());

        const auto info = middleModel();
        locator->locations.append(located);
        identifier->detectors.insert(located, info);
        catalog.entries.append(entryFor(info, SoftwareVersion{1, 5, 0}));
        // What the parser will answer for exactly the served bytes: version 1.6.2, newer than the
        // 1.5.0 in the catalogue, so it becomes the latest firmware. It carries no path, since the
        // package is not yet a file.
        auto downloaded = entryFor(info, SoftwareVersion{1, 6, 2});
        downloaded.filePath.clear();
        parser->addPackage(service.package, {downloaded});
    }

    // From the start of the search to the offer of the service.
    bool reachSelection()
    {
        machine.startSearch();
        machine.tick();
        if (machine.state() != Machine::SEARCHING_FOR_UPDATES)
            return false;
        // The spy starts after tick, so the change into the searching state is not counted. The
        // wait ends at the next change, which must lead straight to the selection; a detour
        // through another state gives false.
        QSignalSpy changed(&machine, &Machine::stateChanged);
        return changed.wait(5000) && machine.state() == Machine::AWAIT_FIRMWARE_SELECTION;
    }

    bool waitForState(Machine::State state, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        // qWait runs the event loop, without which the download would stand still. Polling every
        // 10 ms can miss a state that is passed quickly, so ask for one in which the machine
        // rests.
        while (machine.state() != state && clock.elapsed() < timeoutMs)
            QTest::qWait(10);
        return machine.state() == state;
    }

    // Members are destroyed in reverse order: machine goes first, while the catalogue it points to
    // and the service still exist, and reset goes last.
    RegistryReset reset;
    LocalUpdateService service;
    bool listening = false;
    FakeFirmwareCatalog catalog;
    QSharedPointer<FakeDetectorLocator> locator = QSharedPointer<FakeDetectorLocator>::create();
    QSharedPointer<FakeDetectorIdentifier> identifier = QSharedPointer<FakeDetectorIdentifier>::create();
    QSharedPointer<FakeFirmwareImageExtractor> extractor = QSharedPointer<FakeFirmwareImageExtractor>::create();
    QSharedPointer<FakeDetectorUpdater> updater = QSharedPointer<FakeDetectorUpdater>::create();
    QSharedPointer<FakeFirmwareFileParser> parser = QSharedPointer<FakeFirmwareFileParser>::create();
    QSharedPointer<fwup::Rk5UpdateServerFirmwareLocator> remote;
    Machine machine{&catalog};
};

} // namespace

class TestUpdateServiceWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    // The service's offer joins the catalogue's firmware; choosing it downloads the package, which
    // the parser recognises only when every byte arrived, then extraction and installation follow.
    void wholeDownload()
    {
        World world;
        QVERIFY(world.listening);
        QVERIFY(world.reachSelection());

        const auto available = world.machine.availableFirmware();
        QCOMPARE(available.size(), 2);
        const auto latest = world.machine.latestAvailableFirmware();
        QCOMPARE(latest.detectorVersion, (SoftwareVersion{1, 6, 2}));
        QVERIFY(latest.downloadRequired);
        // Two replies of (10 + 1024) characters of wrapping and the package in base64.
        QCOMPARE(latest.downloadSize, 2068 + int(world.service.package.size() * 4.0 / 3.0));

        // Created before the selection so that no early progress is missed.
        QSignalSpy progress(&world.machine, &Machine::downloadProgress);
        QVERIFY(world.machine.selectLatestFirmware());
        QCOMPARE(world.machine.state(), Machine::DOWNLOADING_FIRMWARE);
        QVERIFY(world.waitForState(Machine::EXTRACTING_FIRMWARE));
        // One update query and two segments.
        QCOMPARE(world.service.requests.size(), 3);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(world.machine.downloadPercent(), 100);

        QCOMPARE(world.catalog.added.size(), 1);
        QCOMPARE(world.catalog.added.first().detectorVersion, (SoftwareVersion{1, 6, 2}));
        // Extraction happens inside this tick, and the machine goes straight on to installing. The
        // fake updater then holds it there until finish is called.
        world.machine.tick();
        QCOMPARE(world.machine.state(), Machine::INSTALLING_FIRMWARE);
        QCOMPARE(world.extractor->asked.size(), 1);
        QCOMPARE(world.extractor->asked.first().filePath, world.catalog.added.first().filePath);
        QCOMPARE(world.updater->calls.size(), 1);
        QCOMPARE(world.updater->calls.first().image, world.extractor->image);
        world.updater->finish(fwup::STATUS_COMPLETE);
        QCOMPARE(world.machine.state(), Machine::SUCCEEDED);
    }

    void failedDownloadFailsTheWorkflow()
    {
        World world;
        QVERIFY(world.listening);
        // The first segment arrives intact and the second does not, so a partial package exists
        // when the download fails. It must reach neither the catalogue nor the updater.
        world.service.segmentFault = LocalUpdateService::Fault::BadBase64;
        world.service.faultSegment = 2;
        QVERIFY(world.reachSelection());
        MessageCapture log;

        QVERIFY(world.machine.selectLatestFirmware());
        QVERIFY(world.waitForState(Machine::FAILED));
        QVERIFY(log.contains(QtWarningMsg, QStringLiteral("Unhandleable segment respose encountered")));
        QVERIFY(log.contains(QtWarningMsg, QStringLiteral("\"Download of firmware failed\"")));
        QVERIFY(world.catalog.added.isEmpty());
        QVERIFY(world.updater->calls.isEmpty());
    }

    void serviceWithoutOfferLeavesTheCatalogue()
    {
        World world;
        QVERIFY(world.listening);
        world.service.updateFault = LocalUpdateService::Fault::ErrorStatus;
        // A failed query must not fail the workflow: the selection is still reached, with just the
        // catalogue's own entry.
        QVERIFY(world.reachSelection());
        const auto available = world.machine.availableFirmware();
        QCOMPARE(available.size(), 1);
        QVERIFY(!available.first().downloadRequired);
        QCOMPARE(world.service.requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUpdateServiceWorkflow)
#include "tst_update_service_workflow.moc"
