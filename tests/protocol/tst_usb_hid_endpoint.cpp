/*
 * Tests the USB HID endpoint against a fake hidapi: which device it opens, how it cuts a byte
 * stream into reports, and how it recovers after a failure. The constructor already tries to open,
 * so a test normally attaches and configures its fake device first and then builds the endpoint.
 * Bytes to send are taken from a tx buffer, received ones are appended to an rx buffer, and errors
 * go to a notifier. The fake keeps its devices and call counters in static state shared by all
 * tests, which is therefore reset before each one.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/usb_hid_endpoint.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/hidapi_fake/fake_hid.h"
#include "tests/support/recording_notifier.h"

#include <QtTest>

#include <memory>

using bvsw::fennox::StdVectorBuffer;
using bvsw::fennox::UsbHidEndpoint;
using fwup::test::FakeHid;
using fwup::test::FakeHidDevice;
using fwup::test::RecordingNotifier;

namespace {

// Shared by the fake devices and the endpoints so that they match; tests for a mismatch pass
// another product id to attachDevice.
constexpr quint16 VID = 0x1c6e;
constexpr quint16 PID = 0x10f0;

// Counts 1, 2, 3 and so on, so a shifted or lost byte shows. For the lengths used here, up to 100,
// no byte is zero, which keeps the payload distinct from zero padding.
QByteArray pattern(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(i + 1));
    return bytes;
}

} // namespace

class TestUsbHidEndpoint : public QObject
{
    Q_OBJECT

private:
    // The test keeps a share in the device, so it can still inspect handles and reports after the
    // endpoint is closed or the device is detached.
    std::shared_ptr<FakeHidDevice> attachDevice(const QByteArray& path = "/dev/hidraw3", quint16 pid = PID)
    {
        auto device = std::make_shared<FakeHidDevice>(VID, pid, path);
        FakeHid::attach(device);
        return device;
    }

private slots:
    // Qt Test calls init and cleanup around every test function and every data row, so call counts
    // start anew for each row.
    void init() { FakeHid::reset(); }
    // Each device list obtained by enumeration must have been freed again, on the failure paths
    // too.
    void cleanup() { QCOMPARE(FakeHid::liveEnumerations(), 0); }

    void opensNonBlockingAndClosesOnDestruction()
    {
        auto device = attachDevice();
        {
            // The inner scope ends the endpoint's life before the handle counts are checked.
            UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
            QVERIFY(endpoint.isOpen());
            QCOMPARE(device->openHandles(), 1);
            QVERIFY(device->nonBlocking());
        }
        QCOMPARE(device->openHandles(), 0);
        QCOMPARE(FakeHid::openHandles(), 0);
    }

    void opensTheDeviceOfItsPath()
    {
        auto first = attachDevice("/dev/hidraw1");
        auto second = attachDevice("/dev/hidraw2");
        // Both devices have the same ids and the first one is listed earlier, so only the path can
        // lead to the second.
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw2");
        QVERIFY(endpoint.isOpen());
        QCOMPARE(first->openHandles(), 0);
        QCOMPARE(second->openHandles(), 1);

        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "abc");
        endpoint.write(notifier, tx);
        QVERIFY(first->writtenReports().isEmpty());
        QCOMPARE(second->writtenReports().size(), 1);
    }

    void refusesAPathListedUnderOtherIds()
    {
        auto other = attachDevice("/dev/hidraw5", 0x1234);
        // The path exists but is listed with another product id. The endpoint must stay closed and
        // not even open the device for a moment longer than it checks.
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw5");
        QVERIFY(!endpoint.isOpen());
        QCOMPARE(other->openHandles(), 0);
    }

    void withoutPathOpensTheFirstDeviceWithTheIds()
    {
        attachDevice("/dev/hidraw5", 0x1234);
        auto wanted = attachDevice("/dev/hidraw6");
        // Without a path the ids alone decide; the device attached first has another product id
        // and is passed over.
        UsbHidEndpoint endpoint(VID, PID);
        QVERIFY(endpoint.isOpen());
        QCOMPARE(wanted->openHandles(), 1);
    }

    // Each row under both hidapi backends: hidraw takes the report as it is; on Windows the HID
    // class driver wants exactly the output report length (65 with the report id), hidapi pads a
    // shorter buffer to it and says so many bytes were written, and a longer one fails.
    void writeSendsOneReportOfAtMost64Bytes_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("left");
        for (const bool windows : {false, true}) {
            const char* backend = windows ? "windows" : "hidraw";
            // One write takes at most 64 bytes, so of 100 bytes 36 stay in tx for a later call.
            QTest::addRow("%s, 100 bytes", backend) << windows << 100 << 36;
            QTest::addRow("%s, 3 bytes", backend) << windows << 3 << 0;
            QTest::addRow("%s, 64 bytes", backend) << windows << 64 << 0;
        }
    }

    void writeSendsOneReportOfAtMost64Bytes()
    {
        QFETCH(bool, windows);
        QFETCH(int, length);
        QFETCH(int, left);
        auto device = attachDevice();
        if (windows)
            device->setWindowsReportLengths(65, 65);
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer tx;
        const QByteArray payload = pattern(length);
        fwup::test::appendBytes(tx, notifier, payload);

        endpoint.write(notifier, tx);

        QCOMPARE(device->writtenReports().size(), 1);
        const QByteArray report = device->writtenReports().first();
        // One byte of report id and 64 of payload, on both backends. As hidraw does not pad, the
        // endpoint itself has to fill up a short report.
        QCOMPARE(report.size(), 65);
        const int sent = qMin(length, 64);
        QCOMPARE(report.at(0), char(0));
        QCOMPARE(report.mid(1, sent), payload.left(sent));
        // For a payload of 3 bytes the remaining 61 are zero.
        QCOMPARE(report.mid(1 + sent), QByteArray(64 - sent, '\0'));
        // What leaves tx is the payload that was sent and not the count returned by hidapi: for 3
        // bytes that count is 65, with report id and padding.
        QCOMPARE(int(tx.size()), left);
        QCOMPARE(fwup::test::bytesOf(tx), payload.mid(sent));
        QVERIFY(notifier.isQuiet());
        QVERIFY(endpoint.isOpen());
    }

    void writeOfNothingSendsNothing()
    {
        auto device = attachDevice();
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer tx;
        endpoint.write(notifier, tx);
        // An empty tx must not turn into a report of nothing but padding.
        QCOMPARE(FakeHid::calls().write, 0);
    }

    void writeResultZeroConsumesNothing()
    {
        auto device = attachDevice();
        // A result of 0 is not an error: the device stays open, no one is notified, and the bytes
        // stay in tx for another try.
        device->setWriteResult(0);
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "abc");
        endpoint.write(notifier, tx);
        QCOMPARE(tx.size(), 3u);
        QVERIFY(endpoint.isOpen());
        QVERIFY(notifier.isQuiet());
    }

    void failedWriteClosesAndEmptiesTx()
    {
        auto device = attachDevice();
        device->failWrites();
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "abc");
        endpoint.write(notifier, tx);
        // A failed write is notified once, drops the unsent bytes and gives the handle back, so
        // nothing stale is sent after a reopen.
        QCOMPARE(notifier.notifications(1, 5), 1);
        QCOMPARE(tx.size(), 0u);
        QVERIFY(!endpoint.isOpen());
        QCOMPARE(device->openHandles(), 0);
    }

    // On Windows every read brings a whole input report (hidapi drops the report id 0 that the
    // HID class driver puts first): a short report arrives padded with zeros to 64 bytes.
    void readAppendsOneReport_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QByteArray>("firstReport");
        // The length is given explicitly because the report has a zero byte in it, at which a
        // plain string literal would end.
        QTest::newRow("hidraw") << false << QByteArray("\x7e\x00\x01", 3);
        QTest::newRow("windows") << true << QByteArray("\x7e\x00\x01", 3).leftJustified(64, '\0');
    }

    void readAppendsOneReport()
    {
        QFETCH(bool, windows);
        QFETCH(QByteArray, firstReport);
        auto device = attachDevice();
        if (windows)
            device->setWindowsReportLengths(65, 65);
        device->queueInputReport(QByteArray("\x7e\x00\x01", 3));
        device->queueInputReport(pattern(64));
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer rx;
        // Bytes already in rx have to survive, since read appends.
        fwup::test::appendBytes(rx, notifier, "old");

        // Each call fetches one report even though two are queued.
        endpoint.read(notifier, rx);
        QCOMPARE(fwup::test::bytesOf(rx), "old" + firstReport);
        endpoint.read(notifier, rx);
        QCOMPARE(fwup::test::bytesOf(rx), "old" + firstReport + pattern(64));
        endpoint.read(notifier, rx);  // nothing queued: zero bytes, still open
        // 3 old bytes plus 3 and 64 make 70 on hidraw; on Windows the first report counts 64,
        // which makes 131.
        QCOMPARE(int(rx.size()), 3 + firstReport.size() + 64);
        QVERIFY(endpoint.isOpen());
        QVERIFY(notifier.isQuiet());
    }

    // Closed, the endpoint lets 50 calls pass, emptying tx on each write, and tries on the 51st.
    void reopenRule_data()
    {
        QTest::addColumn<bool>("startAbsent");
        QTest::newRow("absent at construction") << true;
        QTest::newRow("closed by a read error") << false;
    }

    void reopenRule()
    {
        QFETCH(bool, startAbsent);
        auto device = std::make_shared<FakeHidDevice>(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer rx;
        StdVectorBuffer tx;
        std::unique_ptr<UsbHidEndpoint> endpoint;
        // The device is attached only after the endpoint has failed to find it. From then on it is
        // available, so only the call count keeps the endpoint closed.
        if (startAbsent) {
            endpoint = std::make_unique<UsbHidEndpoint>(VID, PID, "/dev/hidraw3");
            QVERIFY(!endpoint->isOpen());
            FakeHid::attach(device);
        } else {
            FakeHid::attach(device);
            endpoint = std::make_unique<UsbHidEndpoint>(VID, PID, "/dev/hidraw3");
            QVERIFY(endpoint->isOpen());
            // The read that fails closes the endpoint and is not one of the 50 calls counted
            // below.
            device->failReads();
            endpoint->read(notifier, rx);
            QCOMPARE(notifier.notifications(1, 5), 1);
            QVERIFY(!endpoint->isOpen());
        }
        // Starting values differ between the rows: the device has been opened once in the second
        // row and not at all in the first.
        const int opened = device->timesOpened();
        const int enumerations = FakeHid::calls().enumerate;

        // Reads and writes alternate to show that both advance the same count: 25 of each make up
        // the 50.
        for (int call = 1; call <= 50; ++call) {
            if (call % 2 == 0) {
                fwup::test::appendBytes(tx, notifier, "xyz");
                endpoint->write(notifier, tx);
                QCOMPARE(tx.size(), 0u);
            } else {
                endpoint->read(notifier, rx);
            }
            QVERIFY(!endpoint->isOpen());
        }
        QCOMPARE(device->timesOpened(), opened);
        // While waiting, the endpoint does not even enumerate, so the calls that pass cost no
        // device search.
        QCOMPARE(FakeHid::calls().enumerate, enumerations);
        // The one read is the failing one that closed the endpoint; the waiting reads did not
        // reach hidapi.
        QCOMPARE(FakeHid::calls().read, startAbsent ? 0 : 1);
        QVERIFY(device->writtenReports().isEmpty());

        // The 51st call opens the device and goes on as for an open device.
        fwup::test::appendBytes(tx, notifier, "xyz");
        endpoint->write(notifier, tx);
        QVERIFY(endpoint->isOpen());
        QCOMPARE(device->timesOpened(), opened + 1);
        QVERIFY(device->nonBlocking());
        QCOMPARE(device->writtenReports().size(), 1);
        QCOMPARE(tx.size(), 0u);
    }

    void failedReopenWaitsAnother50Calls()
    {
        auto device = attachDevice();
        // The device is listed but cannot be opened, so every attempt shows up in the openPath
        // count.
        device->setOpenable(false);
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        QVERIFY(!endpoint.isOpen());
        RecordingNotifier notifier;
        StdVectorBuffer rx;
        for (int call = 0; call < 51; ++call)
            endpoint.read(notifier, rx);
        QCOMPARE(FakeHid::calls().openPath, 2);  // construction and the 51st call
        device->setOpenable(true);
        // The failed attempt starts the count again: although the device can be opened by now, 50
        // more calls pass and only the one after them succeeds.
        for (int call = 0; call < 50; ++call)
            endpoint.read(notifier, rx);
        QVERIFY(!endpoint.isOpen());
        endpoint.read(notifier, rx);
        QVERIFY(endpoint.isOpen());
    }

    void unpluggedDeviceIsPickedUpAgain()
    {
        auto device = attachDevice();
        UsbHidEndpoint endpoint(VID, PID, "/dev/hidraw3");
        RecordingNotifier notifier;
        StdVectorBuffer rx;
        FakeHid::detach(device);
        // The read on the detached device fails, which closes the endpoint and releases the old
        // handle.
        endpoint.read(notifier, rx);
        QVERIFY(!endpoint.isOpen());
        QCOMPARE(device->openHandles(), 0);

        // A new fake device at the same path and with the same ids stands for the one plugged in
        // again.
        auto replugged = std::make_shared<FakeHidDevice>(VID, PID, "/dev/hidraw3");
        replugged->queueInputReport("hi");
        FakeHid::attach(replugged);
        // 50 calls pass, and the 51st both reopens the device and reads its report, so no further
        // call is needed to get "hi".
        for (int call = 0; call < 51; ++call)
            endpoint.read(notifier, rx);
        QVERIFY(endpoint.isOpen());
        QCOMPARE(fwup::test::bytesOf(rx), QByteArray("hi"));
    }
};

// The endpoint is driven by direct calls, so a core application is enough here too.
QTEST_GUILESS_MAIN(TestUsbHidEndpoint)
#include "tst_usb_hid_endpoint.moc"
