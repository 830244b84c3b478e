/*
 * Checks the control commands on the wire in both directions: a filled-in command must serialise
 * to an exact hex string, and a hex packet must come out of a ControlCentre with the expected
 * fields. A packet is one byte with the mode in its top two bits and the set in the low six, a
 * big-endian 16-bit id, and a body whose layout depends on the mode. Encoding goes straight
 * through serialiseCommand, decoding through a handler registered for the command type. A body too
 * short for its mode shows up as a handler that is not called, except for ERR, which is delivered
 * with whatever arrived.
 */
#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"

#include <QtTest>

#include <memory>

using bvsw::fennox::ControlCentre;
using namespace bvsw::fennox::control;

namespace {

// A refusal to serialise gives the text "unwritable", which has non-hex letters and so cannot
// equal an expected packet.
template <typename T>
QByteArray packetOf(const T& command)
{
    std::vector<quint8> packet;
    if (!serialiseCommand(command, packet))
        return QByteArray("unwritable");
    return QByteArray(reinterpret_cast<const char*>(packet.data()), int(packet.size())).toHex();
}

// The command the handler of T receives for a packet, or null when it receives none.
template <typename T>
std::unique_ptr<T> received(const QByteArray& hex)
{
    // A fresh centre for each call keeps one decode apart from the next. No listener is set, so a
    // null result does not tell why the packet was dropped.
    ControlCentre centre;
    std::unique_ptr<T> result;
    // The handler moves the command into a local captured by reference, which relies on dispatch
    // calling it before returning.
    centre.setHandler<T>([&](std::unique_ptr<T>&& command) { result = std::move(command); });
    const QByteArray packet = QByteArray::fromHex(hex);
    centre.dispatch(reinterpret_cast<const quint8*>(packet.constData()), quint32(packet.size()));
    return result;
}

// Gives a plain std::vector, the type to which the callers cast a command's data field, so that
// QCOMPARE gets two operands of one type.
std::vector<quint8> bytes(const char* hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return std::vector<quint8>(raw.begin(), raw.end());
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void requestsAsSent()
    {
        // 0x02 is GET (0) in the top two bits with set 2 below, and 0x42 is SET (1) with the same
        // set. Default-constructed, the two reset commands are SET and the others here are GET.
        QCOMPARE(packetOf(SoftwareVersionCommand()), QByteArray("020003"));
        QCOMPARE(packetOf(SoftwareResetCommand()), QByteArray("420005"));
        QCOMPARE(packetOf(SerialNumberCommand()), QByteArray("020011"));
        QCOMPARE(packetOf(SoftwareResetToBootloaderCommand()), QByteArray("420013"));
        QCOMPARE(packetOf(ProductTypeCommand()), QByteArray("020014"));
        QCOMPARE(packetOf(HardwareVersionCommand()), QByteArray("020023"));
        QCOMPARE(packetOf(UserVerificationCodeCommand()), QByteArray("020038"));
        QCOMPARE(packetOf(FeatureUnlocksCommand()), QByteArray("02004b"));
        QCOMPARE(packetOf(UserLoginStatusCommand()), QByteArray("020052"));

        // The GET body holds only the file id: 11000 is 0x2AF8, sent high byte first.
        FilePutLpdCommand fileGet(Mode::GET);
        fileGet.fileId = 11000;
        QCOMPARE(packetOf(fileGet), QByteArray("02004e2af8"));

        // The SET body goes on with a four-byte offset and a two-byte length in front of the data:
        // 2af8, 00000400, 0002, aabb.
        FilePutLpdCommand fileSet(Mode::SET);
        fileSet.fileId = 11000;
        fileSet.offset = 0x400;
        fileSet.data = {0xAA, 0xBB};
        QCOMPARE(packetOf(fileSet), QByteArray("42004e2af8000004000002aabb"));

        UserLoginSessionCommand session(Mode::GET);
        session.hashAlgorithm = 1;
        QCOMPARE(packetOf(session), QByteArray("02005101"));

        UserLoginCommand login(Mode::SET);
        login.user = 3;
        login.hashAlgorithm = 1;
        login.data.assign(32, 0x5A);
        // The length field of the login data is a single byte, 0x20 for 32 bytes. 'Z' is 0x5A, the
        // fill value used above.
        QCOMPARE(packetOf(login), QByteArray("420050030120") + QByteArray(32, 'Z').toHex());

        UserLogoutCommand logout(Mode::SET);
        logout.user = 3;
        logout.second = 9;  // not part of the SET body
        QCOMPARE(packetOf(logout), QByteArray("42005303"));
    }

    void repliesAsSent()
    {
        SoftwareVersionCommand version(Mode::INF);
        version.major = 1;
        version.minor = 2;
        version.patch = 3;
        version.build = 7;
        // The three version parts take one byte each, the build number two: 01 02 03 0007.
        QCOMPARE(packetOf(version), QByteArray("8200030102030007"));

        SerialNumberCommand serial(Mode::INF);
        for (int i = 0; i < 16; ++i)
            serial.serialNumber[i] = quint8(0xF0 + i);
        QCOMPARE(packetOf(serial), QByteArray("820011f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"));

        ProductTypeCommand product(Mode::INF);
        product.productType = 79;
        product.second = 1;
        product.third = 0x0203;
        // Three 16-bit fields, so six body bytes: 004f, 0001, 0203.
        QCOMPARE(packetOf(product), QByteArray("820014004f00010203"));

        HardwareVersionCommand hardware(Mode::INF);
        hardware.hardwareVersion = 5;
        QCOMPARE(packetOf(hardware), QByteArray("82002305"));

        UserVerificationCodeCommand code(Mode::INF);
        code.code = 0x01020304;
        QCOMPARE(packetOf(code), QByteArray("82003801020304"));

        FeatureUnlocksCommand features(Mode::INF);
        features.first = 1;
        features.second = 0x80000000;
        QCOMPARE(packetOf(features), QByteArray("82004b0000000180000000"));

        UserLoginSessionCommand session(Mode::INF);
        session.hashAlgorithm = 1;
        session.user = 3;
        session.nonce = {0xDE, 0xAD};
        // The nonce follows its own one-byte length, here 02.
        QCOMPARE(packetOf(session), QByteArray("820051010302dead"));

        UserLoginStatusCommand status(Mode::INF);
        status.hashAlgorithm = 1;
        status.flags = 2;
        QCOMPARE(packetOf(status), QByteArray("820052010200"));

        // In an INF the second field is written, giving 0309 where the SET body was 03 alone.
        UserLogoutCommand logout(Mode::INF);
        logout.user = 3;
        logout.second = 9;
        QCOMPARE(packetOf(logout), QByteArray("8200530309"));

        // An ERR body starts with the error code (07), the mode of the failed request (00 for GET)
        // and four detail bytes, zero here because they are not set. The body belonging to that
        // request mode follows, which for GET is just the file id.
        FilePutLpdCommand error(Mode::ERR);
        error.errorCode = 7;
        error.requestMode = Mode::GET;
        error.fileId = 11000;
        QCOMPARE(packetOf(error), QByteArray("c2004e0700000000002af8"));
    }

    // Besides the decoded values, several types are fed a packet that ends too early. It must
    // yield null, so that a handler does not get an INF with fields that were not on the wire.
    void decodedReplies()
    {
        auto version = received<SoftwareVersionCommand>("8200030102030007");
        QVERIFY(version);
        QCOMPARE(version->mode, Mode::INF);
        QCOMPARE(QString("%1.%2.%3 %4").arg(version->major).arg(version->minor).arg(version->patch).arg(version->build), QString("1.2.3 7"));
        // Ends after the first byte of the two-byte build number.
        QVERIFY(!received<SoftwareVersionCommand>("82000301020300"));

        auto serial = received<SerialNumberCommand>("820011f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        QVERIFY(serial);
        QCOMPARE(int(serial->serialNumber[0]), 0xF0);
        QCOMPARE(int(serial->serialNumber[15]), 0xFF);
        QVERIFY(!received<SerialNumberCommand>("820011f0f1f2f3f4f5f6f7f8f9fafbfcfdfe"));

        auto product = received<ProductTypeCommand>("820014004f00000000");
        QVERIFY(product);
        QCOMPARE(int(product->productType), 79);

        auto hardware = received<HardwareVersionCommand>("82002305");
        QVERIFY(hardware);
        QCOMPARE(int(hardware->hardwareVersion), 5);
        QVERIFY(!received<HardwareVersionCommand>("820023"));

        auto code = received<UserVerificationCodeCommand>("820038a1b2c3d4");
        QVERIFY(code);
        QCOMPARE(code->code, 0xA1B2C3D4u);

        auto features = received<FeatureUnlocksCommand>("82004b0000000180000000");
        QVERIFY(features);
        QCOMPARE(features->first, 1u);
        QCOMPARE(features->second, 0x80000000u);
        QVERIFY(!received<FeatureUnlocksCommand>("82004b00000001800000"));

        auto filePut = received<FilePutLpdCommand>("82004e2af8000008000002aabb");
        QVERIFY(filePut);
        QCOMPARE(int(filePut->fileId), 11000);
        QCOMPARE(filePut->offset, 0x800u);
        QCOMPARE(static_cast<const std::vector<quint8>&>(filePut->data), bytes("aabb"));
        QVERIFY(!received<FilePutLpdCommand>("82004e2af8000008000004aabbcc"));  // says 4, carries 3

        auto login = received<UserLoginCommand>("8200500301021122");
        QVERIFY(login);
        QCOMPARE(int(login->user), 3);
        QCOMPARE(int(login->hashAlgorithm), 1);
        QCOMPARE(static_cast<const std::vector<quint8>&>(login->data), bytes("1122"));

        auto session = received<UserLoginSessionCommand>("820051010304deadbeef");
        QVERIFY(session);
        QCOMPARE(int(session->hashAlgorithm), 1);
        QCOMPARE(int(session->user), 3);
        QCOMPARE(static_cast<const std::vector<quint8>&>(session->nonce), bytes("deadbeef"));
        // Ends before the length byte of the nonce; a missing length is not taken for an empty
        // nonce.
        QVERIFY(!received<UserLoginSessionCommand>("8200510103"));

        auto status = received<UserLoginStatusCommand>("820052010200");
        QVERIFY(status);
        QCOMPARE(int(status->hashAlgorithm), 1);
        QVERIFY(status->flags & UserLoginStatusCommand::FLAG_OPERATOR_LOGGED_IN);

        auto logout = received<UserLogoutCommand>("8200530309");
        QVERIFY(logout);
        QCOMPARE(int(logout->user), 3);
        QCOMPARE(int(logout->second), 9);
        // One body byte would complete a SET, but an INF needs the second field too.
        QVERIFY(!received<UserLogoutCommand>("82005303"));
    }

    void requestsWithoutBodyAreDelivered()
    {
        auto version = received<SoftwareVersionCommand>("020003");
        QVERIFY(version);
        QCOMPARE(version->mode, Mode::GET);
        QVERIFY(received<SoftwareResetCommand>("420005"));
        QVERIFY(received<SoftwareResetCommand>("820005"));
        // Bytes beyond the expected body are ignored, here ffff after a command that needs none.
        QVERIFY(received<SoftwareResetToBootloaderCommand>("820013ffff"));
        QVERIFY(received<UserLoginCommand>("020050"));
        QVERIFY(!received<UserLoginSessionCommand>("020051"));  // its GET has a body
    }

    // For ERR the length rule is lifted: a truncated packet is still delivered, and fields that
    // did not arrive keep their defaults.
    void errorRepliesAreAlwaysDelivered()
    {
        auto filePut = received<FilePutLpdCommand>("c2004e0701000000002af8");
        QVERIFY(filePut);
        QCOMPARE(filePut->mode, Mode::ERR);
        QVERIFY(filePut->isError());
        QCOMPARE(int(filePut->errorCode), 7);
        // The packet names SET as the failed request but stops after the file id, so the offset
        // stays 0 and the data empty.
        QCOMPARE(filePut->requestMode, Mode::SET);
        QCOMPARE(int(filePut->fileId), 11000);
        QCOMPARE(filePut->offset, 0u);
        QVERIFY(filePut->data.empty());

        // A reset answered with an error is delivered as such, not as a plain acknowledgement.
        auto reset = received<SoftwareResetToBootloaderCommand>("c2001301");
        QVERIFY(reset);
        QVERIFY(reset->isError());
        QCOMPARE(int(reset->errorCode), 1);
        // The packet ends right after the error code. The absent request mode reads as ERR, which
        // cannot be mistaken for a GET, SET or INF request.
        QCOMPARE(reset->requestMode, Mode::ERR);

        auto version = received<SoftwareVersionCommand>("c20003030200000000010203");
        QVERIFY(version);
        QCOMPARE(version->requestMode, Mode::INF);
        QCOMPARE(int(version->patch), 3);
        // Only one of the two build bytes is there (the body is 010203), so the build stays 0
        // while the patch before it is kept.
        QCOMPARE(int(version->build), 0);
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
