/*
 * Tests the updater against emulated detectors, both on the normal road and with faults injected
 * into the emulator. A test usually adds a detector, sets faults, identifies it and runs an
 * installation to its end, then judges the result by the emulator's packet log, the progress
 * signals and the captured log messages. The image, its file and the first detector added are
 * shared through members that init() renews before every test and data row. The order matters: the
 * image must be set before a detector is added, and a fault set before identification also affects
 * the identification.
 */
#include "tests/device/emulated_detectors.h"
#include "tests/device/installation.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_files.h"
#include "updater/core/detector_identifier.h"
#include "updater/core/detector_type.h"
#include "updater/core/registry.h"
#include "updater/device/detector_record_file.h"
#include "updater/device/fennox_qsu_detector_updater.h"
#include "updater/device/torvik_detector_identifier.h"
#include "tests/support/platform_skips.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using fwup::test::DetectorEmulator;
using fwup::test::EmulatedDetectors;
using Mode = DetectorEmulator::Mode;
using DetectorMode = DetectorEmulator::DetectorMode;

namespace {

// The detector starts with the old version and reports the new one once it runs the accepted
// image. entry() promises the new one, so a successful installation needs both to agree.
const fwup::SoftwareVersion oldVersion{1, 0, 0};
const fwup::SoftwareVersion newVersion{1, 7, 0};

// Shortens the waits so that failing roads end quickly: 300 ms for a reply instead of the default
// 5000, and 2000 ms for a reset instead of ten seconds. Tests that check the defaults leave this
// argument out.
fwup::FennoxQsuDetectorUpdater::Timing fastTiming()
{
    fwup::FennoxQsuDetectorUpdater::Timing timing;
    timing.replyTimeoutMs = 300;
    timing.resetTimeoutMs = 2000;
    return timing;
}

// Reads the offsets of the image chunks from the emulator's log in the order they arrived. A chunk
// sent twice appears twice, which is what the tests of repeated requests count.
QVector<qint64> setOffsets(const DetectorEmulator& detector)
{
    QVector<qint64> offsets;
    for (const auto& packet : detector.packets()) {
        if (packet.is(78, Mode::Set))
            offsets.append(packet.filePutOffset());
    }
    return offsets;
}

} // namespace

class TestFennoxQsuDetectorUpdater : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString m_recordFile;
    QString m_imageFile;
    QByteArray m_image;

    // A detector of model 3 on the bus that takes m_image as version 1.7.0.
    std::shared_ptr<DetectorEmulator> m_detector;

    std::shared_ptr<DetectorEmulator> addDetector(DetectorMode mode = DetectorMode::Application)
    {
        auto detector = EmulatedDetectors::add(mode);
        // Only the first detector becomes m_detector, so identify() and install() keep addressing
        // it when a test adds a second one.
        if (!m_detector)
            m_detector = detector;
        detector->setModel(3);
        detector->setApplicationVersion(oldVersion);
        // The emulator is given m_image as it is now. A test that wants another image calls
        // setImage() before addDetector(), or file and emulator would disagree.
        detector->acceptImage(m_image, newVersion);
        return detector;
    }

    // Keeps the copy in memory, which the assertions use, equal to the file, which the updater
    // reads. A failed write marks the test as failed but returns only from this function.
    void setImage(const QByteArray& image)
    {
        m_image = image;
        QVERIFY(fwup::test::writeFile(m_imageFile, image));
    }

    fwup::DetectorInfo identify()
    {
        fwup::DetectorInfo info;
        const auto identifier = fwup::globalRegistry<fwup::DetectorIdentifier>().first();
        // QVERIFY contains a plain return, which does not compile in a function that returns a
        // value, hence the lambda. After a failure the caller still gets the info and carries on,
        // with the test already marked as failed.
        [&] { QVERIFY(identifier->identify(EmulatedDetectors::location(m_detector), info)); }();
        return info;
    }

    // Holds only the path of the image, not its bytes, so a later setImage() also changes what an
    // entry made earlier installs.
    fwup::FirmwareCatalogEntry entry(int type = fwup::TORVIK_MODEL_3) const
    {
        fwup::FirmwareCatalogEntry firmware;
        firmware.filePath = m_imageFile;
        firmware.detectorType = type;
        firmware.detectorVersion = newVersion;
        return firmware;
    }

    // Runs one installation to its end; the status it finished with, -1 without exactly one end,
    // -2 when it did not start.
    int install(fwup::FennoxQsuDetectorUpdater& updater, const fwup::DetectorInfo& info,
                QList<QList<QVariant>>* progress = nullptr, int limitMs = 15000)
    {
        // The entry takes its type from info, so firmware and detector agree here. Tests that need
        // another entry or location, or must act between start and end, call performUpdate()
        // themselves.
        const auto result = fwup::test::runInstallation(updater, info, EmulatedDetectors::location(m_detector),
                                                        entry(info.detectorType), limitMs);
        // Copied before the status is judged, so the caller gets the progress of a failed run too.
        if (progress)
            *progress = result.progress;
        if (!result.started)
            return -2;
        // No finished signal within the limit and more than one both give -1, so a comparison with
        // a real status also proves that the updater finished exactly once.
        return result.finishedSignals == 1 ? int(result.status) : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Lets QSignalSpy store the status argument of finished() in a QVariant, from which the
        // tests read it back.
        qRegisterMetaType<fwup::UpdaterStatus>();
        m_recordFile = m_folder.filePath(QStringLiteral("harrowel_index.json"));
        m_imageFile = m_folder.filePath(QStringLiteral("image.bin"));
        EmulatedDetectors::install();
        fwup::registerComponent<fwup::DetectorIdentifier, fwup::TorvikDetectorIdentifier>(m_recordFile);
    }

    // Qt Test runs this before every test function and every data row, so no row sees the
    // detectors or records of the one before.
    void init()
    {
        EmulatedDetectors::clear();
        // addDetector() fills m_detector only while it is null; without this reset the next test
        // would go on addressing the detector of the previous one.
        m_detector.reset();
        // A record left behind would let the identifier recognise a bootloader by its serial
        // number, and the tests that expect a speculative result would fail.
        QFile::remove(m_recordFile);
        QFile::remove(m_recordFile + QStringLiteral(".damaged"));
        // The default of 2500 bytes makes two full chunks of 1024 and a short one of 452, so an
        // ordinary run also covers an incomplete last chunk.
        setImage(fwup::test::randomImage(2500));
    }

    void theWholeRoadFromTheApplication()
    {
        auto detector = addDetector();
        const fwup::DetectorInfo info = identify();
        QCOMPARE(info.detectorType, int(fwup::TORVIK_MODEL_3));
        // Drops the packets exchanged during identification, so the exact counts below belong to
        // the installation alone.
        detector->clearRecord();

        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QList<QList<QVariant>> progress;
        QCOMPARE(install(updater, info, &progress), int(fwup::STATUS_COMPLETE));
        QVERIFY(capture.contains(QtInfoMsg, "Firmware update completed successfully"));

        QCOMPARE(detector->image(), m_image);
        QCOMPARE(detector->currentVersion(), newVersion);
        QCOMPARE(setOffsets(*detector), (QVector<qint64>{0, 1024, 2048}));
        QVector<int> chunkSizes;
        for (const auto& packet : detector->packets()) {
            if (packet.is(78, Mode::Set))
                chunkSizes.append(packet.filePutData().size());
        }
        QCOMPARE(chunkSizes, (QVector<int>{1024, 1024, 452}));
        // Progress is the offset as a whole percentage, rounded down: 1024 of 2500 is 40.96 and
        // gives 40, 2048 of 2500 is 81.92 and gives 81. The end is reported as false with -1, not
        // as 100 percent.
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress.at(0), (QList<QVariant>{true, 0}));
        QCOMPARE(progress.at(1), (QList<QVariant>{true, 40}));
        QCOMPARE(progress.at(2), (QList<QVariant>{true, 81}));
        QCOMPARE(progress.at(3), (QList<QVariant>{false, -1}));
        QCOMPARE(detector->count(19, Mode::Set), 1);
        QCOMPARE(detector->count(5, Mode::Set), 1);
        // The updater asks once where to begin; after that the replies to the chunks carry the
        // next offset, so one Get serves the whole transfer.
        QCOMPARE(detector->count(78, Mode::Get), 1);
        QVERIFY(updater.isComplete());
    }

    void theRoadFromTheBootloader()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        const fwup::DetectorInfo info = identify();
        // The record file was removed in init(), so the model of a bootloader is a guess at this
        // point.
        QVERIFY(info.speculative);
        detector->clearRecord();

        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        QCOMPARE(detector->image(), m_image);
        // No reset into the bootloader and no version question before the transfer.
        QCOMPARE(detector->count(19, Mode::Set), 0);
        const QVector<quint16> ids = detector->commandIds();
        // The first version question comes after the first transfer command. As the log was
        // cleared after identification, both questions counted below belong to the time after the
        // transfer began.
        QVERIFY(ids.indexOf(78) < ids.indexOf(3));
        QCOMPARE(detector->count(3, Mode::Get), 2);
    }

    // The updater sends the chunk the detector asks for and does not count offsets itself. With
    // 4096 bytes the chunks begin at 0, 1024, 2048 and 3072.
    void theDeviceChoosesTheOffsets()
    {
        setImage(fwup::test::randomImage(4096));
        auto detector = addDetector(DetectorMode::Bootloader);
        // Sets are counted from 1. Set 1 carries offset 0 and is asked for again, set 2 repeats
        // it, set 3 carries 1024 and is followed by a request for 3072. The chunk at 2048 is
        // therefore missing from the image.
        detector->faults().repeatChunkAtSet = {1};
        detector->faults().skipChunkAtSet = {3};
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        // The image with a gap does not start; the detector stays in its bootloader.
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        // The first chunk again, then on; past the skip it sends what was asked for.
        QCOMPARE(setOffsets(*detector), (QVector<qint64>{0, 0, 1024, 3072}));
        QVERIFY(capture.contains(QtWarningMsg,
                                 "Update failed: the detector did not start its application after the image was written"));
    }

    // Rows on both sides of the limit for repeated requests: the eighth re-ask in a row ends the
    // update, while seven are tolerated. A stuck offset of -1 marks a row that must complete.
    void aDetectorThatKeepsAskingForTheSameChunk_data()
    {
        QTest::addColumn<QVector<int>>("repeatedSets");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("stuckOffset");
        auto range = [](int first, int last) {
            QVector<int> sets;
            for (int set = first; set <= last; ++set)
                sets.append(set);
            return sets;
        };
        QTest::newRow("stuck at the start") << range(1, 500) << int(fwup::STATUS_FAILED) << qint64(0);
        // Sets 1 and 2 deliver offsets 0 and 1024, so the third is the first to carry 2048, where
        // the detector then stays.
        QTest::newRow("stuck in the middle") << range(3, 500) << int(fwup::STATUS_FAILED) << qint64(2048);
        // Set 1 delivers offset 0. Sets 2 to 8 carry 1024 and are each asked for again, seven
        // times in all, and set 9 gets through, one re-ask short of the limit.
        QTest::newRow("seven re-asks in a row") << range(2, 8) << int(fwup::STATUS_COMPLETE) << qint64(-1);
        // Every odd set is asked for again and every even one accepted. That makes ten re-asks in
        // total, more than the limit, but no two in a row, so the count has to start over whenever
        // the offset moves on.
        QTest::newRow("re-asks between progress") << QVector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}
                                                 << int(fwup::STATUS_COMPLETE) << qint64(-1);
    }

    void aDetectorThatKeepsAskingForTheSameChunk()
    {
        QFETCH(QVector<int>, repeatedSets);
        QFETCH(int, status);
        QFETCH(qint64, stuckOffset);
        // Twelve full chunks leave room for the alternating row: sets 1 to 20 deliver ten chunks
        // twice each, and two more follow undisturbed.
        setImage(fwup::test::randomImage(12 * 1024));
        auto detector = addDetector(DetectorMode::Bootloader);
        detector->faults().repeatChunkAtSet = repeatedSets;
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), status);
        const QVector<qint64> offsets = setOffsets(*detector);
        if (stuckOffset < 0) {
            QCOMPARE(detector->image(), m_image);
            return;
        }
        // The first request and seven more of the same chunk, then the update ends.
        QCOMPARE(offsets.count(stuckOffset), 8);
        // Nothing may be sent after the last repeat, so the stuck offset is also the final one in
        // the log.
        QCOMPARE(offsets.last(), stuckOffset);
        QVERIFY(capture.contains(QtWarningMsg,
                                 QStringLiteral("Update failed: the detector asked 8 times in a row for offset %1 "
                                                "and no further").arg(stuckOffset)));
    }

    void aDamagedRecordFileIsKeptAsideAndTheInstallationCompletes_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("detectorType");
        QTest::newRow("model 1") << 1 << int(fwup::TORVIK_MODEL_1);
        QTest::newRow("model 2") << 2 << int(fwup::TORVIK_MODEL_2);
        QTest::newRow("model 3") << 3 << int(fwup::TORVIK_MODEL_3);
    }

    // A record file that cannot be parsed must not stop the update. Its bytes are kept unchanged
    // beside it under the suffix .damaged, and a new record file takes its place.
    void aDamagedRecordFileIsKeptAsideAndTheInstallationCompletes()
    {
        QFETCH(int, model);
        QFETCH(int, detectorType);
        // The JSON breaks off inside a string, as after an interrupted write. It has to be on disk
        // before identify(), which is the first to use the file.
        const QByteArray damaged = "[{\"serialNumber\": \"0123";
        QVERIFY(fwup::test::writeFile(m_recordFile, damaged));
        auto detector = addDetector();
        // Overrides the model 3 that addDetector() has set, before the detector is asked for it.
        detector->setModel(model);
        const fwup::DetectorInfo info = identify();
        QCOMPARE(info.detectorType, detectorType);
        fwup::FennoxQsuDetectorUpdater updater(detectorType, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        QCOMPARE(detector->image(), m_image);
        QFile kept(m_recordFile + QStringLiteral(".damaged"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        // The lookup by serial number works again, which shows that the new file holds a readable
        // record of this detector.
        QVERIFY(fwup::lookupDetectorRecord(m_recordFile, info.serialNumber).startsWith(QLatin1String("harrowel")));
    }

    // A bootloader that asks for an offset other than 0 at the start holds part of an image from
    // elsewhere. The updater does not continue it but resets the bootloader once and begins at 0.
    void aPartialImageIsStartedAfresh()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        detector->faults().firstFilePutGetOffset = 512;
        const fwup::DetectorInfo info = identify();
        // The restarted bootloader has forgotten the partial image.
        QTimer forget;
        // Polls every millisecond while the installation runs the event loop. The fault has to
        // vanish after the reset and before the next question for the offset; if it stayed, the
        // updater would meet a second partial image and give up.
        connect(&forget, &QTimer::timeout, [&] {
            if (detector->resetCount() > 0)
                detector->faults().firstFilePutGetOffset.reset();
        });
        forget.start(1);
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        // The detector was in its bootloader from the start, so this single reset is the one
        // caused by the partial image.
        QCOMPARE(detector->count(19, Mode::Set), 1);
        QCOMPARE(detector->image(), m_image);
    }

    // Here the one permitted reset is already spent on leaving the application. The partial offset
    // of 512 would need another, so the update fails without sending a single chunk.
    void aSecondPartialImageEndsTheUpdate()
    {
        auto detector = addDetector();
        detector->faults().firstFilePutGetOffset = 512;
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        QCOMPARE(detector->count(19, Mode::Set), 1);
        QCOMPARE(detector->count(78, Mode::Set), 0);
        QVERIFY(capture.contains(QtWarningMsg, "Update failed: the detector needs a second reset into its bootloader"));
    }

    void anotherVersionAfterTheUpdateFails()
    {
        auto detector = addDetector();
        // The image is transferred and started, but the version reported afterwards stays 1.0.0,
        // so only the final comparison with the entry can notice it.
        detector->faults().keepOldVersionAfterUpdate = true;
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        QVERIFY(capture.contains(QtWarningMsg, "Firmware update failed. Wanted to update to \"1.7.0\" but detector now has \"1.0.0\""));
    }

    // When the type was only guessed, another model after the update ends as incomplete, not as
    // failed: the detector works but got the firmware of the guessed model. The record now names
    // the real model.
    void anotherModelAfterAGuessIsIncomplete()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        detector->setModel(2);
        const fwup::DetectorInfo info = identify();
        QVERIFY(info.speculative);
        QCOMPARE(info.detectorType, int(fwup::TORVIK_MODEL_3));
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_INCOMPLETE));
        QCOMPARE(fwup::lookupDetectorRecord(m_recordFile, info.serialNumber), QStringLiteral("harrowel44"));
    }

    // The workflow may install the firmware of another model than the identifier guessed into a
    // detector in its bootloader: the updater finds a guess again before the transfer and takes
    // it for the same detector.
    void anotherGuessOfTheSameBootloaderIsTheSameDetector()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        detector->setModel(2);
        fwup::DetectorInfo info = identify();
        QVERIFY(info.speculative);
        QCOMPARE(info.detectorType, int(fwup::TORVIK_MODEL_3));
        // Only the type changes; the info stays speculative. Before the transfer the updater
        // identifies the bootloader again and gets the guess of model 3, which must not count as a
        // mismatch with the model 2 requested here.
        info.detectorType = fwup::TORVIK_MODEL_2;
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_2, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        QCOMPARE(detector->image(), m_image);
        QCOMPARE(fwup::lookupDetectorRecord(m_recordFile, info.serialNumber), QStringLiteral("harrowel44"));
    }

    // The counterpart to the guessed case: the application itself told its model, so a different
    // one after the update is a failure.
    void anotherModelWithoutAGuessFails()
    {
        auto detector = addDetector();
        const fwup::DetectorInfo info = identify();
        QVERIFY(!info.speculative);
        // The bootloader is found by its record; the application that comes back is model 2.
        detector->faults().featureWordsAfterReset = std::make_pair(0x1040u, 0x1040u);
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        // The whole image has arrived, so the mismatch was found only when the application came
        // back.
        QCOMPARE(detector->image(), m_image);
        QVERIFY(capture.contains(QtDebugMsg, "Looking for TORVIK_MODEL_3 but found TORVIK_MODEL_2"));
    }

    void strayRepliesDuringTheTransferAreIgnored()
    {
        // Eight chunks of 1024 bytes put the progress at exactly 50 percent after four of them.
        // The default image of 2500 bytes reports only 0, 40 and 81, and the condition below would
        // not be met.
        setImage(fwup::test::randomImage(8192));
        auto detector = addDetector();
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        // Unasked product-type and software-version replies in the middle of the transfer.
        connect(&updater, &fwup::DetectorUpdater::updateProgress, &updater, [&](bool, int percent) {
            if (percent == 50) {
                detector->sendPacket(QByteArray::fromHex("820014004f00000000"));
                detector->sendPacket(QByteArray::fromHex("8200030107000001"));
            }
        });
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        QCOMPARE(detector->count(19, Mode::Set), 1);
        QCOMPARE(detector->count(78, Mode::Get), 1);
        // Each chunk went out once and there was no second reset or offset question, so the stray
        // replies moved nothing in the sequence.
        QCOMPARE(setOffsets(*detector).size(), 8);
        QCOMPARE(detector->image(), m_image);
    }

    void anotherSerialNumberFails()
    {
        auto detector = addDetector();
        const fwup::DetectorInfo info = identify();
        // Set after identify(), so the updater expects the original number and meets this one once
        // the detector returns from its reset.
        detector->faults().serialNumberAfterReset = QByteArray(16, '\x77');
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        QVERIFY(capture.texts(QtWarningMsg).filter("We intended to update unit with S/N").size() == 1);
        // The check comes before the transfer: a unit with another serial number is not even asked
        // for an offset.
        QCOMPARE(detector->count(78, Mode::Get), 0);
    }

    void noDetectorToUpdate()
    {
        addDetector();
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QSignalSpy finished(&updater, &fwup::DetectorUpdater::finished);
        fwup::test::MessageCapture capture;
        // The start succeeds because the detector is still on the bus. It is removed before the
        // event loop runs again, so the loss is reported through finished() and not through the
        // return value. install() would leave no moment for this.
        QVERIFY(updater.performUpdate(info, EmulatedDetectors::location(m_detector), entry()));
        EmulatedDetectors::clear();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<fwup::UpdaterStatus>(), fwup::STATUS_FAILED);
        QVERIFY(capture.contains(QtWarningMsg, "Can't locate a detector to update"));
    }

    // The updater expects exactly one detector when it looks again. The second has its own serial
    // number, yet the updater stops at the number of detectors instead of picking the matching
    // one.
    void twoDetectorsAreOneTooMany()
    {
        addDetector();
        auto second = addDetector();
        second->settings().serialNumber = QByteArray(16, '\x22');
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        QVERIFY(capture.contains(QtWarningMsg, "Invalid number of detectors found"));
    }

    void aDetectorThatTakesTimeToComeBackIsWaitedFor()
    {
        auto detector = addDetector();
        // 800 ms lies below the 2000 ms reset limit of fastTiming(). The delay applies to both
        // restarts, into the bootloader and back into the application.
        detector->settings().reenumerationDelayMs = 800;
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        QCOMPARE(detector->image(), m_image);
    }

    void aDetectorThatNeverComesBackFails()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        const fwup::DetectorInfo info = identify();
        // Set after identification and far beyond the reset limit. As the detector is already in
        // its bootloader, the first restart is the one after the transfer, and that is where the
        // updater loses it.
        detector->settings().reenumerationDelayMs = 60000;
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        // The updater must use up its whole reset limit of 2000 ms before it gives up.
        QVERIFY(clock.elapsed() >= 2000);
        QVERIFY(capture.contains(QtWarningMsg, "Can't locate a detector to update"));
    }

    void aResetThatIsNeverAcknowledgedIsAssumedAfterTenSeconds()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        detector->faults().resetWithoutAcknowledge = true;
        const fwup::DetectorInfo info = identify();
        // Without a Timing argument the defaults apply, among them the ten seconds checked below.
        // The limit for the whole run is raised to 30 seconds to leave room for them.
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(install(updater, info, nullptr, 30000), int(fwup::STATUS_COMPLETE));
        QVERIFY(clock.elapsed() >= 10000);
        QCOMPARE(detector->currentVersion(), newVersion);
    }

    // A detector that does not reset when told (it answers ERR, or nothing) is waited for as long as
    // a reset may take, then given up on instead of being reset again and again.
    void resetsThatDoNotHappenEndTheUpdate_data()
    {
        QTest::addColumn<bool>("answersWithError");
        QTest::newRow("ERR reply") << true;
        QTest::newRow("no reply") << false;
    }

    void resetsThatDoNotHappenEndTheUpdate()
    {
        QFETCH(bool, answersWithError);
        auto detector = addDetector();
        // A count of -1 keeps the fault for every such command, while a positive number ends it
        // after that many.
        if (answersWithError)
            detector->faults().errorReplies[19] = -1;
        else
            detector->faults().silentReplies[19] = -1;
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(install(updater, info, nullptr, 30000), int(fwup::STATUS_FAILED));
        // The reset wait ran out before the detector was looked for again.
        QVERIFY(clock.elapsed() >= 2000);
        // The detector is still in its application when it is looked for again. That would call
        // for another reset, and the updater ends instead of sending one.
        QCOMPARE(detector->count(19, Mode::Set), 1);
        QVERIFY(capture.contains(QtWarningMsg, "Update failed: the detector needs a second reset into its bootloader"));
        // Only the ERR reply counts as a refusal in the log; silence runs into the same failure
        // without this message.
        QCOMPARE(capture.contains(QtDebugMsg, "The detector refused the reset to its bootloader"), answersWithError);
    }

    // The first attempt and three repeats, each waiting 300 ms, take about 1.2 seconds before the
    // update fails.
    void anUnansweredCommandIsSentFourTimes()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        const fwup::DetectorInfo info = identify();
        detector->faults().silentReplies[78] = -1;
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info), int(fwup::STATUS_FAILED));
        QCOMPARE(detector->count(78, Mode::Get), 4);
        QVERIFY(capture.contains(QtWarningMsg, "Update failed because response to command was not received after retries"));
    }

    void anUnansweredCommandIsSentAgainAfterFiveSeconds()
    {
        auto detector = addDetector(DetectorMode::Bootloader);
        const fwup::DetectorInfo info = identify();
        // One lost reply only: the first question stays unanswered and the second succeeds, so the
        // log holds two of them.
        detector->faults().silentReplies[78] = 1;
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78);
        fwup::test::MessageCapture capture;
        QCOMPARE(install(updater, info, nullptr, 30000), int(fwup::STATUS_COMPLETE));
        QVERIFY(capture.contains(QtDebugMsg, "Did not receive response within 5000 ms in state "
                                             "WAITING_INF_GET_FILE_PUT_LPD - issuing attempt 2"));
        QVector<qint64> gets;
        for (const auto& packet : detector->packets()) {
            if (packet.is(78, Mode::Get))
                gets.append(packet.timeMs);
        }
        QCOMPARE(gets.size(), 2);
        // One millisecond of tolerance covers rounding in the timestamps; the upper bound leaves
        // two seconds for a slow machine.
        QVERIFY(gets.at(1) - gets.at(0) >= 4999);
        QVERIFY(gets.at(1) - gets.at(0) < 7000);
    }

    void strayRepliesAreIgnored()
    {
        auto detector = addDetector();
        // Every product-type and software-version reply comes twice.
        detector->faults().duplicateReplies[20] = 10;
        detector->faults().duplicateReplies[3] = 10;
        const fwup::DetectorInfo info = identify();
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QCOMPARE(install(updater, info), int(fwup::STATUS_COMPLETE));
        // A doubled reply taken for a new answer could trigger the same step twice; a single reset
        // shows that it did not.
        QCOMPARE(detector->count(19, Mode::Set), 1);
        QCOMPARE(detector->image(), m_image);
    }

    // Each row names one reason to refuse and the beginning of the one warning it must log. The
    // row for another detector type expects no warning.
    void refusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("warning");
        QTest::newRow("another detector type") << 0 << QString();
        QTest::newRow("missing image") << 1 << "Caught request to perform update with non-existant firmware:";
        QTest::newRow("empty image") << 2 << "Refusing to install the empty firmware image";
        QTest::newRow("no connection") << 3 << "Could not create FENNOX connection for";
        QTest::newRow("no version") << 4 << "Either both Software versions are invalid or present which is not acceptable";
        QTest::newRow("two versions") << 5 << "Either both Software versions are invalid or present which is not acceptable";
        // Reading a FIFO would wait for a writer for ever.
        QTest::newRow("FIFO as image") << 6 << "Could not open";
    }

    // A refusal is reported by the return value alone. performUpdate() gives false and finished()
    // must not follow, so a caller does not have to handle both.
    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, warning);
        addDetector();
        fwup::DetectorInfo info = identify();
        fwup::FirmwareCatalogEntry firmware = entry();
        QString location = EmulatedDetectors::location(m_detector);
        switch (kind) {
        // The firmware entry and the updater stay at model 3, so only the detector's own type
        // differs.
        case 0: info.detectorType = fwup::TORVIK_MODEL_2; break;
        case 1: firmware.filePath = m_folder.filePath("missing.bin"); break;
        // The entry made above holds just the path, so emptying the file now is enough for the
        // updater to find an empty image.
        case 2: setImage(QByteArray()); break;
        case 3: location = QStringLiteral("NOWHERE::1"); break;
        case 4: firmware.detectorVersion = fwup::SoftwareVersion(); break;
        // The detector version 1.7.0 from entry() remains, so two versions are present and the
        // target is ambiguous. Exactly one of them must be set.
        case 5: firmware.podVersion = {1, 0, 0}; break;
        case 6:
            firmware.filePath = m_folder.filePath("fifo.bin");
            // mkfifo() fails when the path already exists, so anything left there is removed
            // first.
            QFile::remove(firmware.filePath);
#ifdef Q_OS_WIN
            QSKIP(fwup::test::kNoFifo);
#else
            QCOMPARE(::mkfifo(QFile::encodeName(firmware.filePath).constData(), 0600), 0);
#endif
            break;
        }
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QSignalSpy finished(&updater, &fwup::DetectorUpdater::finished);
        fwup::test::MessageCapture capture;
        QVERIFY(!updater.performUpdate(info, location, firmware));
        // Gives the event loop time to deliver a signal that was queued, or emitted from a timer,
        // before the count is checked.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
        const QStringList warnings = capture.texts(QtWarningMsg);
        if (warning.isEmpty()) {
            QVERIFY(warnings.isEmpty());
        } else {
            QCOMPARE(warnings.size(), 1);
            // Only the beginning is compared, because some warnings go on with a path or location
            // that differs from run to run.
            QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        }
    }

    void aPodVersionIsTheTargetWhenTheDetectorVersionIsZero()
    {
        auto detector = addDetector();
        // Replaces the 1.7.0 set in addDetector(), so the detector reports 2.0.0 after the update,
        // the version the entry below gives for the pod.
        detector->acceptImage(m_image, {2, 0, 0});
        const fwup::DetectorInfo info = identify();
        fwup::FirmwareCatalogEntry firmware = entry();
        firmware.detectorVersion = fwup::SoftwareVersion();
        firmware.podVersion = {2, 0, 0};
        fwup::FennoxQsuDetectorUpdater updater(fwup::TORVIK_MODEL_3, 79, 78, fastTiming());
        QSignalSpy finished(&updater, &fwup::DetectorUpdater::finished);
        // install() builds its own entry with a detector version, so this test starts the updater
        // directly and waits with the same limit of 15 seconds.
        QVERIFY(updater.performUpdate(info, EmulatedDetectors::location(m_detector), firmware));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(finished.first().first().value<fwup::UpdaterStatus>(), fwup::STATUS_COMPLETE);
    }
};

QTEST_GUILESS_MAIN(TestFennoxQsuDetectorUpdater)
#include "tst_fennox_qsu_detector_updater.moc"
