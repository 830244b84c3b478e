/*
 * Runs the identifier against an emulated detector and checks what it reports, which commands it
 * sent and in which order, and what it left in the record file. In application mode the model
 * comes from two feature words and is recorded; in bootloader mode it is looked up in that file by
 * serial number, or guessed. Further tests disturb the exchange with silence, late or doubled
 * replies and failed logins. Each test starts with no detectors and no record file, so a record
 * that matters is put there by the test itself.
 */
#include "tests/device/emulated_detectors.h"
#include "tests/support/message_capture.h"
#include "updater/core/detector_type.h"
#include "updater/device/detector_record_file.h"
#include "updater/device/torvik_detector_identifier.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using fwup::test::DetectorEmulator;
using fwup::test::EmulatedDetectors;
using Mode = DetectorEmulator::Mode;

namespace {

// The third byte is zero, so a conversion that stopped at a terminator would lose the rest of the
// serial number.
const QByteArray serialBytes = QByteArray::fromHex("01ab00ff102030405060708090a0b0c0");
// Lower-case hex of the same 16 bytes; it is also the key under which the record is looked up.
const QString serialText = QStringLiteral("01ab00ff102030405060708090a0b0c0");

// Gives an empty array when the file cannot be opened, so a missing record file reads as no
// content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTorvikDetectorIdentifier : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run, which is why init() removes the record file rather than
    // relying on a fresh folder.
    QTemporaryDir m_folder;
    QString m_recordFile;
    std::unique_ptr<fwup::TorvikDetectorIdentifier> m_identifier;
    // The detector added last; identify() takes its location from here, so addDetector() has to
    // come first.
    std::shared_ptr<DetectorEmulator> m_detector;

    // Sets known values that the tests compare with later. The returned pointer lets a test change
    // settings or faults before it calls identify().
    std::shared_ptr<DetectorEmulator> addDetector(DetectorEmulator::DetectorMode mode = DetectorEmulator::DetectorMode::Application)
    {
        auto detector = EmulatedDetectors::add(mode);
        m_detector = detector;
        detector->settings().serialNumber = serialBytes;
        detector->settings().hardwareVersion = 3;
        // Above 2147483647, so passing the code through a signed 32-bit integer would change it.
        detector->settings().userVerificationCode = 4000000000u;
        detector->setApplicationVersion({1, 6, 2}, 9);
        return detector;
    }

    bool identify(fwup::DetectorInfo& info)
    {
        return m_identifier->identify(EmulatedDetectors::location(m_detector), info);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        EmulatedDetectors::install();
    }

    // Runs before each test. The identifier is built anew with the file's path, so nothing it may
    // remember carries over from the previous test.
    void init()
    {
        EmulatedDetectors::clear();
        m_detector.reset();
        m_recordFile = m_folder.filePath(QStringLiteral("harrowel_index.json"));
        QFile::remove(m_recordFile);
        m_identifier = std::make_unique<fwup::TorvikDetectorIdentifier>(m_recordFile);
    }

    // The model is decided on the AND of both words. In these rows 0x20, 0x40 and 0x80 mark the
    // hardware of models 1, 2 and 3, and 0x800, 0x1000 and 0x2000 the matching software. A
    // mismatch means that the hardware's own software bit is absent.
    void modelFromTheFeatureWords_data()
    {
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("second");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mismatch");
        // The AND gives 0x820, which has the model 1 hardware bit and its software bit, so there
        // is no mismatch.
        QTest::newRow("model 1 with its software") << (0x20u | 0x800u) << 0xFFFFFFFFu << int(fwup::TORVIK_MODEL_1) << false;
        QTest::newRow("model 1 without its software") << 0x20u << 0xFFFFFFFFu << int(fwup::TORVIK_MODEL_1) << true;
        QTest::newRow("model 2 with its software") << 0x1040u << 0x1040u << int(fwup::TORVIK_MODEL_2) << false;
        // The AND keeps 0x840: hardware bit 0x40 selects model 2, but the software bit is 0x800
        // rather than 0x1000, hence the mismatch.
        QTest::newRow("model 2 with model 1 software") << 0x840u << 0xFFFFu << int(fwup::TORVIK_MODEL_2) << true;
        QTest::newRow("model 3 with its software") << 0x2080u << 0xFFFFu << int(fwup::TORVIK_MODEL_3) << false;
        QTest::newRow("model 3 without its software") << 0x80u << 0xFFFFu << int(fwup::TORVIK_MODEL_3) << true;
        // 0x200 next to hardware bit 0x20 lifts the software check: 0x800 is absent and still no
        // mismatch is expected.
        QTest::newRow("waived, model 1") << 0x220u << 0xFFFFu << int(fwup::TORVIK_MODEL_1) << false;
        QTest::newRow("waived, model 2") << 0x440u << 0xFFFFu << int(fwup::TORVIK_MODEL_2) << false;
        // With 0x400 alone no hardware bit is left to choose by, and the result is model 3 without
        // a mismatch.
        QTest::newRow("waived, no hardware bit") << 0x400u << 0x400u << int(fwup::TORVIK_MODEL_3) << false;
        // Each word has a bit of its own, but 0x20 AND 0x40 is 0, so no model is found. Using one
        // word alone, or an OR, would fail this row.
        QTest::newRow("words that AND to nothing") << 0x20u << 0x40u << int(fwup::NONE) << false;
    }

    void modelFromTheFeatureWords()
    {
        QFETCH(quint32, first);
        QFETCH(quint32, second);
        QFETCH(int, type);
        QFETCH(bool, mismatch);
        auto detector = addDetector();
        detector->settings().featureWord1 = first;
        detector->settings().featureWord2 = second;

        // Has to exist before identify() runs, since the messages are logged during that call.
        fwup::test::MessageCapture capture;
        fwup::DetectorInfo info;
        const bool identified = identify(info);
        if (type == fwup::NONE) {
            QVERIFY(!identified);
            QVERIFY(capture.contains(QtDebugMsg, "Unsupported TORVIK model encountered"));
            QCOMPARE(info.serialNumber, QString());
            // Product type, the three login steps, then 75, after which the unknown model ends the
            // exchange. The hardware and software versions are not asked for, and no record is
            // written.
            QCOMPARE(detector->commandIds(), (QVector<quint16>{20, 82, 81, 80, 75}));
            QVERIFY(!QFile::exists(m_recordFile));
            return;
        }
        QVERIFY(identified);
        QCOMPARE(info.detectorType, type);
        QCOMPARE(info.displayName, fwup::detectorTypeDisplayName(type));
        QVERIFY(!info.speculative);
        QCOMPARE(info.mdHardwareVersion, quint8(3));
        QCOMPARE(info.userVerificationCode, 4000000000u);
        QCOMPARE(info.serialNumber, serialText);
        QCOMPARE(info.recordFilePath, m_recordFile);
        // The recorded key is the plain one for the model, without the speculative prefix used for
        // guesses.
        QCOMPARE(fwup::lookupDetectorRecord(m_recordFile, serialText), fwup::detectorTypeKey(type));

        // The full sequence for a known model. It is compared as a whole, so an extra, missing or
        // resent command fails the test as well as a changed order.
        QVector<quint16> order{20, 82, 81, 80, 75, 35, 56, 17, 3};
        if (mismatch) {
            // Reported as 0.0.0 so that every firmware of its model counts as newer, and sent to
            // its bootloader as the last act.
            QCOMPARE(info.detectorSoftwareVersion, fwup::SoftwareVersion());
            order.append(19);
            QCOMPARE(detector->packets().last().mode, Mode::Set);
        } else {
            // The version set by addDetector() comes through unchanged when hardware and software
            // agree.
            QCOMPARE(info.detectorSoftwareVersion, (fwup::SoftwareVersion{1, 6, 2}));
        }
        QCOMPARE(detector->commandIds(), order);
    }

    // A recorded name gives the model, and its speculative form gives the same model marked as a
    // guess. Names outside the known set make the identification fail instead of falling back to a
    // guess.
    void bootloaderModelFromTheRecordFile_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("identified");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("speculative");
        // Without a record the identifier settles on model 3 and marks it speculative, so callers
        // can tell it from a known model.
        QTest::newRow("no record") << QString() << true << int(fwup::TORVIK_MODEL_3) << true;
        QTest::newRow("harrowel44") << "harrowel44" << true << int(fwup::TORVIK_MODEL_2) << false;
        QTest::newRow("harrowel54") << "harrowel54" << true << int(fwup::TORVIK_MODEL_3) << false;
        QTest::newRow("harrowel34") << "harrowel34" << true << int(fwup::TORVIK_MODEL_1) << false;
        QTest::newRow("speculativeHarrowel54") << "speculativeHarrowel54" << true << int(fwup::TORVIK_MODEL_3) << true;
        QTest::newRow("speculativeHarrowel44") << "speculativeHarrowel44" << true << int(fwup::TORVIK_MODEL_2) << true;
        QTest::newRow("speculativeHarrowel34") << "speculativeHarrowel34" << true << int(fwup::TORVIK_MODEL_1) << true;
        // Differs from a valid name in one capital letter, which shows that names are matched by
        // exact case.
        QTest::newRow("another letter case") << "Harrowel44" << false << int(fwup::NONE) << false;
        QTest::newRow("another platform") << "savel60" << false << int(fwup::NONE) << false;
    }

    void bootloaderModelFromTheRecordFile()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, identified);
        QFETCH(int, type);
        QFETCH(bool, speculative);
        auto detector = addDetector(DetectorEmulator::DetectorMode::Bootloader);
        if (!recorded.isEmpty())
            QVERIFY(fwup::storeDetectorRecord(m_recordFile, serialText, QStringLiteral("1"), recorded));
        // Taken before identify() so that the last check can show the file is byte for byte the
        // same afterwards.
        const QByteArray before = readAll(m_recordFile);

        fwup::test::MessageCapture capture;
        fwup::DetectorInfo info;
        QCOMPARE(identify(info), identified);
        // Compared with application mode, 75 and 3 are absent: the model comes from the file, and
        // the version is reported as 0.0.0. The list also holds for rejected records, so the
        // refusal comes after these commands have been sent.
        QCOMPARE(detector->commandIds(), (QVector<quint16>{20, 82, 81, 80, 35, 56, 17}));
        if (!identified) {
            QVERIFY(capture.contains(QtWarningMsg, "Device that looks like a TORVIK is recorded as some other model"));
            QCOMPARE(info.detectorType, int(fwup::NONE));
            return;
        }
        QCOMPARE(info.detectorType, type);
        QCOMPARE(info.speculative, speculative);
        // A guess is shown under the family name, because naming one model would claim more than
        // is known.
        QCOMPARE(info.displayName, speculative ? QStringLiteral("HARROWEL") : fwup::detectorTypeDisplayName(type));
        QCOMPARE(info.detectorSoftwareVersion, fwup::SoftwareVersion());
        QCOMPARE(info.serialNumber, serialText);
        if (recorded.isEmpty()) {
            // The guess is written down, so the next identification finds a record.
            QCOMPARE(fwup::lookupDetectorRecord(m_recordFile, serialText), QStringLiteral("speculativeHarrowel54"));
        } else {
            // A record found is not written again.
            QCOMPARE(readAll(m_recordFile), before);
        }
    }

    // Identifies the same bootloader twice. The second pass has to read the stored guess as a
    // guess, neither promoting it to a known model nor touching the file.
    void aGuessIsReadBackWithoutWriting()
    {
        addDetector(DetectorEmulator::DetectorMode::Bootloader);
        fwup::DetectorInfo first;
        QVERIFY(identify(first));
        const QByteArray recorded = readAll(m_recordFile);
        QVERIFY(recorded.contains("speculativeHarrowel54"));
        // The user verification code is stored with the record, in decimal and without sign
        // trouble.
        QVERIFY(recorded.contains("4000000000"));
        fwup::DetectorInfo second;
        QVERIFY(identify(second));
        QVERIFY(second.speculative);
        QCOMPARE(second.detectorType, int(fwup::TORVIK_MODEL_3));
        QCOMPARE(readAll(m_recordFile), recorded);
    }

    // An application can state its own model, so its answer outranks a stored guess, even one
    // naming another model: model 3 was guessed and model 2 replaces it.
    void anApplicationRecordReplacesAGuess()
    {
        QVERIFY(fwup::storeDetectorRecord(m_recordFile, serialText, QStringLiteral("1"),
                                          QStringLiteral("speculativeHarrowel54")));
        auto detector = addDetector();
        detector->setModel(2);
        fwup::DetectorInfo info;
        QVERIFY(identify(info));
        QCOMPARE(fwup::lookupDetectorRecord(m_recordFile, serialText), QStringLiteral("harrowel44"));
    }

    void aSilentDetectorFailsAfterThreeSends()
    {
        auto detector = addDetector();
        // With -1 the detector stays silent for every request 20 in this test, where a positive
        // number would cover just that many.
        detector->faults().silentReplies[20] = -1;
        fwup::test::MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        fwup::DetectorInfo info;
        QVERIFY(!identify(info));
        // Three sends with a wait of 250 ms after each make 750 ms. The upper limit is loose, to
        // allow for a busy machine.
        QVERIFY(clock.elapsed() >= 750);
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(detector->count(20, Mode::Get), 3);
        // Compares the whole list of warnings, so giving up has to be reported once and not per
        // send.
        QCOMPARE(capture.texts(QtWarningMsg), QStringList{"Command retry exceeded, giving up"});
    }

    void aTimerArmedBeforeIdentifyFiresDuringIt()
    {
        addDetector();
        bool identifying = false;
        bool firedDuringIdentify = false;
        // A zero timer fires when events are next processed. It copies the flag at that moment, so
        // the result is true only if identify() processes events while it waits; a plain blocking
        // wait would leave it false.
        QTimer::singleShot(0, [&] { firedDuringIdentify = identifying; });
        identifying = true;
        fwup::DetectorInfo info;
        QVERIFY(identify(info));
        identifying = false;
        QVERIFY(firedDuringIdentify);
    }

    void otherProductTypesAreNotLoggedInto()
    {
        auto detector = addDetector();
        // No generator answers 80, so the identification stops after the product type, before any
        // login command.
        detector->settings().applicationProductType = 80;
        fwup::test::MessageCapture capture;
        fwup::DetectorInfo info;
        QVERIFY(!identify(info));
        QCOMPARE(detector->commandIds(), QVector<quint16>{20});
        QVERIFY(capture.texts(QtDebugMsg).filter("No Password provided for product type").size() == 1);
    }

    void aFailedLoginEndsTheIdentification()
    {
        auto detector = addDetector();
        // Changes the password on the detector's side; the updater still sends the digest made
        // with its own, which the detector refuses.
        detector->settings().applicationPassword = QByteArray(16, 'x');
        fwup::test::MessageCapture capture;
        fwup::DetectorInfo info;
        QVERIFY(!identify(info));
        QVERIFY(capture.contains(QtDebugMsg, "Failed to log in."));
        // Command 75 follows the login in the normal sequence, so its absence shows that a refused
        // login ends the exchange.
        QCOMPARE(detector->count(75, Mode::Get), 0);
    }

    // One command from the start, one from the middle and the last one of the sequence, so a
    // doubled reply meets different states.
    void duplicateRepliesAreHandledOnce_data()
    {
        QTest::addColumn<quint16>("command");
        QTest::newRow("product type") << quint16(20);
        QTest::newRow("hardware version") << quint16(35);
        QTest::newRow("software version") << quint16(3);
    }

    void duplicateRepliesAreHandledOnce()
    {
        QFETCH(quint16, command);
        auto detector = addDetector();
        detector->faults().duplicateReplies[command] = 1;
        fwup::DetectorInfo info;
        QVERIFY(identify(info));
        QCOMPARE(info.detectorSoftwareVersion, (fwup::SoftwareVersion{1, 6, 2}));
        // A leftover reply must not make the machine step back and ask again.
        QCOMPARE(detector->count(command, Mode::Get), 1);
    }

    void aLateReplyAfterARetryIsTakenOnce()
    {
        auto detector = addDetector();
        // 300 ms is longer than the 250 ms wait, so the request is sent a second time before the
        // first reply arrives.
        detector->faults().replyDelayMs[35] = 300;
        fwup::DetectorInfo info;
        QVERIFY(identify(info));
        QCOMPARE(detector->count(35, Mode::Get), 2);
        // Command 56 comes next after 35. One send shows that the machine moved on once, although
        // 35 was asked twice.
        QCOMPARE(detector->count(56, Mode::Get), 1);
        QCOMPARE(info.mdHardwareVersion, quint8(3));
    }

    void noConnectionForTheLocation()
    {
        fwup::test::MessageCapture capture;
        fwup::DetectorInfo info;
        // No detector is added here, so the location matches none and identify() has to return
        // false without a reply to wait for.
        QVERIFY(!m_identifier->identify(QStringLiteral("NOWHERE::1"), info));
        QVERIFY(capture.contains(QtDebugMsg, "Unable to esablish a FENNOX connection using: \"NOWHERE::1\""));
    }
};

QTEST_GUILESS_MAIN(TestTorvikDetectorIdentifier)
#include "tst_torvik_detector_identifier.moc"
