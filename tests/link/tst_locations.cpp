/*
 * Tests the functions that turn location strings into structures, write them back and validate
 * them. Each table row pairs an input with its expected result and the single debug line it may
 * cause, and MessageCapture collects what was really logged. Parser rows go through parseAny(),
 * which offers the text to one parser after another. Writers are checked against exact text and
 * then, for most kinds, parsed again. The validators apply stricter rules than the parsers to HID
 * locations, so the same text can pass one and fail the other.
 */
#include "tests/support/message_capture.h"
#include "updater/link/locations.h"

#include <QtTest>

using namespace fwup;
using fwup::test::MessageCapture;

namespace {

// Runs every parser; describes what the one that accepted found, or "refused".
QString parseAny(const QString& location)
{
    HidLocation hid;
    SerialLocation serial;
    TcpLocation tcp;
    TunnelLocation tunnel;
    // A refused location goes on to the remaining parsers, so a row that expects one message also
    // shows that the parsers for other kinds stay silent. Numbers are printed in hex without
    // padding, so 0x0403 appears as 403.
    if (parseHidLocation(location, hid))
        return QStringLiteral("HID %1 %2 [%3]").arg(hid.vendorId, 0, 16).arg(hid.productId, 0, 16).arg(hid.path);
    if (parseSerialLocation(location, serial))
        return QStringLiteral("SRL %1 %2 [%3] [%4]").arg(serial.vendorId, 0, 16).arg(serial.productId, 0, 16).arg(serial.portName, serial.systemLocation);
    if (parseTcpLocation(location, tcp))
        return QStringLiteral("TCP %1 %2").arg(tcp.address).arg(tcp.port);
    if (parseTunnelLocation(location, tunnel))
        return QStringLiteral("TNL %1 %2 %3 [%4]").arg(tunnel.tunnelPort).arg(tunnel.facet == TunnelFacet::OUT ? "OUT" : "IN").arg(tunnel.forwardingPort).arg(tunnel.parentLocation);
    return QStringLiteral("refused");
}

} // namespace

class TestLocations : public QObject
{
    Q_OBJECT

private slots:
    void parsers_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("parsed");
        QTest::addColumn<QString>("message");  // the one debug line, or empty for none

        QTest::newRow("hid") << "HID::0x1c6e::0x10f0::path" << "HID 1c6e 10f0 [path]" << "";
        QTest::newRow("hid upper case digits") << "HID::0x1C6E::0x10F1::/dev/hidraw0" << "HID 1c6e 10f1 [/dev/hidraw0]" << "";
        QTest::newRow("hid without prefix") << "HID::1c6e::0x10f0::p" << "HID 1c6e 10f0 [p]" << "";
        // Splitting on "::" keeps empty parts, so this still has four and the empty path is
        // accepted. An empty vendor ID in the same way passes the count and fails later, at the
        // number conversion.
        QTest::newRow("hid empty path") << "HID::0x1c6e::0x10f0::" << "HID 1c6e 10f0 []" << "";
        QTest::newRow("hid 3 parts") << "HID::0x1c6e::0x10f0" << "refused" << "HID detector location information is Invalid";
        // The path may not contain "::" itself, because the extra part makes the count wrong.
        QTest::newRow("hid 5 parts") << "HID::0x1c6e::0x10f0::a::b" << "refused" << "HID detector location information is Invalid";
        QTest::newRow("hid lower case kind") << "hid::0x1c6e::0x10f0::p" << "refused" << "";
        // 0x11c6e needs 17 bits, so it must be refused rather than cut down to 0x1c6e.
        QTest::newRow("hid vid too large") << "HID::0x11c6e::0x10f0::p" << "refused" << "Cannot convert VID string to quint16.";
        QTest::newRow("hid vid negative") << "HID::-0x1::0x10f0::p" << "refused" << "Cannot convert VID string to quint16.";
        QTest::newRow("hid vid empty") << "HID::::0x10f0::p" << "refused" << "Cannot convert VID string to quint16.";
        QTest::newRow("hid pid not hex") << "HID::0x1c6e::0xzz::p" << "refused" << "Cannot convert PID string to quint16.";
        QTest::newRow("hid pid negative") << "HID::0x1c6e::-1::p" << "refused" << "Cannot convert PID string to quint16.";

        QTest::newRow("serial") << "SRL::0x0403::0x10b3::ttyUSB0::/dev/ttyUSB0" << "SRL 403 10b3 [ttyUSB0] [/dev/ttyUSB0]" << "";
        QTest::newRow("serial 4 parts") << "SRL::0x0403::0x10b3::ttyUSB0" << "refused" << "Serial detector location information is Invalid";
        QTest::newRow("serial bad vid") << "SRL::x::0x10b3::a::b" << "refused" << "Cannot convert VID string to quint16.";
        QTest::newRow("serial pid too large") << "SRL::0x0403::0x10000::a::b" << "refused" << "Cannot convert PID string to quint16.";

        QTest::newRow("tcp") << "TCP_CLIENT::10.0.0.1::80" << "TCP 10.0.0.1 80" << "";
        QTest::newRow("tcp highest port") << "TCP_CLIENT::255.255.255.255::65535" << "TCP 255.255.255.255 65535" << "";
        QTest::newRow("tcp bad address") << "TCP_CLIENT::192.168.0.256::80" << "refused" << "Bad address supplied \"192.168.0.256\"";
        // QDebug quotes the string and escapes control characters, so the logged text holds a
        // backslash and an n instead of a real line end.
        QTest::newRow("tcp address and line end") << "TCP_CLIENT::10.0.0.1\n::80" << "refused" << "Bad address supplied \"10.0.0.1\\n\"";
        QTest::newRow("tcp name") << "TCP_CLIENT::localhost::80" << "refused" << "Bad address supplied \"localhost\"";
        QTest::newRow("tcp no address") << "TCP_CLIENT::::80" << "refused" << "No address is provided!";
        QTest::newRow("tcp port too large") << "TCP_CLIENT::10.0.0.1::65536" << "refused" << "Cannot convert Port string to quint16 \"65536\"";
        QTest::newRow("tcp port negative") << "TCP_CLIENT::10.0.0.1::-1" << "refused" << "Cannot convert Port string to quint16 \"-1\"";
        // Ports are decimal only, unlike vendor and product IDs, which are read as hex with or
        // without 0x.
        QTest::newRow("tcp hex port") << "TCP_CLIENT::10.0.0.1::0x50" << "refused" << "Cannot convert Port string to quint16 \"0x50\"";
        QTest::newRow("tcp 2 parts") << "TCP_CLIENT::10.0.0.1" << "refused" << "TCP location information is Invalid";

        // Only the first four separators belong to the tunnel. What follows is kept unsplit as the
        // parent location, which is how a parent can contain "::" or be a tunnel itself.
        QTest::newRow("tunnel") << "TNLV3::2::IN::7::HID::0x1c6e::0x10f0::p" << "TNL 2 IN 7 [HID::0x1c6e::0x10f0::p]" << "";
        QTest::newRow("tunnel in tunnel") << "TNLV3::15::OUT::0::TNLV3::1::IN::2::X" << "TNL 15 OUT 0 [TNLV3::1::IN::2::X]" << "";
        // Four parts with no parent are refused without a message, while three parts or fewer log
        // one.
        QTest::newRow("tunnel without parent") << "TNLV3::2::IN::7" << "refused" << "";
        QTest::newRow("tunnel 3 parts") << "TNLV3::2::IN" << "refused" << "Tunnel location information is Invalid";
        QTest::newRow("tunnel lower case facet") << "TNLV3::2::in::7::X" << "refused" << "Invalid facet information \"in\"";
        QTest::newRow("tunnel port not a number") << "TNLV3::two::IN::7::X" << "refused" << "Invalid tunnel port information provided! \"two\"";
        QTest::newRow("tunnel port beyond 4 bits") << "TNLV3::16::IN::7::X" << "refused" << "Invalid tunnel port information provided! \"16\"";
        // 260 is 0x104, which would become a valid port 4 if it were narrowed to 8 bits before the
        // range check.
        QTest::newRow("tunnel port 260") << "TNLV3::260::IN::7::X" << "refused" << "Invalid tunnel port information provided! \"260\"";
        QTest::newRow("tunnel port negative") << "TNLV3::-1::IN::7::X" << "refused" << "Invalid tunnel port information provided! \"-1\"";
        QTest::newRow("forwarding port beyond 4 bits") << "TNLV3::2::OUT::20::X" << "refused" << "Invalid forwarding port information provided! \"20\"";

        // Record file locations have a validator but none of these parsers, so all four must pass
        // over it in silence.
        QTest::newRow("other kind") << "BVX::c:\\data::record.BVX" << "refused" << "";
        QTest::newRow("empty") << "" << "refused" << "";
    }

    void parsers()
    {
        QFETCH(QString, location);
        QFETCH(QString, parsed);
        QFETCH(QString, message);
        // Has to exist before the parser runs, since it collects the messages logged during the
        // call.
        MessageCapture capture;
        QCOMPARE(parseAny(location), parsed);
        // The whole list is compared, so a second message fails the row just as a missing one
        // does.
        QCOMPARE(capture.texts(QtDebugMsg), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void writersRoundTrip()
    {
        const QString hid = makeHidLocation(0x1C6E, 0x10F0, "/dev/hidraw3");
        QCOMPARE(hid, QString("HID::0x1c6e::0x10f0::/dev/hidraw3"));
        QCOMPARE(parseAny(hid), QString("HID 1c6e 10f0 [/dev/hidraw3]"));
        // IDs are padded to four lower-case hex digits, so 0x000a is not written as 0xa.
        QCOMPARE(makeHidLocation(0x0001, 0x000a, "p"), QString("HID::0x0001::0x000a::p"));

        const QString serial = makeSerialLocation(0x0403, 0x10B3, "ttyUSB1", "/dev/ttyUSB1");
        QCOMPARE(serial, QString("SRL::0x0403::0x10b3::ttyUSB1::/dev/ttyUSB1"));
        QCOMPARE(parseAny(serial), QString("SRL 403 10b3 [ttyUSB1] [/dev/ttyUSB1]"));

        QCOMPARE(makeTcpLocation("127.0.0.1", 4000), QString("TCP_CLIENT::127.0.0.1::4000"));

        TunnelLocation tunnel;
        tunnel.tunnelPort = 3;
        tunnel.facet = TunnelFacet::OUT;
        tunnel.forwardingPort = 5;
        tunnel.parentLocation = hid;
        const QString written = makeTunnelLocation(tunnel);
        QCOMPARE(written, QString("TNLV3::3::OUT::5::HID::0x1c6e::0x10f0::/dev/hidraw3"));
        // The parent comes back exactly as it was given, separators included.
        QCOMPARE(parseAny(written), QString("TNL 3 OUT 5 [%1]").arg(hid));
    }

    void numberParsersLeaveOutUntouched()
    {
        // 77 is a marker that none of the failing inputs could produce. If a parser wrote a
        // partial result or zero before failing, the comparison below would show it.
        quint16 value = 77;
        QVERIFY(!parseDecimalUint16("65536", value));
        QVERIFY(!parseHexUint16("-0x10", value));
        QVERIFY(!parseDecimalUint16("", value));
        QCOMPARE(value, quint16(77));
        QVERIFY(parseHexUint16("0xffff", value));
        QCOMPARE(value, quint16(0xFFFF));
        // Zero is a valid number, so success has to be judged by the return value and not by the
        // parsed one.
        QVERIFY(parseDecimalUint16("0", value));
        QCOMPARE(value, quint16(0));
    }

    void validators_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        QTest::newRow("hid") << "HID::0x1C6E::0x10f0::USB_1C6E_10F0_0000ABCD" << true << "";
        QTest::newRow("hid parts") << "HID::0x1C6E::0x10f0" << false << "HID detector location information is Invalid";
        QTest::newRow("hid kind") << "SRL::0x1C6E::0x10f0::USB_1C6E_10F0_0000ABCD" << false << "This is not a valid HID detector!";
        // The parser accepts a vendor ID without 0x, but the validator does not. The same holds
        // for the path: /dev/hidraw0 can be parsed but fails validation two rows below.
        QTest::newRow("hid vid") << "HID::1C6E::0x10f0::USB_1C6E_10F0_0000ABCD" << false << "VID is not valid for this detector";
        QTest::newRow("hid pid") << "HID::0x1C6E::0x10f00::USB_1C6E_10F0_0000ABCD" << false << "PID is not valid for this detector";
        QTest::newRow("hid path") << "HID::0x1C6E::0x10f0::/dev/hidraw0" << false << "Platform-specific device path is not valid!";
        // In QRegularExpression a plain $ also matches just before a final line end. This row and
        // the next two fail if a pattern relies on it to mark the end of the text.
        QTest::newRow("hid vid and line end") << "HID::0x1C6E\n::0x10f0::USB_1C6E_10F0_0000ABCD" << false << "VID is not valid for this detector";
        QTest::newRow("hid pid and line end") << "HID::0x1C6E::0x10f0\n::USB_1C6E_10F0_0000ABCD" << false << "PID is not valid for this detector";
        QTest::newRow("hid path and line end") << "HID::0x1C6E::0x10f0::USB_1C6E_10F0_0000ABCD\n" << false << "Platform-specific device path is not valid!";
        QTest::newRow("bvx") << "BVX::c:\\data\\records::record.BVX" << true << "";
        QTest::newRow("bvx upper drive") << "BVX::D:\\::x.BVX" << true << "";
        QTest::newRow("bvx parts") << "BVX::c:\\data" << false << "Detector information not valid";
        QTest::newRow("bvx kind") << "BVY::c:\\data::record.BVX" << false << "This is not a valid BVX detector!";
        // The backslash is doubled once by QDebug and again by the C++ literal, so one in the
        // input is four here.
        QTest::newRow("bvx dir") << "BVX::c:\\da|ta::record.BVX" << false << "Dir of BVX file is not valid: \"c:\\\\da|ta\"";
        QTest::newRow("bvx no drive") << "BVX::data::record.BVX" << false << "Dir of BVX file is not valid: \"data\"";
        QTest::newRow("bvx extension case") << "BVX::c:\\data::record.bvx" << false << "File is not a '.BVX' file: \"record.bvx\"";
    }

    void validators()
    {
        QFETCH(QString, location);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        MessageCapture capture;
        // SRL is sent to the HID validator on purpose, so that the row with the wrong kind reaches
        // its check. Other locations, BVY included, go to the record file validator.
        const QStringList parts = location.startsWith("HID") || location.startsWith("SRL") ? validateHidLocation(location)
                                                                                          : validateRecordFileLocation(location);
        // A valid location returns its parts and a refused one an empty list, so callers can test
        // for emptiness.
        QCOMPARE(parts, valid ? location.split("::") : QStringList());
        QCOMPARE(capture.texts(QtDebugMsg), message.isEmpty() ? QStringList() : QStringList{message});
    }
};

QTEST_GUILESS_MAIN(TestLocations)
#include "tst_locations.moc"
