/*
 * Plays a host against DetectorEmulator: framed bytes go in through receiveFromHost, replies come
 * out through takeOutput, and the tests compare both the replies and the emulator's own record of
 * packets, resets, login and image. The usual order is a ManualClock, a detector, configure, then
 * a Host that frames packets and decodes the answers. Logging in takes a session request first,
 * because the digest covers the nonce in its reply. Time passes only when a test adds to the
 * manual clock, and after a reset the tests open a new Host, since frame numbers start again.
 */
#include "keys/keyset.h"
#include "tests/support/development_keys.h"
#include "tests/support/emulator/detector_emulator.h"

#include "tests/emulator/host_packets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

using fwup::test::DetectorEmulator;
using fwup::test::DetectorMode;
using fwup::test::DeviceFrame;
using fwup::test::DeviceFrameCodec;
using fwup::test::FrameFormat;
using Mode = DetectorEmulator::Mode;

// QTest keeps table cells in QVariant, so addColumn and QFETCH need these enums registered as
// metatypes. The macro has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(fwup::test::FrameFormat)
Q_DECLARE_METATYPE(fwup::test::DetectorMode)

using host_packets::filePut;
using host_packets::filePutReply;
using host_packets::hex;

namespace {

QList<QByteArray> hexList(std::initializer_list<const char*> texts)
{
    QList<QByteArray> out;
    for (const char* t : texts)
        out.append(hex(t));
    return out;
}

// Sixteen bytes, so a session reply carries length byte 10 (hex) and then these bytes. The login
// digests written out in identificationExchange_data are computed over this nonce and the two
// passwords below; changing any of the three invalidates those frames.
const QByteArray kNonce = hex("000102030405060708090a0b0c0d0e0f");
// The two passwords must differ: commandsBeforeLoginAreRefused uses the bootloader's as the wrong
// one for the application.
const QByteArray kApplicationPassword = "application-pass";
const QByteArray kBootloaderPassword = "bootloader-pass!";

// A test clock that moves only when told to.
struct ManualClock
{
    // The start value is visible to tests: silentErrorLateAndDuplicateReplies expects a recorded
    // packet time of 1000.
    qint64 ms = 1000;
    // The returned function holds a pointer to this object, so the clock must outlive the detector
    // and stay where it is. Tests therefore declare the clock before the detector, which destroys
    // it after.
    DetectorEmulator::Clock clock() { return [this] { return ms; }; }
};

// The host's side of a conversation, framing packets with a 7E framer and reading replies back.
class Host
{
public:
    // Only a reference is kept, so the detector must outlive the Host. Several Hosts may follow
    // one another on the same detector, one for each connection.
    explicit Host(DetectorEmulator& detector) : m_detector(detector) {}

    // Sends one packet and returns the control packets that came back.
    QList<QByteArray> send(const QByteArray& packet)
    {
        // 0xFF is the frame command that carries plain control packets; encode supplies the frame
        // number itself.
        m_detector.receiveFromHost(m_framer->encode(0xFF, packet));
        return receive();
    }

    // Reads whatever is waiting without sending anything, for late or unsolicited packets. Taking
    // the output also changes the detector: once a reset acknowledgement has been taken, it leaves
    // the bus. Frame commands are dropped here, so tests that need them decode for themselves.
    QList<QByteArray> receive()
    {
        QList<QByteArray> packets;
        for (const DeviceFrame& f : m_reader->decode(m_detector.takeOutput()))
            packets.append(f.payload);
        return packets;
    }

    QByteArray sendOne(const QByteArray& packet)
    {
        const QList<QByteArray> replies = send(packet);
        // Silence and doubled replies both turn into this text, which matches no expected packet,
        // so the caller's comparison fails instead of first() being called on an empty list.
        return replies.size() == 1 ? replies.first() : QByteArray("wrong reply count");
    }

    // Opens a session, then answers its nonce with SHA-256(nonce || password). A failed check
    // returns from this helper alone and the calling test runs on, so callers that depend on the
    // login may also check isLoggedIn.
    void login(const QByteArray& password)
    {
        const QByteArray session = sendOne(hex("02005101"));
        QVERIFY(session.startsWith(hex("8200510101")));
        // The reply is 82 0051 01 01, then the nonce length at index 5 and the nonce from index 6.
        // With kNonce the length is 0x10, so bytes 6 to 21 are taken.
        const QByteArray nonce = session.mid(6, quint8(session[5]));
        const QByteArray digest = QCryptographicHash::hash(nonce + password, QCryptographicHash::Sha256);
        // Five header bytes, one length byte and 32 digest bytes make 38, the 0026 seen as length
        // in the hand-written login frames.
        QCOMPARE(sendOne(hex("4200500101") + char(32) + digest).toHex(), QByteArray("820050010100"));
    }

    // Lets a test read the count of checksum errors met while decoding replies.
    DeviceFrameCodec& reader() { return *m_reader; }

private:
    DetectorEmulator& m_detector;
    // One codec for each direction, kept for the life of the Host so that numbering and partly
    // read input carry over from one call to the next.
    std::unique_ptr<DeviceFrameCodec> m_framer = DeviceFrameCodec::create(FrameFormat::SevenE);
    std::unique_ptr<DeviceFrameCodec> m_reader = DeviceFrameCodec::create(FrameFormat::SevenE);
};

// Must run before the first session request: it replaces the key set's passwords and the random
// nonce with the constants above, which makes digests predictable. Tests of those defaults leave
// it out.
void configure(DetectorEmulator& detector, ManualClock& clock)
{
    detector.setClock(clock.clock());
    detector.settings().applicationPassword = kApplicationPassword;
    detector.settings().bootloaderPassword = kBootloaderPassword;
    detector.settings().fixedNonce = kNonce;
}

// Byte i is (i * 31 + 7) mod 256: 7, 38, 69 and so on, with index 9 wrapping from 286 to 30. As 31
// is odd, 256 bytes in a row are all different, and then the pattern repeats.
QByteArray testImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 31 + 7) & 0xFF);
    return image;
}

} // namespace

// Private slots are the tests, and a slot ending in _data fills the table for the slot of the same
// name. Each test builds its own detectors, so no state passes between tests and their order does
// not matter.
class TestDetectorEmulator : public QObject
{
    Q_OBJECT

private slots:
    // Hand-written host frames and the exact frames a detector answers with (CRCs and digests
    // worked out apart from this code).
    void identificationExchange_data()
    {
        // Entry i of device is the answer to entry i of host, so both lists in a row need the same
        // length.
        QTest::addColumn<DetectorMode>("mode");
        QTest::addColumn<FrameFormat>("format");
        QTest::addColumn<QList<QByteArray>>("host");
        QTest::addColumn<QList<QByteArray>>("device");

        // In 7e00b3ff0003020014 the parts are start byte 7e, frame number 00, check byte b3,
        // command ff, length 0003 and packet 020014. The answer repeats the frame number and has
        // 82 in place of 02.
        QTest::newRow("application, 7e")
            << DetectorMode::Application << FrameFormat::SevenE
            << hexList({"7e00b3ff0003020014", "7e0128ff0003020052", "7e02eaff000402005101",
                        "7e0311ff0026420050010120615449697609d38fe5631ad35936f5ed0e2ea1c79b42b025b1e2c418b46a4189",
                        "7e0429ff000302004b", "7e058eff0003020023", "7e0633ff0003020038", "7e078cff0003020011",
                        "7e08adff0003020003"})
            << hexList({"7e00b8ff0009820014004e00000000", "7e01f0ff0006820052010000",
                        "7e02a0ff0016820051010110000102030405060708090a0b0c0d0e0f", "7e0333ff0006820050010100",
                        "7e046fff000b82004b000020800000ffff", "7e05f6ff000482002302", "7e06cfff000782003812345678",
                        "7e0790ff00138200110123456789abcdeffedcba9876543210", "7e08deff00088200030100000001"});

        QTest::newRow("bootloader, 7e")
            << DetectorMode::Bootloader << FrameFormat::SevenE
            << hexList({"7e00b3ff0003020014", "7e0128ff0003020052", "7e02eaff000402005101",
                        "7e03e2ff0026420050010120a71ec96ee76266d72717fa733c496ddf6523ffb87c61360687148ed5e9325956",
                        "7e048eff0003020023", "7e0533ff0003020038", "7e068cff0003020011", "7e07d6ff000502004e2af8"})
            << hexList({"7e0075ff0009820014004f00000000", "7e01f0ff0006820052010000",
                        "7e02a0ff0016820051010110000102030405060708090a0b0c0d0e0f", "7e0333ff0006820050010100",
                        "7e04f6ff000482002302", "7e05cfff000782003812345678",
                        "7e0690ff00138200110123456789abcdeffedcba9876543210", "7e0711ff000b82004e2af8000000000000"});

        // Same packets as the row above in the other framing: 1002 opens a frame, two check bytes
        // and 1003 close it. A 10 inside is doubled, as in the session reply, where nonce length
        // 10 appears as 1010. The length field counts bytes before doubling: 0016 is 22, six
        // header bytes plus the nonce.
        QTest::newRow("bootloader, dle16")
            << DetectorMode::Bootloader << FrameFormat::Dle16
            << hexList({"100200ff0003020014c2881003", "100201ff0003020052ea8a1003", "100202ff000402005101f4c21003",
                        "100203ff0026420050010120a71ec96ee76266d72717fa733c496ddf6523ffb87c61360687148ed5e93259567fb21003",
                        "100204ff0003020023843c1003", "100205ff000302003827661003", "100206ff0003020011922d1003",
                        "100207ff000502004e2af8f3621003"})
            << hexList({"100200ff0009820014004f000000004a6f1003", "100201ff000682005201000009141003",
                        "100202ff001682005101011010000102030405060708090a0b0c0d0e0fbd371003",
                        "100203ff0006820050010100d74d1003", "100204ff00048200230277a21003",
                        "100205ff0007820038123456785f10101003",
                        "100206ff00138200110123456789abcdeffedcba9876543210105ef31003",
                        "100207ff000b82004e2af80000000000009b3f1003"});
    }

    void identificationExchange()
    {
        QFETCH(DetectorMode, mode);
        QFETCH(FrameFormat, format);
        QFETCH(QList<QByteArray>, host);
        QFETCH(QList<QByteArray>, device);
        ManualClock clock;
        DetectorEmulator detector(mode);
        configure(detector, clock);
        detector.settings().frameFormat = format;
        detector.settings().userVerificationCode = 0x12345678;

        for (int i = 0; i < host.size(); ++i) {
            // Raw frames go in without a Host, so framing, numbering and check bytes are compared
            // too. The output is emptied after each frame to keep reply i apart from the next one.
            detector.receiveFromHost(host[i]);
            QCOMPARE(detector.takeOutput().toHex(), device[i].toHex());
        }
        QVERIFY(detector.isLoggedIn());
        QCOMPARE(detector.packets().size(), host.size());
        QCOMPARE(detector.commandIds().first(), quint16(20));
        // No checksum errors means the detector accepted the check bytes of the hand-written
        // frames as well.
        QCOMPARE(detector.codec().checksumErrors(), 0);
    }

    void defaultPasswordsAreTheKeySetsDevicePasswords()
    {
        // The expected passwords come from the development keys, so the comparison means nothing
        // with another set.
        if (!fwup::keyset::isDevelopment())
            QSKIP("built with another key set");
        // configure is left out on purpose, as it would overwrite the defaults under test. The
        // nonce is random here, which Host::login copes with because it reads the nonce from the
        // reply.
        DetectorEmulator application;
        QCOMPARE(application.settings().applicationPassword, fwup::test::developmentPassword(78));
        QCOMPARE(application.settings().bootloaderPassword, fwup::test::developmentPassword(79));
        QVERIFY(DetectorEmulator::keySetPassword(80).isEmpty());
        Host host(application);
        host.login(fwup::test::developmentPassword(78));
        QVERIFY(application.isLoggedIn());
        DetectorEmulator bootloader(DetectorMode::Bootloader);
        Host boot(bootloader);
        boot.login(fwup::test::developmentPassword(79));
        QVERIFY(bootloader.isLoggedIn());
    }

    void commandsBeforeLoginAreRefused()
    {
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        Host host(detector);
        // ERR: error code, request mode GET, four detail bytes.
        QCOMPARE(host.sendOne(hex("020023")).toHex(), QByteArray("c20023040000000000"));
        // Command 0x52 is answered even before login. Its fifth byte is 00 here and 02 once logged
        // in, as checked further down.
        QCOMPARE(host.sendOne(hex("020052")).toHex(), QByteArray("820052010000"));
        host.sendOne(hex("02005101"));
        // Right nonce, wrong mode's password: the refusal can only come from the password. The
        // session request just before is needed so that there is a nonce to answer.
        const QByteArray wrongDigest = QCryptographicHash::hash(kNonce + kBootloaderPassword, QCryptographicHash::Sha256);
        QCOMPARE(host.sendOne(hex("4200500101") + char(32) + wrongDigest).left(5).toHex(), QByteArray("c200500501"));
        QVERIFY(!detector.isLoggedIn());
        host.login(kApplicationPassword);
        QVERIFY(detector.isLoggedIn());
        QCOMPARE(host.sendOne(hex("020052")).toHex(), QByteArray("820052010200"));
        QCOMPARE(host.sendOne(hex("020023")).toHex(), QByteArray("82002302"));
        // Commands of the other mode and unknown ones.
        QCOMPARE(host.sendOne(hex("02004E2AF8")).left(4).toHex(), QByteArray("c2004e01"));
        QCOMPARE(host.sendOne(hex("0200FF")).left(4).toHex(), QByteArray("c200ff01"));
        // Command 0x14 is answered when read, so setting it gets error code 02 for the request
        // mode, not the 01 of a command that is unavailable.
        QCOMPARE(host.sendOne(hex("420014")).left(4).toHex(), QByteArray("c2001402"));
    }

    void loginFaults_data()
    {
        // The fourth byte of these three replies is normally 01. Each row has one fault put
        // another value there, 02, 03 or 09.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("expectedPrefix");
        QTest::newRow("status hash") << "status" << hex("82005202");
        QTest::newRow("session hash") << "session" << hex("82005103");
        QTest::newRow("login user") << "user" << hex("82005009");
    }

    void loginFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, expectedPrefix);
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        // An empty optional leaves the reply as it is, so exactly one fault is active in a row.
        detector.faults().statusHashAlgorithm = fault == "status" ? std::optional<quint8>(2) : std::nullopt;
        detector.faults().sessionHashAlgorithm = fault == "session" ? std::optional<quint8>(3) : std::nullopt;
        detector.faults().loginReplyUser = fault == "user" ? std::optional<quint8>(9) : std::nullopt;
        Host host(detector);
        QList<QByteArray> replies = host.send(hex("020052"));
        // The login is written out because Host::login would stop at its own checks on the altered
        // replies. The digest uses kNonce directly, so it does not depend on the session reply
        // being normal.
        const QByteArray session = host.sendOne(hex("02005101"));
        replies += session;
        const QByteArray digest = QCryptographicHash::hash(kNonce + kApplicationPassword, QCryptographicHash::Sha256);
        replies += host.sendOne(hex("4200500101") + char(32) + digest);
        bool found = false;
        for (const QByteArray& r : replies)
            found = found || r.startsWith(expectedPrefix);
        QVERIFY2(found, qPrintable(fault));
    }

    void randomNonceChangesPerSession()
    {
        // Without configure there is no fixed nonce; with one, both sessions would be alike.
        DetectorEmulator detector;
        detector.settings().applicationPassword = kApplicationPassword;
        Host host(detector);
        const QByteArray first = host.sendOne(hex("02005101"));
        const QByteArray second = host.sendOne(hex("02005101"));
        QCOMPARE(first.size(), 6 + 16);
        QVERIFY(first != second);
        // Only the nonce of the latest session is accepted.
        const QByteArray stale = QCryptographicHash::hash(first.mid(6) + kApplicationPassword, QCryptographicHash::Sha256);
        QVERIFY(host.sendOne(hex("4200500101") + char(32) + stale).startsWith(hex("c20050")));
        // The refused attempt does not lock the detector: login opens a third session and gets in.
        host.login(kApplicationPassword);
    }

    // The whole installation road, driven by hand: reset into the bootloader, transfer, reset back.
    void installationRoad()
    {
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        detector.settings().reenumerationDelayMs = 300;
        // 2500 bytes make two full chunks of 1024 and a last one of 452, so a short final chunk is
        // covered.
        const QByteArray image = testImage(2500);
        // Tells the emulator which bytes count as a good image and which version and build to
        // report after installing it. It has to be set before the reset that ends the transfer.
        detector.acceptImage(image, {1, 7, 0}, 42);
        Host host(detector);
        host.login(kApplicationPassword);

        QCOMPARE(host.sendOne(hex("420013")).toHex(), QByteArray("820013"));
        QVERIFY(!detector.isPresent()); // left once the acknowledgement was taken
        // Checks both sides of the 300 ms delay: still away after 299, back after one more.
        clock.ms += 299;
        QVERIFY(!detector.isPresent());
        clock.ms += 1;
        QVERIFY(detector.isPresent());
        QCOMPARE(detector.mode(), DetectorMode::Bootloader);
        QCOMPARE(detector.currentProductId(), quint16(0x10F1));
        // Attachments are counted from 1, so the first return is number 2.
        QCOMPARE(detector.attachment(), 2);
        QVERIFY(!detector.isLoggedIn());

        Host boot(detector); // a new connection: fresh frame numbers on both sides
        QCOMPARE(boot.sendOne(hex("020014")).toHex(), QByteArray("820014004f00000000"));
        boot.login(kBootloaderPassword);
        // Reading file 2AF8 (11000) returns the offset to send next, 0 as nothing is stored yet.
        // Each put then answers its offset plus its length, ending with 2048 + 452 = 2500, the
        // image size.
        QCOMPARE(boot.sendOne(hex("02004E2AF8")), filePutReply(0));
        QCOMPARE(boot.sendOne(filePut(0, image.mid(0, 1024))), filePutReply(1024));
        QCOMPARE(boot.sendOne(filePut(1024, image.mid(1024, 1024))), filePutReply(2048));
        QCOMPARE(boot.sendOne(filePut(2048, image.mid(2048))), filePutReply(2500));
        QVERIFY(detector.imageIsWhole());
        QCOMPARE(detector.image(), image);

        QCOMPARE(boot.sendOne(hex("420005")).toHex(), QByteArray("820005"));
        QVERIFY(!detector.isPresent());
        clock.ms += 300;
        QVERIFY(detector.isPresent());
        QCOMPARE(detector.mode(), DetectorMode::Application);
        Host application(detector);
        application.login(kApplicationPassword);
        // Version 01 07 00 followed by build 42 as 002a, the values given to acceptImage.
        QCOMPARE(application.sendOne(hex("020003")).toHex(), QByteArray("8200030107000" "02a"));

        // The record of packets spans both resets. Packets other than file puts give a negative
        // offset, and 0 is a real one, hence the comparison with >= 0.
        QVector<qint64> offsets;
        for (const auto& p : detector.packets()) {
            if (p.filePutOffset() >= 0)
                offsets.append(p.filePutOffset());
        }
        QCOMPARE(offsets, (QVector<qint64>{0, 1024, 2048}));
        QCOMPARE(detector.resetCount(), 2);
    }

    void imageThatIsNotWholeOrNotRightKeepsTheBootloader_data()
    {
        // skipAt 0 means no chunk is skipped. The last row leaves the bootloader like a good
        // update but still reports the old version.
        QTest::addColumn<int>("skipAt");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("keepOld");
        QTest::addColumn<DetectorMode>("expectedMode");
        QTest::addColumn<QString>("expectedVersion");
        QTest::newRow("whole") << 0 << false << false << DetectorMode::Application << QString("2.0.1");
        QTest::newRow("gap") << 1 << false << false << DetectorMode::Bootloader << QString("0.9.0");
        QTest::newRow("other bytes") << 0 << true << false << DetectorMode::Bootloader << QString("0.9.0");
        QTest::newRow("old version") << 0 << false << true << DetectorMode::Application << QString("1.0.0");
    }

    void imageThatIsNotWholeOrNotRightKeepsTheBootloader()
    {
        QFETCH(int, skipAt);
        QFETCH(bool, corrupt);
        QFETCH(bool, keepOld);
        QFETCH(DetectorMode, expectedMode);
        QFETCH(QString, expectedVersion);
        ManualClock clock;
        DetectorEmulator detector(DetectorMode::Bootloader);
        configure(detector, clock);
        const QByteArray image = testImage(3000);
        detector.acceptImage(image, {2, 0, 1});
        detector.faults().keepOldVersionAfterUpdate = keepOld;
        if (skipAt)
            detector.faults().skipChunkAtSet = {skipAt};
        // Works on a copy, so the detector keeps the original to compare with. Inverting the last
        // of 3000 bytes leaves the length right and only the content wrong.
        QByteArray sent = image;
        if (corrupt)
            sent[2999] = char(~sent[2999]);
        Host host(detector);
        host.login(kBootloaderPassword);
        // Follow the offsets the detector asks for, as the host's updater does.
        QByteArray reply = host.sendOne(hex("02004E2AF8"));
        // Three puts are enough for 3000 bytes; the limit of ten keeps a detector that repeats one
        // offset from hanging the test.
        for (int guard = 0; guard < 10; ++guard) {
            // Bytes 5 to 8 hold the offset, highest byte first: 00 00 04 00 is 1024. The quint8
            // casts stop bytes from 0x80 up being sign-extended where char is signed.
            const quint32 next = quint32(quint8(reply[5]) << 24 | quint8(reply[6]) << 16 | quint8(reply[7]) << 8 | quint8(reply[8]));
            if (next >= quint32(sent.size()))
                break;
            reply = host.sendOne(filePut(next, sent.mid(int(next), 1024)));
        }
        // Whole means that no part is missing, not that the content is right: the row with other
        // bytes expects true here and is turned down only at the reset.
        QCOMPARE(detector.imageIsWhole(), skipAt == 0);
        QCOMPARE(host.sendOne(hex("420005")).toHex(), QByteArray("820005"));
        // No re-enumeration delay is set and the clock stands still, so the detector must be back
        // at once.
        QVERIFY(detector.isPresent());
        QCOMPARE(detector.mode(), expectedMode);
        QCOMPARE(fwup::formatSoftwareVersion(detector.currentVersion()), expectedVersion);
        if (expectedMode == DetectorMode::Bootloader)
            QVERIFY(detector.image().isEmpty());
    }

    void filePutOffsetKnobs()
    {
        ManualClock clock;
        DetectorEmulator detector(DetectorMode::Bootloader);
        configure(detector, clock);
        detector.faults().firstFilePutGetOffset = 4096;
        // Puts are counted from 1: the second one is answered with its own offset again, and the
        // same chunk sent once more then moves on to 2048.
        detector.faults().repeatChunkAtSet = {2};
        Host host(detector);
        host.login(kBootloaderPassword);
        QCOMPARE(host.sendOne(hex("02004E2AF8")), filePutReply(4096));
        QCOMPARE(host.sendOne(hex("02004E2AF8")), filePutReply(4096)); // the partial image is still held
        // A put at 0 is accepted although 4096 was asked for, and the answer follows the put: 0 +
        // 1024.
        QCOMPARE(host.sendOne(filePut(0, QByteArray(1024, 'a'))), filePutReply(1024));
        QCOMPARE(host.sendOne(filePut(1024, QByteArray(1024, 'b'))), filePutReply(1024));
        QCOMPARE(host.sendOne(filePut(1024, QByteArray(1024, 'b'))), filePutReply(2048));
        // Other files, short bodies and offsets beyond the largest image are refused.
        QCOMPARE(host.sendOne(hex("02004E2AF9")).left(4).toHex(), QByteArray("c2004e06"));
        // The body announces 0004 bytes but brings two. The answer holds error code 03, request
        // mode 01 for SET, four detail bytes and the file number.
        QCOMPARE(host.sendOne(hex("42004E2AF8000000000004AABB")).toHex(), QByteArray("c2004e030100000000" "2af8"));
        QCOMPARE(host.sendOne(filePut(0xFFFFFF00u, "xy")).left(4).toHex(), QByteArray("c2004e07"));
    }

    void silentErrorLateAndDuplicateReplies()
    {
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        // Keys are command ids in decimal: 20, 82, 35 and 56 are 0x14, 0x52, 0x23 and 0x38 in the
        // packets below. Values count the replies affected, except replyDelayMs, which holds
        // milliseconds.
        detector.faults().silentReplies[20] = 2;
        detector.faults().errorReplies[82] = 1;
        detector.faults().replyDelayMs[35] = 400;
        detector.faults().duplicateReplies[56] = 1;
        Host host(detector);
        QVERIFY(host.send(hex("020014")).isEmpty());
        QVERIFY(host.send(hex("020014")).isEmpty());
        QCOMPARE(host.sendOne(hex("020014")).left(5).toHex(), QByteArray("820014004e"));
        QCOMPARE(host.sendOne(hex("020052")).toHex(), QByteArray("c200520e0000000000"));
        host.login(kApplicationPassword);
        QVERIFY(host.send(hex("020023")).isEmpty());
        // 399 ms and then one more test the exact edge of the 400 ms delay; receive collects the
        // reply without a new request.
        clock.ms += 399;
        QVERIFY(host.receive().isEmpty());
        clock.ms += 1;
        QCOMPARE(host.receive(), hexList({"82002302"}));
        QCOMPARE(host.send(hex("020038")).size(), 2);
        QCOMPARE(host.send(hex("020038")).size(), 1);

        // Unanswered requests are recorded too, so all three count. The third has time 1000
        // because the clock had not moved yet.
        QCOMPARE(detector.count(20, Mode::Get), 3);
        QVERIFY(!detector.packets()[0].answered);
        QVERIFY(detector.packets()[2].answered);
        QCOMPARE(detector.packets()[2].timeMs, qint64(1000));
    }

    void noiseAndBadChecksumsBetweenFrames()
    {
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        detector.faults().garbageBeforeReply = hex("7E00");
        detector.faults().garbageBeforeReply = hex("00AA55");
        // Both knobs are used up by one reply. The reader has to step over the noise and the
        // spoiled frame and still deliver the real answer, hence one packet and one checksum
        // error.
        detector.faults().garbageReplies = 1;
        detector.faults().badChecksumFramesBeforeReply = 1;
        Host host(detector);
        QCOMPARE(host.send(hex("020014")).size(), 1);
        QCOMPARE(host.reader().checksumErrors(), 1);
        // Now the answer itself is spoiled, so nothing is decoded. The error count runs on from 1
        // to 2, and the next request is answered normally.
        detector.faults().badChecksumReplies = 1;
        QVERIFY(host.send(hex("020014")).isEmpty());
        QCOMPARE(host.reader().checksumErrors(), 2);
        QCOMPARE(host.send(hex("020014")).size(), 1);
    }

    void resetsAndComebacks()
    {
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        detector.faults().resetWithoutAcknowledge = true;
        detector.faults().serialNumberAfterReset = QByteArray(16, '\x77');
        detector.faults().featureWordsAfterReset = std::make_pair(quint32(0x40), quint32(0x40));
        detector.settings().reenumerationDelayMs = 50;
        Host host(detector);
        host.login(kApplicationPassword);
        // The detector goes without a reply, so it is absent straight after the request instead of
        // waiting for its output to be taken.
        QVERIFY(host.send(hex("420013")).isEmpty());
        QVERIFY(!detector.isPresent());
        clock.ms += 50;
        QVERIFY(detector.isPresent());
        QCOMPARE(detector.mode(), DetectorMode::Bootloader);
        QCOMPARE(detector.settings().serialNumber, QByteArray(16, '\x77'));

        // An acknowledgement that nobody reads: the detector leaves after the leave time-out.
        detector.faults().resetWithoutAcknowledge = false;
        Host boot(detector);
        boot.login(kBootloaderPassword);
        // Bypasses Host because send would read the acknowledgement, and that would let the
        // detector leave immediately.
        detector.receiveFromHost(DeviceFrameCodec::create(FrameFormat::SevenE)->frame(9, 0xFF, hex("420005")));
        // Two separate spans of 50 ms follow: the leave time-out, crossed here by 49 + 1, and then
        // the re-enumeration delay set above.
        clock.ms += 49;
        QVERIFY(detector.isPresent());
        detector.receiveFromHost(DeviceFrameCodec::create(FrameFormat::SevenE)->frame(10, 0xFF, hex("020014")));
        QVERIFY(!detector.packets().last().answered); // restarting: heard but not answered
        clock.ms += 1;
        QVERIFY(!detector.isPresent());
        clock.ms += 50;
        QVERIFY(detector.isPresent());
        QCOMPARE(detector.mode(), DetectorMode::Bootloader); // no image: stays in the bootloader
        QCOMPARE(detector.attachment(), 3);
        // Both the unacknowledged reset and the one with an unread acknowledgement are counted.
        QCOMPARE(detector.resetCount(), 2);
    }

    // Noise and well-framed nonsense never upset the detector: it still answers afterwards.
    void survivesArbitraryInput_data()
    {
        QTest::addColumn<FrameFormat>("format");
        QTest::newRow("7e") << FrameFormat::SevenE;
        QTest::newRow("dle16") << FrameFormat::Dle16;
    }

    void survivesArbitraryInput()
    {
        QFETCH(FrameFormat, format);
        ManualClock clock;
        DetectorEmulator detector(DetectorMode::Bootloader);
        configure(detector, clock);
        detector.settings().frameFormat = format;
        auto framer = DeviceFrameCodec::create(format);
        // The fixed seed makes each run feed the same bytes, so a failure can be repeated.
        QRandomGenerator random(20261221);
        static const quint16 ids[] = {3, 5, 17, 19, 20, 35, 56, 75, 78, 80, 81, 82, 83, 999};
        int loggedInRounds = 0;
        for (int round = 0; round < 2000; ++round) {
            if (round % 50 == 0) {
                // Log in now and then, so that file puts and resets are acted on too.
                detector.receiveFromHost(framer->encode(0xFF, hex("02005101")));
                // Both passwords are tried, so the login does not depend on the mode the detector
                // is in. The fixed nonce allows the digests to be computed without reading the
                // session reply.
                detector.receiveFromHost(framer->encode(0xFF, host_packets::login(kNonce, kBootloaderPassword)));
                detector.receiveFromHost(framer->encode(0xFF, host_packets::login(kNonce, kApplicationPassword)));
            }
            loggedInRounds += detector.isLoggedIn() ? 1 : 0;
            // Lengths run from 0 to 39, so empty input is covered too.
            QByteArray bytes(int(random.bounded(40)), '\0');
            for (char& c : bytes)
                c = char(random.bounded(256));
            // A 0x7E in raw noise opens a frame of whatever length follows, and the 7E format
            // cannot find its way back before that many bytes: raw noise here holds no 0x7E.
            if (format == FrameFormat::SevenE)
                bytes.replace('\x7e', '\x7f');
            if (round % 2 == 0) {
                // A packet of a known command with a random mode and a random (often short) body.
                QByteArray packet;
                // The top two bits choose the request mode: 0 to 3 give 02, 42, 82 and C2, that is
                // GET, SET, INF and ERR. About one packet in eight has 5 instead of 2 in the low
                // bits.
                packet.append(char((random.bounded(4) << 6) | (random.bounded(8) == 0 ? 5 : 2)));
                const quint16 id = ids[random.bounded(int(sizeof ids / sizeof ids[0]))];
                packet.append(char(id >> 8));
                packet.append(char(id & 0xFF));
                bytes = framer->encode(0xFF, packet + bytes);
            }
            detector.receiveFromHost(bytes);
            // The replies are thrown away, but they must be taken: a detector with an acknowledged
            // reset waits for that before it leaves. The clock step below lets time-outs run off.
            detector.takeOutput();
            clock.ms += 20;
        }
        // These two checks prove that the noise reached a logged-in detector and caused resets;
        // without them the test would pass even if every login failed.
        QVERIFY(loggedInRounds > 100);
        QVERIFY(detector.resetCount() > 0);
        // Whatever state the noise left, a fresh start answers the product type.
        detector.powerCycle();
        // A new codec and frame number 0 match the new connection. The eight zero bytes in front
        // must be skipped as noise.
        detector.receiveFromHost(QByteArray(8, '\0') + DeviceFrameCodec::create(format)->frame(0, 0xFF, hex("020014")));
        const QVector<DeviceFrame> replies = DeviceFrameCodec::create(format)->decode(detector.takeOutput());
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies[0].payload.toHex(), QByteArray("820014004f00000000"));
    }

    void unsolicitedPacketsAndTunnels()
    {
        ManualClock clock;
        DetectorEmulator detector;
        configure(detector, clock);
        // Queued before any Host exists; the packet stays in the output until receive takes it.
        detector.sendPacket(hex("8200530100"));
        Host host(detector);
        QCOMPARE(host.receive(), hexList({"8200530100"}));

        // Set-up records are heard, not answered; a tunnelled packet is answered in its tunnel.
        auto framer = DeviceFrameCodec::create(FrameFormat::SevenE);
        // Two frames arrive in a single call, and both must be recorded.
        detector.receiveFromHost(framer->encode(0xF5, hex("4203A2")) + framer->encode(0xF5, hex("440305")));
        QVERIFY(detector.takeOutput().isEmpty());
        detector.receiveFromHost(framer->encode(0xF4, hex("13FF020014")));
        const QVector<DeviceFrame> replies = DeviceFrameCodec::create(FrameFormat::SevenE)->decode(detector.takeOutput());
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies[0].command, quint8(0xF4));
        // The tunnel header 13 FF comes back as 03 ff, with port 3 in the low digit, followed by
        // the same answer that a direct request would get.
        QCOMPARE(replies[0].payload.toHex(), QByteArray("03ff820014004e00000000"));

        // Only received packets are recorded, so the one sent by the detector is not among the
        // three. The set-up records are not control packets and add nothing to commandIds.
        QCOMPARE(detector.packets().size(), 3);
        QVERIFY(!detector.packets()[0].isControl());
        QCOMPARE(detector.packets()[0].frameCommand, quint8(0xF5));
        QCOMPARE(detector.packets()[2].tunnelPort, 3);
        QVERIFY(detector.packets()[2].is(20, Mode::Get));
        QCOMPARE(detector.commandIds(), QVector<quint16>{20});
    }

};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDetectorEmulator)
#include "tst_detector_emulator.moc"
