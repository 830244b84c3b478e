/*
 * Tests the factories that turn a location string into a connection mechanism, which pairs an
 * endpoint with a codec, or into null when they refuse the location. HID cases run on the fake
 * bus, whose shared state is reset before each test; serial cases talk through a pseudo terminal.
 * The tests find out what was chosen by casting the endpoint and codec to their concrete types,
 * then write bytes to see which device gets them.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "bvsw/protocol/usb_hid_endpoint.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/message_capture.h"
#include "tests/support/platform_skips.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/recording_notifier.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_connection_mechanism_factory.h"
#include "updater/link/serial_port_endpoint.h"
#endif

#include <QtTest>

#include <memory>

using namespace bvsw::fennox;
using fwup::test::FakeHid;
using fwup::test::FakeHidDevice;
using fwup::test::MessageCapture;
using fwup::test::RecordingNotifier;

namespace {

// Tells the codec by its dynamic type, in the words of the test tables. A missing codec falls
// through both casts to "none", which no table row expects, so it fails the comparison.
QString codecOf(const fwup::ConnectionMechanism& mechanism)
{
    if (dynamic_cast<Dle16EscapedCodec*>(mechanism.codec.get()))
        return QStringLiteral("dle16");
    if (dynamic_cast<SevenEDemarcatedCodec*>(mechanism.codec.get()))
        return QStringLiteral("7e");
    return QStringLiteral("none");
}

} // namespace

class TestConnectionMechanismFactories : public QObject
{
    Q_OBJECT

private slots:
    void init() { FakeHid::reset(); }
    // Runs after a test's locals are destroyed. A handle still open at this point means that an
    // endpoint did not close its device.
    void cleanup() { QCOMPARE(FakeHid::openHandles(), 0); }

    void hidFactoryChoosesTheCodecByProductId_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("message");
        QTest::newRow("10d1") << "HID::0x1c6e::0x10d1::p" << "dle16" << "";
        QTest::newRow("10d2") << "HID::0x1c6e::0x10d2::p" << "dle16" << "";
        QTest::newRow("10d8") << "HID::0x1c6e::0x10d8::p" << "dle16" << "";
        QTest::newRow("10a0") << "HID::0x1c6e::0x10a0::p" << "7e" << "";
        QTest::newRow("10a1") << "HID::0x1c6e::0x10a1::p" << "7e" << "";
        QTest::newRow("10f0") << "HID::0x1c6e::0x10f0::p" << "7e" << "";
        QTest::newRow("10f1") << "HID::0x1c6e::0x10f1::p" << "7e" << "";
        QTest::newRow("other product") << "HID::0x1c6e::0x1234::p" << "refused" << "";
        // The message prints the vendor id in decimal: 0x1c6f is 7279.
        QTest::newRow("other vendor") << "HID::0x1c6f::0x10f0::p" << "refused" << "Unexpected VID: 7279";
        // These ids pass with the HID prefix in the row above the refusals; here the location is
        // turned down, and without a message.
        QTest::newRow("serial location") << "SRL::0x1c6e::0x10f0::a::b" << "refused" << "";
        QTest::newRow("broken") << "HID::0x1c6e" << "refused" << "HID detector location information is Invalid";
    }

    void hidFactoryChoosesTheCodecByProductId()
    {
        QFETCH(QString, location);
        QFETCH(QString, codec);
        QFETCH(QString, message);
        // Set up before create() so that whatever the call reports is captured.
        MessageCapture capture;
        fwup::HidConnectionMechanismFactory factory;
        // No device is attached in this test, so the codec is chosen from the text of the location
        // alone.
        const auto mechanism = factory.create(location);
        // Null becomes the word "refused", which lets one column describe both the chosen codec
        // and the refusal.
        QCOMPARE(mechanism ? codecOf(*mechanism) : QStringLiteral("refused"), codec);
        if (mechanism)
            QVERIFY(dynamic_cast<UsbHidEndpoint*>(mechanism->endpoint.get()));
        QCOMPARE(capture.texts(QtDebugMsg), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void hidEndpointReachesTheDeviceOfTheLocation()
    {
        // Both devices have the same vendor and product id, so only the path in the location can
        // tell them apart.
        auto first = std::make_shared<FakeHidDevice>(0x1C6E, 0x10F0, "/dev/hidraw1");
        auto second = std::make_shared<FakeHidDevice>(0x1C6E, 0x10F0, "/dev/hidraw2");
        FakeHid::attach(first);
        FakeHid::attach(second);
        fwup::HidConnectionMechanismFactory factory;
        auto toFirst = factory.create("HID::0x1c6e::0x10f0::/dev/hidraw1");
        auto toSecond = factory.create("HID::0x1c6e::0x10f0::/dev/hidraw2");
        QVERIFY(toFirst && toSecond);
        // create() has already opened the device: one handle on each, before anything is read or
        // written.
        QCOMPARE(first->openHandles(), 1);
        QCOMPARE(second->openHandles(), 1);

        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "two");
        toSecond->endpoint->write(notifier, tx);
        // An endpoint that took the first device with matching ids would write to this one.
        QVERIFY(first->writtenReports().isEmpty());
        QCOMPARE(second->writtenReports().size(), 1);
    }

    void hidMechanismOfAnAbsentDetectorOpensLater()
    {
        fwup::HidConnectionMechanismFactory factory;
        auto mechanism = factory.create("HID::0x1c6e::0x10f0::/dev/hidraw9");
        QVERIFY(mechanism);
        auto* endpoint = dynamic_cast<UsbHidEndpoint*>(mechanism->endpoint.get());
        // An absent device is no reason to refuse the location; the mechanism exists with its
        // endpoint closed.
        QVERIFY(endpoint && !endpoint->isOpen());

        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1C6E, 0x10F0, "/dev/hidraw9"));
        RecordingNotifier notifier;
        StdVectorBuffer rx;
        // Nothing but read() is called after the device appears, so opening it has to happen
        // inside read(). The test demands success within 51 reads and leaves open which of them
        // does it.
        for (int poll = 0; poll < 51; ++poll)
            endpoint->read(notifier, rx);
        QVERIFY(endpoint->isOpen());
    }

    void serialFactoryOpensThePort_data()
    {
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("codec");
        QTest::newRow("1300") << "0x1300" << "dle16";
        QTest::newRow("1301") << "0x1301" << "dle16";
        QTest::newRow("10b3") << "0x10b3" << "7e";
        // The HID factory accepts this product id, but here it is refused: each factory has its
        // own set.
        QTest::newRow("10f0") << "0x10f0" << "refused";
    }

    void serialFactoryOpensThePort()
    {
#ifndef FWUP_HAVE_SERIAL_PORT
        QSKIP(fwup::test::kNoSerialPortModule);
#else
        QFETCH(QString, productId);
        QFETCH(QString, codec);
        // Declared before the mechanism and therefore destroyed after it, so the port closes while
        // its terminal still exists.
        fwup::test::PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        // In the location built below, arg() replaces both places marked %2, so the terminal's
        // path fills the last two fields.
        fwup::SerialConnectionMechanismFactory factory;
        // The vendor id is not checked.
        const auto mechanism = factory.create(QStringLiteral("SRL::0x0001::%1::%2::%2").arg(productId, terminal.terminalPath()));
        QCOMPARE(mechanism ? codecOf(*mechanism) : QStringLiteral("refused"), codec);
        if (!mechanism)
            return;
        auto* endpoint = dynamic_cast<fwup::SerialPortEndpoint*>(mechanism->endpoint.get());
        QVERIFY(endpoint && endpoint->port().isOpen());
        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "ping");
        endpoint->write(notifier, tx);
        // Exactly the four bytes written, without framing: the endpoint is called directly and the
        // codec takes no part.
        QCOMPARE(terminal.readExactly(4, 2000), QByteArray("ping"));
#endif
    }

    void serialFactoryRefusesAPortThatDoesNotOpen()
    {
#ifndef FWUP_HAVE_SERIAL_PORT
        QSKIP(fwup::test::kNoSerialPortModule);
#else
        MessageCapture capture;
        fwup::SerialConnectionMechanismFactory factory;
        // 0x10b3 is a product id the factory accepts, so it is the port that causes this refusal.
        QVERIFY(!factory.create("SRL::0x0001::0x10b3::/dev/does-not-exist::x"));
        const QStringList lines = capture.texts(QtDebugMsg);
        // Checked first because at(0) and at(1) need both lines to exist.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("Failed to open port: \""));
        QCOMPARE(lines.at(1), QString("Failed to open serial port."));
        QVERIFY(!factory.create("HID::0x1c6e::0x10f0::p"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestConnectionMechanismFactories)
#include "tst_connection_mechanism_factories.moc"
