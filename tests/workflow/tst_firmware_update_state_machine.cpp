/*
 * Tests the firmware update state machine from the search for a detector to the end of an
 * installation, with scripted fakes in place of the hardware, the catalogue, the remote search and
 * the updater. Tests build a World, register the fakes they want and drive the machine by hand
 * through startSearch(), tick(), a selection and the finish() calls of the fakes. No event loop
 * runs, so the order of those calls is the scenario. Trace turns the resulting state signals into
 * text that can be compared whole, and collects violations of the signal order separately.
 */
#include "tests/support/fake_components.h"
#include "tests/support/message_capture.h"
#include "updater/core/registry.h"
#include "updater/workflow/firmware_update_state_machine.h"
#include "updater/workflow/torvik_detector_version_checker.h"
#include "updater/workflow/torvik_firmware_version_checker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using fwup::FirmwareCatalogEntry;
using fwup::FirmwareUpdateStateMachine;
using fwup::SoftwareVersion;
using namespace fwup::test;

namespace {

using Machine = FirmwareUpdateStateMachine;

SoftwareVersion version(quint8 major, quint8 minor, quint8 patch)
{
    return SoftwareVersion{major, minor, patch};
}

// The default hardware versions 1, 2 and 3 differ from one another, so a machine that compared,
// say, the pod version with the md version would find no firmware from firmwareFor() compatible.
fwup::DetectorInfo detector(int type, quint8 md = 1, quint8 pod = 2, quint8 gpr = 3)
{
    fwup::DetectorInfo info;
    info.detectorType = type;
    info.mdHardwareVersion = md;
    info.podHardwareVersion = pod;
    info.gprHardwareVersion = gpr;
    info.serialNumber = QStringLiteral("SN-%1").arg(type);
    return info;
}

// Copies the type and the three hardware versions from info, which makes the entry a candidate for
// exactly such a detector. A test that wants an incompatible entry passes a detector with other
// hardware numbers. gprVersion keeps its default here; latestFirmware() sets it afterwards.
FirmwareCatalogEntry firmwareFor(const fwup::DetectorInfo& info, SoftwareVersion detectorVersion,
                                 SoftwareVersion podVersion = SoftwareVersion(),
                                 const QString& filePath = QStringLiteral("/catalog/package"))
{
    FirmwareCatalogEntry entry;
    entry.filePath = filePath;
    entry.detectorType = info.detectorType;
    entry.detectorVersion = detectorVersion;
    entry.podVersion = podVersion;
    entry.compatibleMdHardwareVersion = info.mdHardwareVersion;
    entry.compatiblePodHardwareVersion = info.podHardwareVersion;
    entry.compatibleGprHardwareVersion = info.gprHardwareVersion;
    entry.internalPath = QStringLiteral("BVBv3::1");
    return entry;
}

// Writes every state change as "ok NAME" or "error NAME \"reason\"" and checks on the fly that
// the six signals come in their documented order.
class Trace : public QObject
{
public:
    // The handlers run directly inside the machine's emit, as both objects live in one thread.
    // That is why they can compare machine.state() with the signal's argument: they see the state
    // as it is at that moment, not at some later one.
    explicit Trace(Machine& machine) : m_machine(machine)
    {
        connect(&machine, &Machine::stateStepOk, this, [this](uint previous) { step("ok", previous); });
        connect(&machine, &Machine::stateStepError, this, [this](uint previous) { step("error", previous); });
        connect(&machine, &Machine::stateEntered, this, [this](uint state, const QString& reason) {
            // The step signal must have come first, the previous change must be closed by its
            // stateChanged, and the machine must already report the new state, whereas during the
            // step signal it still reports the old one.
            if (m_pendingStep.isEmpty() || m_pendingChange >= 0 || m_machine.state() != Machine::State(state))
                faults.append(QStringLiteral("entered without step"));
            QString line = m_pendingStep + QLatin1Char(' ') + Machine::stateEnumName(Machine::State(state));
            if (!reason.isEmpty())
                line += QStringLiteral(" \"%1\"").arg(reason);
            // An error step must carry a reason and an ok step must not. "ok FAILED" is therefore
            // a legal line: it is a failure entered as a normal step, as at the end of a
            // continuation, while "error FAILED" needs a quoted reason.
            if ((m_pendingStep == QLatin1String("error")) == reason.isEmpty())
                faults.append(QStringLiteral("reason does not match step: ") + line);
            steps.append(line);
            m_pendingStep.clear();
            m_pendingChange = int(state);
        });
        connect(&machine, &Machine::stateChanged, this, [this](Machine::State state) {
            // For an entry into FAILED, stateEntered leaves 11 here and stateChanged must bring 11
            // too. A second stateChanged would find -1 and be recorded as a fault.
            if (m_pendingChange != int(state))
                faults.append(QStringLiteral("stateChanged not right after stateEntered"));
            m_pendingChange = -1;
        });
    }

    QString joined() const { return steps.join(QStringLiteral(" | ")); }

    QStringList steps;
    QStringList faults;

private:
    void step(const char* kind, uint previous)
    {
        // A step that is still pending means that the last one was never followed by stateEntered.
        // The machine must not have switched yet, so its state has to equal the previous state
        // given by the signal.
        if (!m_pendingStep.isEmpty() || m_machine.state() != Machine::State(previous))
            faults.append(QStringLiteral("step signal with a wrong previous state"));
        m_pendingStep = QLatin1String(kind);
    }

    Machine& m_machine;
    QString m_pendingStep;
    // Holds the state announced by stateEntered until stateChanged confirms it. The empty value
    // must be negative because IDLE is 0.
    int m_pendingChange = -1;
};

// A scripted world of fake components around one machine. Every fake is made; a test decides
// which of them are registered.
struct World
{
    // The machine gets the address of the catalogue and the trace a reference to the machine, so
    // the members must stay declared in the order catalogue, machine, trace. The registry can be
    // filled after the machine is built, since components are looked up during the run.
    explicit World(const fwup::FirmwareUpdateTiming& timing = fwup::FirmwareUpdateTiming())
        : machine(std::make_unique<Machine>(&catalog, nullptr, timing)), trace(*machine)
    {
    }

    void registerAll()
    {
        // The registry shares the objects with the fields of World, so a test can still change a
        // fake after registering it, for example set accepts to false. The remote locator is left
        // out because its presence changes the road the machine takes.
        fwup::addToRegistry(locator.staticCast<fwup::DetectorLocator>());
        fwup::addToRegistry(identifier.staticCast<fwup::DetectorIdentifier>());
        fwup::addToRegistry(extractor.staticCast<fwup::FirmwareImageExtractor>());
        fwup::addToRegistry(updater.staticCast<fwup::DetectorUpdater>());
        fwup::addToRegistry(parser.staticCast<fwup::FirmwareFileParser>());
    }
    // The type is the detector type this locator accepts; passing another type than the attached
    // one gives a locator that is registered but not used. Call it before the search reaches the
    // detector.
    void registerRemote(int type)
    {
        remote = QSharedPointer<FakeRemoteFirmwareLocator>::create(type);
        fwup::addToRegistry(remote.staticCast<fwup::RemoteFirmwareLocator>());
    }
    void attach(const QString& location, const fwup::DetectorInfo& info)
    {
        // A detector needs both entries: the location makes it appear in the search, and the
        // identifier's map tells what is there. Clearing only the locations later simulates
        // unplugging it, as the map is then not asked for it.
        locator->locations.append(location);
        identifier->detectors.insert(location, info);
    }
    // From the start of a search to the offered firmware of one attached detector.
    void reachSelection()
    {
        machine->startSearch();
        // One tick takes a single known detector through identification and the look into the
        // catalogue. With an accepting remote locator the machine stops in SEARCHING_FOR_UPDATES
        // instead, and the test must call remote->finishSearch() to get to the selection.
        machine->tick();
    }

    // Declared first, so it is constructed before the other members and destroyed after them,
    // including the machine and the fakes. Keep it at the top.
    RegistryReset reset;
    FakeFirmwareCatalog catalog;
    QSharedPointer<FakeDetectorLocator> locator = QSharedPointer<FakeDetectorLocator>::create();
    QSharedPointer<FakeDetectorIdentifier> identifier = QSharedPointer<FakeDetectorIdentifier>::create();
    QSharedPointer<FakeFirmwareImageExtractor> extractor = QSharedPointer<FakeFirmwareImageExtractor>::create();
    QSharedPointer<FakeDetectorUpdater> updater = QSharedPointer<FakeDetectorUpdater>::create();
    QSharedPointer<FakeFirmwareFileParser> parser = QSharedPointer<FakeFirmwareFileParser>::create();
    QSharedPointer<FakeRemoteFirmwareLocator> remote;
    // Held by pointer so that a test can destroy the machine early and then look at what is left,
    // such as temporary files and downloaders. The trace survives this: it uses its reference to
    // the machine only inside signal handlers.
    std::unique_ptr<Machine> machine;
    Trace trace;
};

using Script = std::function<void(World&)>;

// Points the system's temporary folder elsewhere while it lives.
class TemporaryFolderOverride
{
public:
    // The old value is read in the initialiser, before the body overwrites the variable. The
    // change applies to the whole process, so keep the object in the narrowest scope that works.
    explicit TemporaryFolderOverride(const QByteArray& folder) : m_saved(qgetenv(kVariable))
    {
        qputenv(kVariable, folder);
    }
    ~TemporaryFolderOverride()
    {
        // qgetenv() gives a null array for a variable that was not set. Such a variable is removed
        // again, since writing back an empty value would not be the same as having none.
        if (m_saved.isNull())
            qunsetenv(kVariable);
        else
            qputenv(kVariable, m_saved);
    }

private:
    // Where QDir::tempPath() looks first.
#ifdef Q_OS_WIN
    static constexpr const char* kVariable = "TMP";
#else
    static constexpr const char* kVariable = "TMPDIR";
#endif
    QByteArray m_saved;
};

// Serves both as the location reported by the locator and as the key in the identifier's map; the
// two must be equal for the detector to be identified.
const QString located = QStringLiteral("HID::0001:0002:path");

// One detector of the middle model with one firmware in the catalogue; everything registered.
void standardWorld(World& world)
{
    world.registerAll();
    const auto info = detector(fwup::TORVIK_MODEL_2);
    world.attach(located, info);
    // Other tests rely on this being 1.5.0: an offer of 1.5.1 counts as newer, an offer of 1.5.0
    // as already known, and selections by version name it directly.
    world.catalog.entries.append(firmwareFor(info, version(1, 5, 0)));
}

// Needs an offered firmware without a remote search in between. The selection itself enters
// EXTRACTING_FIRMWARE; the following tick extracts and hands the image to the updater. The
// installation then stays open until the test calls updater->finish().
void installLatest(World& world)
{
    world.reachSelection();
    // A failing QVERIFY returns only from this helper, without the tick, and the calling test goes
    // on. The failure is still recorded by QTest.
    QVERIFY(world.machine->selectLatestFirmware());
    world.machine->tick();
}

} // namespace

// QTest keeps column values as meta types, so Script must be declared as one before
// addColumn<Script>() is used. The macro specialises a Qt template and has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Script)

class TestFirmwareUpdateStateMachine : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls the slot named like the test plus _data first and then runs the test once per
    // row. The state numbers are written as literals on purpose of the comparison: inserting or
    // moving an enum value makes these rows fail.
    void stateTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("enumName");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("idle") << 0 << "IDLE" << "Idle";
        QTest::newRow("await") << 5 << "AWAIT_FIRMWARE_SELECTION" << "Awaiting Firmware Selection";
        QTest::newRow("continuing") << 10 << "CONTINUING_INCOMPLETE_UPDATE" << "Continuing Incomplete Update";
        QTest::newRow("failed") << 11 << "FAILED" << "Failed";
        // FAILED is the last state with 11, so 12 is the first number without a name. Both text
        // functions must answer such numbers with a fixed text.
        QTest::newRow("past the end") << 12 << "?INVALID_STATE?" << "Invalid Firmware Update State";
        QTest::newRow("negative") << -1 << "?INVALID_STATE?" << "Invalid Firmware Update State";
    }
    void stateTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, enumName);
        QFETCH(QString, displayName);
        QCOMPARE(Machine::stateEnumName(Machine::State(state)), enumName);
        QCOMPARE(Machine::stateDisplayName(Machine::State(state)), displayName);
    }

    void roads_data()
    {
        // The rows wrap their lambdas in Script because the value must have exactly the type of
        // the column; a bare lambda has a type of its own.
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("expected");

        // The extra tick during the remote search must add no line to the trace. After SUCCEEDED
        // neither startSearch() nor tick() may add one either, so the expected text ends there.
        QTest::newRow("happy road through the remote search")
            << Script([](World& w) {
                   standardWorld(w);
                   w.registerRemote(fwup::TORVIK_MODEL_2);
                   w.reachSelection();
                   w.machine->tick(); // the search for updates is still running
                   w.remote->finishSearch();
                   QVERIFY(w.machine->selectLatestFirmware());
                   w.machine->tick();
                   w.updater->finish(fwup::STATUS_COMPLETE);
                   w.machine->startSearch(); // SUCCEEDED is final
                   w.machine->tick();
               })
            << "ok SEARCHING_FOR_DETECTOR | ok SEARCHING_FOR_UPDATES | ok AWAIT_FIRMWARE_SELECTION"
               " | ok EXTRACTING_FIRMWARE | ok INSTALLING_FIRMWARE | ok SUCCEEDED";
        // The locator is registered for model 1 while the attached detector is model 2. The
        // machine must skip SEARCHING_FOR_UPDATES altogether and offer the catalogue's firmware at
        // once.
        QTest::newRow("no remote locator accepts the detector")
            << Script([](World& w) {
                   standardWorld(w);
                   w.registerRemote(fwup::TORVIK_MODEL_1);
                   w.reachSelection();
                   w.machine->startSearch(); // ignored while awaiting a selection
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION";
        QTest::newRow("nothing in the catalogue")
            << Script([](World& w) {
                   standardWorld(w);
                   w.catalog.entries.clear();
                   w.reachSelection();
                   QVERIFY(!w.machine->selectLatestFirmware());
               })
            << "ok SEARCHING_FOR_DETECTOR | ok NO_UPDATES_AVAILABLE";
        QTest::newRow("no detector locator")
            << Script([](World& w) {
                   standardWorld(w);
                   // Clearing after standardWorld() removes just this kind of component and leaves
                   // the others registered. A missing kind is a "System Error", unlike a component
                   // that is present but refuses the job, which gives a more specific reason.
                   fwup::globalRegistry<fwup::DetectorLocator>().clear();
                   w.reachSelection();
               })
            << "ok SEARCHING_FOR_DETECTOR | error FAILED \"System Error\"";
        QTest::newRow("no detector identifier")
            << Script([](World& w) {
                   standardWorld(w);
                   fwup::globalRegistry<fwup::DetectorIdentifier>().clear();
                   w.reachSelection();
               })
            << "ok SEARCHING_FOR_DETECTOR | error FAILED \"System Error\"";
        // The lack of an extractor shows only on the tick after the selection. The selection
        // itself still returns true, as installLatest() verifies, and the trace contains
        // EXTRACTING_FIRMWARE before the failure.
        QTest::newRow("no image extractor")
            << Script([](World& w) {
                   standardWorld(w);
                   fwup::globalRegistry<fwup::FirmwareImageExtractor>().clear();
                   installLatest(w);
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
               " | error FAILED \"System Error\"";
        QTest::newRow("no detector updater")
            << Script([](World& w) {
                   standardWorld(w);
                   fwup::globalRegistry<fwup::DetectorUpdater>().clear();
                   installLatest(w);
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
               " | error FAILED \"System Error\"";
        QTest::newRow("no extractor accepts the package")
            << Script([](World& w) {
                   standardWorld(w);
                   w.extractor->accepts = false;
                   installLatest(w);
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
               " | error FAILED \"Invalid Firmware File\"";
        QTest::newRow("no updater accepts the detector")
            << Script([](World& w) {
                   standardWorld(w);
                   w.updater->accepts = false;
                   installLatest(w);
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
               " | error FAILED \"No capable updaters\"";
        // FAILED is not final: startSearch() leads out of it, while SUCCEEDED ignores the same
        // call. The second finish() comes after the failure and must leave no trace, or a late
        // report could move a machine that has moved on.
        QTest::newRow("installation fails, then a new search")
            << Script([](World& w) {
                   standardWorld(w);
                   installLatest(w);
                   w.updater->finish(fwup::STATUS_FAILED);
                   w.updater->finish(fwup::STATUS_COMPLETE); // released: no longer heard
                   w.machine->startSearch();
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
               " | ok INSTALLING_FIRMWARE | error FAILED \"Error while updating\" | ok SEARCHING_FOR_DETECTOR";
        // MULTIPLE_DETECTORS_FOUND keeps looking on each tick but changes state only when exactly
        // one detector remains. It then goes straight on to the selection, without a second
        // SEARCHING_FOR_DETECTOR.
        QTest::newRow("two detectors, then one of them removed")
            << Script([](World& w) {
                   standardWorld(w);
                   w.attach(QStringLiteral("HID::second"), detector(fwup::TORVIK_MODEL_1));
                   w.reachSelection();
                   w.machine->tick(); // two again: nothing new
                   w.locator->locations.clear();
                   w.machine->tick(); // none: stays
                   w.locator->locations = QStringList{located};
                   w.machine->tick();
               })
            << "ok SEARCHING_FOR_DETECTOR | ok MULTIPLE_DETECTORS_FOUND | ok AWAIT_FIRMWARE_SELECTION";
        // The count is taken over identified detectors, not over locations: one location times two
        // accepting identifiers gives two. registerComponent() returns the new component, which
        // allows its map to be filled in the same statement.
        QTest::newRow("two identifiers accepting one location count as two detectors")
            << Script([](World& w) {
                   standardWorld(w);
                   fwup::registerComponent<fwup::DetectorIdentifier, FakeDetectorIdentifier>()->detectors.insert(
                       located, detector(fwup::TORVIK_MODEL_2));
                   w.reachSelection();
               })
            << "ok SEARCHING_FOR_DETECTOR | ok MULTIPLE_DETECTORS_FOUND";
        // For this type a completed installation is only a stage. The machine returns to
        // SEARCHING_FOR_DETECTOR where other types in these rows end in SUCCEEDED, so the detector
        // can be found again and updated further.
        QTest::newRow("a control box without application goes back to the search")
            << Script([](World& w) {
                   w.registerAll();
                   const auto info = detector(fwup::YARL_CB_NO_APP);
                   w.attach(located, info);
                   w.catalog.entries.append(firmwareFor(info, version(2, 0, 0)));
                   installLatest(w);
                   w.updater->finish(fwup::STATUS_COMPLETE);
               })
            << "ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
               " | ok INSTALLING_FIRMWARE | ok SEARCHING_FOR_DETECTOR";
        QTest::newRow("no detector attached")
            << Script([](World& w) {
                   standardWorld(w);
                   w.locator->locations.clear();
                   w.reachSelection();
                   w.machine->tick();
               })
            << "ok SEARCHING_FOR_DETECTOR";
    }
    void roads()
    {
        QFETCH(Script, script);
        QFETCH(QString, expected);
        World world;
        script(world);
        // The text is compared before the faults, because QCOMPARE leaves the function on a
        // mismatch; the differing road is reported first and the order faults only when the road
        // is right.
        QCOMPARE(world.trace.joined(), expected);
        QVERIFY2(world.trace.faults.isEmpty(), qPrintable(world.trace.faults.join(QLatin1Char('\n'))));
    }

    void failedStepsAreLogged()
    {
        World world;
        standardWorld(world);
        world.updater->accepts = false;
        // Created after the setup, just before the step under test. Two messages are expected for
        // one failure: a warning that names the location and a debug line that gives the reason
        // passed to the state change.
        MessageCapture capture;
        installLatest(world);
        QVERIFY(capture.contains(QtWarningMsg,
                                 QStringLiteral("There were no updaters capable of updating detector at \"%1\"")
                                     .arg(located)));
        QVERIFY(capture.contains(QtDebugMsg,
                                 QStringLiteral("Failed to enter state Failed because: \"No capable updaters\"")));
    }

    void installationGetsTheExtractedImageAndReportsProgress()
    {
        World world;
        standardWorld(world);
        const auto info = detector(fwup::TORVIK_MODEL_2);
        world.catalog.entries.append(firmwareFor(info, version(1, 6, 0), SoftwareVersion(), "/catalog/newer"));
        // Two checkers are registered, and only the one for model 2 fits the attached detector.
        // Getting READINESS_BATTERY_LOW instead of 7 shows that the type decides. The updater is
        // still called once below, so a low battery is reported but does not stop the
        // installation.
        fwup::registerComponent<fwup::DetectorReadinessChecker, FakeReadinessChecker>(
            int(fwup::TORVIK_MODEL_2), int(fwup::READINESS_BATTERY_LOW));
        fwup::registerComponent<fwup::DetectorReadinessChecker, FakeReadinessChecker>(int(fwup::TORVIK_MODEL_1), 7);
        QSignalSpy progress(world.machine.get(), &Machine::installProgress);

        installLatest(world);
        QCOMPARE(world.machine->readinessResult(), int(fwup::READINESS_BATTERY_LOW));
        QCOMPARE(world.extractor->asked.size(), 1);
        // With 1.5.0 and 1.6.0 in the catalogue the latest is 1.6.0, so the extractor must be
        // asked for its package alone.
        QCOMPARE(world.extractor->asked.first().filePath, QStringLiteral("/catalog/newer"));
        QCOMPARE(world.updater->calls.size(), 1);
        const auto& call = world.updater->calls.first();
        QCOMPARE(call.location, located);
        QCOMPARE(call.detector.serialNumber, info.serialNumber);
        QCOMPARE(call.firmware.detectorVersion, version(1, 6, 0));
        QCOMPARE(call.image, world.extractor->image);
        // The updater gets the catalogue entry with its path replaced by that of the extracted
        // image. The versions stay those of the entry.
        QVERIFY(call.firmware.filePath != QStringLiteral("/catalog/newer"));

        world.updater->progress(true, 40);
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.first(), (QVariantList{true, 40}));
        QCOMPARE(world.machine->installPercent(), 40);
        QVERIFY(world.machine->installDeterminate());

        // The temporary image goes with the machine.
        const QString imagePath = call.firmware.filePath;
        // Checked before the reset as well, since otherwise a file that never existed would pass
        // the check after it.
        QVERIFY(QFile::exists(imagePath));
        world.machine.reset();
        QVERIFY(!QFile::exists(imagePath));
    }

    void continuationInstallsTheLatestFirmwareOfTheTrueModel()
    {
        World world;
        world.registerAll();
        const auto assumed = detector(fwup::TORVIK_MODEL_1);
        // The detector first reports model 1 and, after the incomplete update, model 3 with other
        // hardware. The assumed model's entry fits only the first installation; the three others
        // fit only the second.
        auto actual = detector(fwup::TORVIK_MODEL_3, 4, 5, 6);
        world.attach(located, assumed);
        world.catalog.entries.append(firmwareFor(assumed, version(1, 0, 0)));
        world.catalog.entries.append(firmwareFor(actual, version(1, 2, 0), SoftwareVersion(), "/catalog/a"));
        // This entry must win the second choice, as 1.4.0 is above both 1.3.9 and 1.2.0. It stands
        // between the two in the catalogue, so neither taking the first nor the last entry would
        // find it.
        world.catalog.entries.append(firmwareFor(actual, version(1, 4, 0), version(0, 1, 0), "/catalog/b"));
        world.catalog.entries.append(firmwareFor(actual, version(1, 3, 9), SoftwareVersion(), "/catalog/c"));
        world.extractor->image = QByteArrayLiteral("first image");

        installLatest(world);
        world.updater->progress(true, 77);
        world.updater->finish(fwup::STATUS_INCOMPLETE);
        QCOMPARE(world.machine->state(), Machine::CONTINUING_INCOMPLETE_UPDATE);

        world.locator->locations.clear(); // the detector restarts
        // Without a detector the continuation simply waits. An empty search is expected here
        // because the device is away while it restarts.
        world.machine->tick();
        QCOMPARE(world.machine->state(), Machine::CONTINUING_INCOMPLETE_UPDATE);

        world.extractor->image = QByteArrayLiteral("second image");
        world.attach(QStringLiteral("HID::again"), actual);
        // A single tick identifies the detector, picks the firmware, extracts it and starts the
        // updater. No selection is needed, and EXTRACTING_FIRMWARE does not appear in the trace a
        // second time.
        world.machine->tick();

        QCOMPARE(world.trace.joined(),
                 QStringLiteral("ok SEARCHING_FOR_DETECTOR | ok AWAIT_FIRMWARE_SELECTION | ok EXTRACTING_FIRMWARE"
                                " | ok INSTALLING_FIRMWARE | ok CONTINUING_INCOMPLETE_UPDATE | ok INSTALLING_FIRMWARE"));
        QCOMPARE(world.machine->detectorInfo().detectorType, int(fwup::TORVIK_MODEL_3));
        QCOMPARE(world.updater->calls.size(), 2);
        const auto& call = world.updater->calls.at(1);
        QCOMPARE(call.location, QStringLiteral("HID::again"));
        QCOMPARE(call.detector.detectorType, int(fwup::TORVIK_MODEL_3));
        QCOMPARE(call.firmware.detectorVersion, version(1, 4, 0));
        QCOMPARE(call.firmware.podVersion, version(0, 1, 0));
        QCOMPARE(call.image, QByteArrayLiteral("second image"));
        QCOMPARE(world.extractor->asked.last().filePath, QStringLiteral("/catalog/b"));

        // The progress of the first installation stands until the updater reports again, and
        // the updater, connected once, is heard once.
        QCOMPARE(world.machine->installPercent(), 77);
        // The spy starts only now and counts the reaction to one finish(). If the second
        // installation had connected the same updater again, the signal would be handled twice.
        QSignalSpy completion(world.machine.get(), &Machine::stateChanged);
        world.updater->finish(fwup::STATUS_COMPLETE);
        QCOMPARE(completion.size(), 1);
        QCOMPARE(world.machine->state(), Machine::SUCCEEDED);
        QVERIFY(world.trace.faults.isEmpty());
    }

    void continuationWithoutCandidateFails()
    {
        World world;
        world.registerAll();
        const auto assumed = detector(fwup::TORVIK_MODEL_1);
        world.attach(located, assumed);
        world.catalog.entries.append(firmwareFor(assumed, version(1, 0, 0)));
        installLatest(world);
        world.updater->finish(fwup::STATUS_INCOMPLETE);
        // The same location now yields model 2 with hardware 9, 9, 9, for which the catalogue has
        // nothing. The updater's call count must stay at 1, the call of the first installation.
        world.identifier->detectors[located] = detector(fwup::TORVIK_MODEL_2, 9, 9, 9);
        world.machine->tick();
        QCOMPARE(world.trace.steps.last(), QStringLiteral("ok FAILED"));
        QCOMPARE(world.updater->calls.size(), 1);
    }

    void continuationLimit()
    {
        fwup::FirmwareUpdateTiming timing;
        // Shortens the wait to 200 ms so that the limit can be passed quickly;
        // continuationLimitAtItsRealValue() covers the default.
        timing.continuationLimitMs = 200;
        World world(timing);
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.reachSelection();
        world.remote->finishSearch();
        QVERIFY(world.machine->selectLatestFirmware());
        world.machine->tick();
        world.updater->finish(fwup::STATUS_INCOMPLETE);
        QElapsedTimer sinceIncomplete;
        sinceIncomplete.start();
        world.locator->locations.clear();

        world.machine->tick();
        // On a slow computer the limit may already have passed, so the state is compared only
        // while the clock, read after the tick, shows less than 150 of the 200 ms.
        if (sinceIncomplete.elapsed() < 150)
            QCOMPARE(world.machine->state(), Machine::CONTINUING_INCOMPLETE_UPDATE);
        QThread::msleep(220);
        // The detector is back in the very tick that reaches the limit: after the normal
        // failure the search of that tick leads on as any other search.
        world.locator->locations = QStringList{located};
        world.machine->tick();
        // FAILED and SEARCHING_FOR_UPDATES come from the same tick, with no SEARCHING_FOR_DETECTOR
        // between them. The remote locator is thus asked a second time, which the count of 2
        // confirms.
        QVERIFY(world.trace.joined().endsWith(
            QStringLiteral("ok CONTINUING_INCOMPLETE_UPDATE | ok FAILED | ok SEARCHING_FOR_UPDATES")));
        QCOMPARE(world.remote->searches, 2);
    }

    void continuationLimitAtItsRealValue()
    {
        World world;
        standardWorld(world);
        installLatest(world);
        world.updater->finish(fwup::STATUS_INCOMPLETE);
        QElapsedTimer sinceIncomplete;
        sinceIncomplete.start();
        world.locator->locations.clear();

        // Uses the default timing, so this test takes a little over ten seconds. The tick at about
        // 9.8 s must still find the machine waiting; the comparison is skipped if the sleep
        // overran to 9990 ms or more.
        QThread::msleep(9800);
        world.machine->tick();
        if (sinceIncomplete.elapsed() < 9990)
            QCOMPARE(world.machine->state(), Machine::CONTINUING_INCOMPLETE_UPDATE);
        // The test's clock starts after finish() has entered the state, so it never runs ahead of
        // the machine's wait. Once it shows more than 10010 ms, the limit of ten seconds has
        // surely passed.
        while (sinceIncomplete.elapsed() <= 10010)
            QThread::msleep(10);
        world.machine->tick();
        QCOMPARE(world.machine->state(), Machine::FAILED);
        QCOMPARE(world.trace.steps.last(), QStringLiteral("ok FAILED"));
    }

    void downloads_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("expected");

        // Common beginning of the rows: downloads() does the search and the selection itself, and
        // a script starts only when the downloader is already running.
        const QString start = QStringLiteral("ok SEARCHING_FOR_DETECTOR | ok SEARCHING_FOR_UPDATES"
                                             " | ok AWAIT_FIRMWARE_SELECTION | ok DOWNLOADING_FIRMWARE");
        QTest::newRow("download fails") << Script([](World& w) { w.remote->lastDownloader->finish(false); })
                                        << start + " | error FAILED \"Download of firmware failed\"";
        QTest::newRow("no parser registered")
            << Script([](World& w) {
                   fwup::globalRegistry<fwup::FirmwareFileParser>().clear();
                   w.remote->lastDownloader->finish(true);
               })
            << start + " | error FAILED \"No firmware file parser registered\"";
        QTest::newRow("package holds no firmware")
            << Script([](World& w) {
                   // The parser knows only the content registered through addPackage(). Other
                   // content makes the download succeed and the parsing come back empty.
                   w.remote->lastDownloader->content = "not a package";
                   w.remote->lastDownloader->finish(true);
               })
            << start + " | error FAILED \"No firmwares found in the downloaded file\"";
        QTest::newRow("catalogue refuses the package")
            << Script([](World& w) {
                   w.catalog.acceptsAdds = false;
                   w.remote->lastDownloader->finish(true);
               })
            << start + " | error FAILED \"Failed to add downloaded firmware to catalog\"";
        QTest::newRow("package holds firmware for other hardware")
            << Script([](World& w) {
                   // The package now holds one firmware, for hardware 7, 7, 7 instead of 1, 2, 3.
                   // It is added to the catalogue, as the count shows, but the lookup for the
                   // attached detector still finds nothing, since the old entries are gone.
                   w.catalog.entries.clear();
                   w.parser->addPackage("downloaded package",
                                        {firmwareFor(detector(fwup::TORVIK_MODEL_2, 7, 7, 7), version(2, 0, 0))});
                   w.remote->lastDownloader->finish(true);
                   QCOMPARE(w.catalog.added.size(), 1);
               })
            << start + " | error FAILED \"Firmware downloaded for detector is not available in catalog\"";
        QTest::newRow("download succeeds")
            << Script([](World& w) {
                   w.remote->lastDownloader->progress(60);
                   w.remote->lastDownloader->finish(true);
                   w.machine->tick();
               })
            << start + " | ok EXTRACTING_FIRMWARE | ok INSTALLING_FIRMWARE";
    }
    void downloads()
    {
        QFETCH(Script, script);
        QFETCH(QString, expected);
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.remote->offer = std::make_unique<DownloadOffer>();
        world.remote->offer->detector = version(2, 0, 0);
        world.remote->offer->pod = version(0, 2, 0);
        world.remote->offer->size = 4096;
        world.remote->offer->content = "downloaded package";
        const auto info = detector(fwup::TORVIK_MODEL_2);
        // Both firmwares have detector version 2.0.0 and differ only in the pod version, 0.1.0 and
        // 0.2.0. Their paths are empty, so the path checked at the end must have been filled in
        // after the download.
        world.parser->addPackage("downloaded package",
                                 {firmwareFor(info, version(2, 0, 0), version(0, 1, 0), QString()),
                                  firmwareFor(info, version(2, 0, 0), version(0, 2, 0), QString())});
        QSignalSpy progress(world.machine.get(), &Machine::downloadProgress);
        world.reachSelection();
        world.remote->finishSearch();

        // The machine must remember the pod version of this choice across the download. Were only
        // the detector version matched afterwards, the first firmware in the package, with pod
        // version 0.1.0, would be taken.
        QVERIFY(world.machine->selectFirmware(version(2, 0, 0), version(0, 2, 0), SoftwareVersion()));
        QVERIFY(world.remote->lastDownloader);
        QCOMPARE(world.remote->lastDownloader->starts, 1);
        MessageCapture capture;
        script(world);
        QCOMPARE(world.trace.joined(), expected);
        QVERIFY(world.trace.faults.isEmpty());

        if (world.machine->state() == Machine::FAILED) {
            // Field 2 onwards is the reason with its quotation marks: from error FAILED "Download
            // of firmware failed" it leaves "Download of firmware failed", quotes included, which
            // is the text expected in the log.
            const QString reason = world.trace.steps.last().section(QLatin1Char(' '), 2);
            QVERIFY(capture.contains(QtWarningMsg, reason));
            return;
        }
        // The downloaded package was catalogued and the chosen firmware taken from the catalogue.
        QCOMPARE(progress.size(), 1);
        QCOMPARE(world.machine->downloadPercent(), 60);
        // Both firmwares of the package are catalogued, not just the chosen one. The extractor
        // must then be given the path of the catalogued download and the entry with pod version
        // 0.2.0.
        QCOMPARE(world.catalog.added.size(), 2);
        const QString downloadPath = world.catalog.added.first().filePath;
        QVERIFY(!downloadPath.isEmpty());
        QCOMPARE(world.extractor->asked.last().filePath, downloadPath);
        QCOMPARE(world.extractor->asked.last().podVersion, version(0, 2, 0));
    }

    void downloadThatFailsAtOnce()
    {
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.remote->offer = std::make_unique<DownloadOffer>();
        world.remote->offer->detector = version(3, 0, 0);
        world.remote->offer->mode = FakeFirmwareDownloader::Mode::FailAtOnce;
        world.reachSelection();
        world.remote->finishSearch();

        // The failure arrives while the selection call is still running. The call must therefore
        // look at the outcome before it returns and answer false, although the downloader was
        // started.
        QVERIFY(!world.machine->selectLatestFirmware());
        QCOMPARE(world.machine->state(), Machine::FAILED);
        QCOMPARE(world.trace.steps.last(), QStringLiteral("error FAILED \"Download of firmware failed\""));
        QVERIFY(world.trace.faults.isEmpty());
    }

    void downloadThatSucceedsAtOnce()
    {
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.remote->offer = std::make_unique<DownloadOffer>();
        world.remote->offer->detector = version(3, 0, 0);
        world.remote->offer->content = "package";
        world.remote->offer->mode = FakeFirmwareDownloader::Mode::SucceedAtOnce;
        // The version must be that of the offer, 3.0.0, with pod and gpr left at their defaults;
        // after the download the firmware is looked up in the catalogue by the chosen versions.
        world.parser->addPackage("package", {firmwareFor(detector(fwup::TORVIK_MODEL_2), version(3, 0, 0))});
        world.reachSelection();
        world.remote->finishSearch();

        // The whole download, the parsing and the cataloguing happen inside this call. It must not
        // fall back to DOWNLOADING_FIRMWARE after the success has already moved the machine on.
        QVERIFY(world.machine->selectLatestFirmware());
        QCOMPARE(world.machine->state(), Machine::EXTRACTING_FIRMWARE);
    }

    void temporaryFilesThatCannotBeCreated()
    {
#ifdef Q_OS_WIN
        // Windows has no folder that refuses an administrator a new file; a file standing where
        // the temporary folder should be refuses everyone.
        QTemporaryDir folder;
        const QString notAFolder = folder.filePath(QStringLiteral("not-a-folder"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Declared after the folder and before the world: the world goes first, then the variable
        // is restored, and the folder is removed last.
        TemporaryFolderOverride unwritableTemporaryFolder(QDir::toNativeSeparators(notAFolder).toLocal8Bit());
#else
        // No file can be created in /proc, not even by root.
        if (!QFileInfo(QStringLiteral("/proc")).isDir())
            QSKIP("needs a folder in which no file can be created");
        TemporaryFolderOverride unwritableTemporaryFolder("/proc");
#endif
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.remote->offer = std::make_unique<DownloadOffer>();
        world.remote->offer->detector = version(3, 0, 0);
        world.reachSelection();
        world.remote->finishSearch();
        QVERIFY(!world.machine->selectFirmware(version(3, 0, 0), SoftwareVersion(), SoftwareVersion()));
        QCOMPARE(world.trace.steps.last(),
                 QStringLiteral("error FAILED \"Failed to create temporary file for download. Permissions?\""));
        // The temporary file is created before the downloader is started. If that fails, the
        // download must not begin, as it would have nowhere to write.
        QCOMPARE(world.remote->lastDownloader->starts, 0);

        // The second half takes the other place that needs a temporary file. Version 1.5.0 comes
        // from the catalogue, so no download is involved, and the selection succeeds; only the
        // extraction on the next tick fails.
        world.machine->startSearch();
        world.machine->tick();
        world.remote->finishSearch();
        MessageCapture capture;
        QVERIFY(world.machine->selectFirmware(version(1, 5, 0), SoftwareVersion(), SoftwareVersion()));
        world.machine->tick();
        QVERIFY(world.trace.steps.last().startsWith(
            QStringLiteral("error FAILED \"Failed to create temp file for extracting: ")));
        // The fixed part of the line has 57 characters and the closing quote makes 58, so more
        // than 60 means that a description of the file error follows the colon.
        QVERIFY(world.trace.steps.last().size() > 60);
        QCOMPARE(capture.texts(QtWarningMsg).size(), 1);
    }

    void remoteOfferBecomesACandidate()
    {
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.remote->offer = std::make_unique<DownloadOffer>();
        world.remote->offer->detector = version(1, 5, 1);
        world.remote->offer->gpr = version(0, 0, 4);
        world.remote->offer->size = 123456;
        world.reachSelection();
        world.remote->finishSearch();

        const auto available = world.machine->availableFirmware();
        QCOMPARE(available.size(), 2);
        // The catalogue's candidates come before the remote offer. A size of -1 marks a firmware
        // that needs no download and so has no size to show.
        QVERIFY(!available.at(0).downloadRequired);
        QCOMPARE(available.at(0).downloadSize, -1);
        QVERIFY(available.at(1).downloadRequired);
        QCOMPARE(available.at(1).downloadSize, 123456);
        QCOMPARE(available.at(1).gprVersion, version(0, 0, 4));
        QCOMPARE(world.machine->latestAvailableFirmware().detectorVersion, version(1, 5, 1));
        // The type name must be fully qualified, since the meta type system finds types by that
        // text.
        QVariant carried = QVariant::fromValue(world.machine->latestAvailableFirmware());
        QCOMPARE(QByteArray(carried.typeName()), QByteArray("fwup::FirmwareUpdateStateMachine::AvailableFirmware"));

        // The downloader lives as long as a candidate holds it.
        QCOMPARE(FakeFirmwareDownloader::alive, 1);
        // The list and the variant filled above are still in scope here, yet the downloader must
        // be gone. The copies handed out do not keep it alive; what the machine holds does.
        world.machine.reset();
        QCOMPARE(FakeFirmwareDownloader::alive, 0);
    }

    void remoteOfferOfAKnownDetectorVersionIsDropped()
    {
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.remote->offer = std::make_unique<DownloadOffer>();
        world.remote->offer->detector = version(1, 5, 0);
        // The pod version differs from the catalogue's entry on purpose of the check: an equal
        // detector version alone is enough to drop the offer, however new its pod version is.
        world.remote->offer->pod = version(9, 9, 9);
        world.reachSelection();
        MessageCapture capture;
        world.remote->finishSearch();
        QCOMPARE(world.machine->availableFirmware().size(), 1);
        QCOMPARE(FakeFirmwareDownloader::alive, 0);
        QCOMPARE(world.machine->state(), Machine::AWAIT_FIRMWARE_SELECTION);
        // Dropping an offer is not the same as getting none. The message belongs to a search
        // without an offer, which searchWithoutOfferIsLogged() covers.
        QVERIFY(!capture.contains(QtInfoMsg, QStringLiteral("Search for updates yielded no results")));
    }

    void searchWithoutOfferIsLogged()
    {
        World world;
        standardWorld(world);
        world.registerRemote(fwup::TORVIK_MODEL_2);
        world.reachSelection();
        MessageCapture capture;
        world.remote->finishSearch();
        QVERIFY(capture.contains(QtInfoMsg, QStringLiteral("Search for updates yielded no results")));
        // The locator is released: a late signal changes nothing.
        const int steps = world.trace.steps.size();
        world.remote->finishSearch();
        QCOMPARE(world.trace.steps.size(), steps);
    }

    void latestFirmware_data()
    {
        QTest::addColumn<QVector<QVector<int>>>("candidates"); // detector, pod, gpr minor numbers
        QTest::addColumn<int>("latest");                        // index, -1 for the start value

        QTest::newRow("none") << QVector<QVector<int>>{} << -1;
        // The numbers become minor versions, so this row compares 0.1.0, 0.2.0 and 0.1.0. The pod
        // and gpr values of 9 in the first candidate must not outweigh its lower detector version.
        QTest::newRow("detector version decides") << QVector<QVector<int>>{{1, 9, 9}, {2, 0, 0}, {1, 0, 0}} << 1;
        QTest::newRow("then the pod version") << QVector<QVector<int>>{{2, 1, 9}, {2, 3, 0}} << 1;
        QTest::newRow("then the gpr version") << QVector<QVector<int>>{{2, 3, 4}, {2, 3, 5}, {2, 3, 1}} << 1;
        QTest::newRow("the first of equals") << QVector<QVector<int>>{{2, 3, 4}, {2, 3, 4}} << 0;
        // The search begins with a value whose three versions are zero, and a candidate must be
        // strictly greater to replace it. The same strictness makes the first of two equal
        // candidates win in the row above.
        QTest::newRow("all zero never wins") << QVector<QVector<int>>{{0, 0, 0}} << -1;
    }
    void latestFirmware()
    {
        QFETCH(QVector<QVector<int>>, candidates);
        QFETCH(int, latest);
        World world;
        world.registerAll();
        const auto info = detector(fwup::TORVIK_MODEL_3);
        world.attach(located, info);
        for (int i = 0; i < candidates.size(); ++i) {
            const auto& c = candidates.at(i);
            // The index goes into the path, which identifies the chosen entry even when two
            // candidates have the same versions, as in the row with equals.
            auto entry = firmwareFor(info, version(0, quint8(c[0]), 0), version(0, quint8(c[1]), 0),
                                     QStringLiteral("/catalog/%1").arg(i));
            entry.gprVersion = version(0, quint8(c[2]), 0);
            world.catalog.entries.append(entry);
        }
        world.reachSelection();

        const auto best = world.machine->latestAvailableFirmware();
        // Without a winner the result is the start value: zero versions, no download and a size of
        // -1. Callers have to expect it, so the test checks each field and ends here.
        if (latest < 0) {
            QCOMPARE(best.detectorVersion, SoftwareVersion());
            QCOMPARE(best.podVersion, SoftwareVersion());
            QCOMPARE(best.gprVersion, SoftwareVersion());
            QVERIFY(!best.downloadRequired);
            QCOMPARE(best.downloadSize, -1);
            return;
        }
        QCOMPARE(best.detectorVersion, world.catalog.entries.at(latest).detectorVersion);
        QCOMPARE(best.podVersion, world.catalog.entries.at(latest).podVersion);
        QCOMPARE(best.gprVersion, world.catalog.entries.at(latest).gprVersion);
        QVERIFY(world.machine->selectLatestFirmware());
        world.machine->tick();
        QCOMPARE(world.extractor->asked.last().filePath, QStringLiteral("/catalog/%1").arg(latest));
    }

    void selectionRules()
    {
        World world;
        standardWorld(world);
        MessageCapture capture;
        QVERIFY(!world.machine->selectLatestFirmware());
        QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("Rejecting selection of latest firmware when in IDLE")));
        QVERIFY(!world.machine->selectFirmware(version(1, 5, 0), SoftwareVersion(), SoftwareVersion()));
        QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("Rejecting selection of firmware when not in IDLE")));

        world.reachSelection();
        // Detector version 1.5.0 is known, but pod version 0.0.1 is not, and that is enough for a
        // refusal. The machine stays in its state, so the correct selection below can follow
        // without a new search.
        QVERIFY(!world.machine->selectFirmware(version(1, 5, 0), version(0, 0, 1), SoftwareVersion()));
        QVERIFY(capture.contains(QtInfoMsg, QStringLiteral("Rejecting selecting FW version as we don't know about it")));
        QCOMPARE(world.machine->state(), Machine::AWAIT_FIRMWARE_SELECTION);
        QVERIFY(world.machine->selectFirmware(version(1, 5, 0), SoftwareVersion(), SoftwareVersion()));
        QCOMPARE(world.machine->state(), Machine::EXTRACTING_FIRMWARE);
    }

    void acceptabilityChecks()
    {
        World world;
        standardWorld(world);
        auto info = detector(fwup::TORVIK_MODEL_2);
        info.detectorSoftwareVersion = version(1, 7, 0);
        // With no checker registered, 1.7.0 and even 9.9.9 are acceptable: the checks restrict
        // only where a checker exists for the detector type.
        QVERIFY(Machine::isDetectorVersionAcceptable(info));
        QVERIFY(world.machine->isFirmwareVersionAcceptable(version(9, 9, 9)));

        for (int type : {fwup::TORVIK_MODEL_1, fwup::TORVIK_MODEL_2, fwup::TORVIK_MODEL_3}) {
            // The given version is the highest one accepted, itself included: 1.7.0 and 1.6.2 are
            // refused, 1.6.1 passes. The same limit is set for the installed software and for the
            // firmware to install.
            fwup::registerComponent<fwup::DetectorVersionChecker, fwup::TorvikDetectorVersionChecker>(
                type, version(1, 6, 1));
            fwup::registerComponent<fwup::FirmwareVersionChecker, fwup::TorvikFirmwareVersionChecker>(
                type, version(1, 6, 1));
        }
        QVERIFY(!Machine::isDetectorVersionAcceptable(info));
        info.detectorSoftwareVersion = version(1, 6, 1);
        QVERIFY(Machine::isDetectorVersionAcceptable(info));
        // No checker was registered for this type, so 9.0.0 passes although it is far above the
        // limit of the other types.
        info.detectorType = fwup::YARL;
        info.detectorSoftwareVersion = version(9, 0, 0);
        QVERIFY(Machine::isDetectorVersionAcceptable(info));

        world.reachSelection(); // the firmware check judges versions for the identified type
        QVERIFY(!world.machine->isFirmwareVersionAcceptable(version(1, 6, 2)));
        QVERIFY(world.machine->isFirmwareVersionAcceptable(version(1, 6, 1)));
    }
};

// Creates only a QCoreApplication, so the test runs without a display. The moc include below is
// needed because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestFirmwareUpdateStateMachine)
#include "tst_firmware_update_state_machine.moc"
