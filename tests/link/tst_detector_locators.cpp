/*
 * Tests how the locators describe detectors as location strings, with "::" between the fields. The
 * HID locator lists the matching devices on the fake bus at the time of the call, while the TCP
 * locator builds its string from the address and port it was given. The serial locator is tested
 * only for finding nothing.
 */
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/message_capture.h"
#include "tests/support/platform_skips.h"
#include "updater/link/hid_detector_locator.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_detector_locator.h"
#endif
#include "updater/link/tcp_detector_locator.h"

#include <QtTest>

#include <memory>

using fwup::test::FakeHid;
using fwup::test::FakeHidDevice;
using fwup::test::MessageCapture;

class TestDetectorLocators : public QObject
{
    Q_OBJECT

private slots:
    void init() { FakeHid::reset(); }

    void hidLocatorReportsEveryInterfaceOfItsIds()
    {
        // Both locators exist before any device does and are asked again later, so locate() has to
        // look at the bus anew on each call.
        fwup::HidDetectorLocator first(0x1C6E, 0x10F0);
        fwup::HidDetectorLocator second(0x1C6E, 0x10F1);
        QVERIFY(first.locate().isEmpty());
        QVERIFY(second.locate().isEmpty());

        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1C6E, 0x10F0, "/dev/hidraw2"));
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1C6E, 0x10F1, "/dev/hidraw3"));
        // The product id fits the first locator but the vendor id does not, so this device must
        // appear in neither list.
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1C6F, 0x10F0, "/dev/hidraw4"));
        FakeHid::attach(std::make_shared<FakeHidDevice>(0x1C6E, 0x10F0, "/dev/hidraw5"));

        // Equal ids give one entry for each device, told apart by the path.
        QCOMPARE(first.locate(), (QStringList{"HID::0x1c6e::0x10f0::/dev/hidraw2", "HID::0x1c6e::0x10f0::/dev/hidraw5"}));
        QCOMPARE(second.locate(), QStringList{"HID::0x1c6e::0x10f1::/dev/hidraw3"});
        // hidapi hands out an enumeration as a list that the caller must free; zero shows that
        // each was released. Locating must not leave a device open either.
        QCOMPARE(FakeHid::liveEnumerations(), 0);
        QCOMPARE(FakeHid::openHandles(), 0);
    }

    void serialLocatorSkipsPortsOfOtherIds()
    {
#ifndef FWUP_HAVE_SERIAL_PORT
        QSKIP(fwup::test::kNoSerialPortModule);
#else
        // No port on a test machine carries these ids.
        fwup::SerialDetectorLocator locator(0xFFFE, 0xFFFD);
        QVERIFY(locator.locate().isEmpty());
#endif
    }

    void tcpLocatorReportsItsOneLocation_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("locations");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("valid") << "127.0.0.1" << 4000 << QStringList{"TCP_CLIENT::127.0.0.1::4000"} << QStringList();
        // 300 is more than the 255 an IPv4 part can hold. A bad address only causes a message and
        // the location is still reported, while a bad port below gives an empty list.
        QTest::newRow("bad address") << "300.0.0.1" << 80 << QStringList{"TCP_CLIENT::300.0.0.1::80"}
                                     << QStringList{"Bad address supplied \"300.0.0.1\""};
        // An empty address is no IPv4 address either: both checks speak.
        QTest::newRow("no address") << "" << 80 << QStringList{"TCP_CLIENT::::80"}
                                    << QStringList{"No address is provided! \"\"", "Bad address supplied \"\""};
        // 65535 is the highest port. The column is an int so that 65536 and -1 reach the locator
        // as they are instead of wrapping to 16 bits.
        QTest::newRow("port too large") << "127.0.0.1" << 65536 << QStringList() << QStringList{"Port out of range: 65536"};
        QTest::newRow("negative port") << "127.0.0.1" << -1 << QStringList() << QStringList{"Port out of range: -1"};
    }

    void tcpLocatorReportsItsOneLocation()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QStringList, locations);
        QFETCH(QStringList, messages);
        // Created before the locator, so messages from its constructor and from locate() are both
        // captured. The comparison also fixes their order.
        MessageCapture capture;
        QCOMPARE(fwup::TcpDetectorLocator(address, port).locate(), locations);
        QCOMPARE(capture.texts(QtDebugMsg), messages);
    }
};

QTEST_GUILESS_MAIN(TestDetectorLocators)
#include "tst_detector_locators.moc"
