/*
 * Runs one login and identification, with exact expected replies, over the in-process endpoint,
 * the fake hidapi and a pseudo-terminal, in both modes and frame formats; further tests cover
 * resets, replugging, long frames and two devices. ProductionHost encodes a packet with a
 * production codec and writes it to an endpoint; polling reads bytes back, decodes them and queues
 * the control packets. Tests build the detector first, then its transport and endpoint, and the
 * host last, because each needs the one before. A session request has to precede the login, whose
 * digest uses the session's nonce.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "bvsw/protocol/usb_hid_endpoint.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "tests/support/emulator/emulated_serial_line.h"
#include "tests/support/emulator/emulator_endpoint.h"
#include "tests/support/platform_skips.h"
#include "tests/support/recording_notifier.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_port_endpoint.h"
#endif

#include "tests/emulator/host_packets.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

#include <hidapi.h>

#include <memory>

using namespace bvsw::fennox;
using fwup::test::DetectorEmulator;
using fwup::test::DetectorMode;
using fwup::test::EmulatedHidDevice;
using fwup::test::EmulatedSerialLine;
using fwup::test::EmulatorEndpoint;
using fwup::test::FakeHid;
using fwup::test::FrameFormat;
using fwup::test::RecordingNotifier;

Q_DECLARE_METATYPE(fwup::test::FrameFormat)
Q_DECLARE_METATYPE(fwup::test::DetectorMode)

using host_packets::filePut;
using host_packets::hex;

namespace {

// A fixed nonce makes the session reply and the login packet the same in each run, so both can be
// compared byte by byte.
const QByteArray kNonce = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray kApplicationPassword = "application-pass";
const QByteArray kBootloaderPassword = "bootloader-pass!";

// The host side built from the production protocol library: its codec and buffers over an
// endpoint, with a portal that collects the control packets that arrive.
class ProductionHost : public FramePortal
{
public:
    // Keeps a reference to the endpoint, which therefore has to outlive the host; the tests
    // declare it first.
    ProductionHost(Endpoint& endpoint, FrameFormat format) : m_endpoint(endpoint)
    {
        if (format == FrameFormat::Dle16)
            m_codec = std::make_unique<Dle16EscapedCodec>();
        else
            m_codec = std::make_unique<SevenEDemarcatedCodec>();
    }

    void handleFrame(Notifier&, quint8 frameCommand, const quint8* data, quint32 length) override
    {
        // Frames with another command are dropped here, so received holds control payloads alone,
        // in the order they came.
        if (frameCommand == CONTROL)
            received.append(QByteArray(reinterpret_cast<const char*>(data), int(length)));
    }
    bool nextFrame(Notifier&, quint8&, Buffer*&) override { return false; }

    void send(const QByteArray& packet)
    {
        fwup::test::setBytes(m_payload, notifier, packet);
        m_codec->encode(notifier, CONTROL, m_payload, m_tx);
        m_payload.clear();
        // One write may take just part of m_tx. The loop is bounded so that an endpoint that takes
        // nothing cannot hang the test; poll() goes on with whatever is left.
        for (int i = 0; i < 100 && m_tx.size() > 0; ++i)
            m_endpoint.write(notifier, m_tx);
    }

    void poll()
    {
        QCoreApplication::processEvents();
        if (m_tx.size() > 0)
            m_endpoint.write(notifier, m_tx);
        m_endpoint.read(notifier, m_rx);
        if (m_rx.size() > 0) {
            m_codec->decode(notifier, m_rx, m_frame, *this);
            // m_rx is emptied after each decode, even in the middle of a frame, so the unfinished
            // part has to be carried to the next poll by the codec and m_frame.
            m_rx.clear();
        }
    }

    // The next control packet from the detector, empty when none comes within timeoutMs.
    QByteArray reply(int timeoutMs = 2000)
    {
        QElapsedTimer timer;
        timer.start();
        // A packet already queued is returned without polling. Packets are taken oldest first, so
        // one left unread would pass for the answer to the next exchange().
        while (received.isEmpty() && timer.elapsed() < timeoutMs)
            poll();
        return received.isEmpty() ? QByteArray() : received.takeFirst();
    }

    QByteArray exchange(const QByteArray& packet)
    {
        send(packet);
        return reply();
    }

    RecordingNotifier notifier;
    QList<QByteArray> received;

private:
    Endpoint& m_endpoint;
    std::unique_ptr<Codec> m_codec;
    StdVectorBuffer m_tx;
    StdVectorBuffer m_rx;
    StdVectorBuffer m_frame;
    StdVectorBuffer m_payload;
};

std::shared_ptr<DetectorEmulator> makeDetector(DetectorMode mode, FrameFormat format)
{
    // The settings are complete before a transport gets the detector. The verification code
    // 0x12345678 appears byte for byte in the reply to command 0x38.
    auto detector = std::make_shared<DetectorEmulator>(mode);
    detector->settings().frameFormat = format;
    detector->settings().applicationPassword = kApplicationPassword;
    detector->settings().bootloaderPassword = kBootloaderPassword;
    detector->settings().fixedNonce = kNonce;
    detector->settings().userVerificationCode = 0x12345678;
    return detector;
}

QByteArray loginPacket(const QByteArray& password) { return host_packets::login(kNonce, password); }

// Login and identification of one detector, by hand-written packets, with the exact replies.
void runIdentification(ProductionHost& host, DetectorMode mode)
{
    const bool application = mode == DetectorMode::Application;
    // A reply starts with 82 and the command id. Product type 4e (78) is the application's and 4f
    // (79) the bootloader's.
    QCOMPARE(host.exchange(hex("020014")).toHex(),
             QByteArray(application ? "820014004e00000000" : "820014004f00000000"));
    QCOMPARE(host.exchange(hex("020052")).toHex(), QByteArray("820052010000"));
    // The byte 10 is the nonce length, 16, and kNonce follows it; the literal is split in the
    // middle of that length byte.
    QCOMPARE(host.exchange(hex("02005101")).toHex(),
             QByteArray("82005101011" "0000102030405060708090a0b0c0d0e0f"));
    QCOMPARE(host.exchange(loginPacket(application ? kApplicationPassword : kBootloaderPassword)).toHex(),
             QByteArray("820050010100"));
    // The bootloader is not sent this command, which is why inProcessEndpoint() counts 9 packets
    // for the application and 8 for the bootloader.
    if (application)
        QCOMPARE(host.exchange(hex("02004b")).toHex(), QByteArray("82004b000020800000ffff"));
    QCOMPARE(host.exchange(hex("020023")).toHex(), QByteArray("82002302"));
    QCOMPARE(host.exchange(hex("020038")).toHex(), QByteArray("82003812345678"));
    QCOMPARE(host.exchange(hex("020011")).toHex(), QByteArray("8200110123456789abcdeffedcba9876543210"));
    // The application reports version 1.0.0 build 1. The bootloader is asked for its file position
    // instead: file 2af8, offset 0, no data.
    if (application)
        QCOMPARE(host.exchange(hex("020003")).toHex(), QByteArray("8200030100000001"));
    else
        QCOMPARE(host.exchange(hex("02004e2af8")).toHex(), QByteArray("82004e2af8000000000000"));
}

void addWayRows()
{
    QTest::addColumn<DetectorMode>("mode");
    QTest::addColumn<FrameFormat>("format");
    QTest::newRow("application, 7e") << DetectorMode::Application << FrameFormat::SevenE;
    QTest::newRow("bootloader, 7e") << DetectorMode::Bootloader << FrameFormat::SevenE;
    QTest::newRow("application, dle16") << DetectorMode::Application << FrameFormat::Dle16;
    QTest::newRow("bootloader, dle16") << DetectorMode::Bootloader << FrameFormat::Dle16;
}

} // namespace

class TestEmulatorTransports : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FakeHid::reset(); }

    void inProcessEndpoint_data() { addWayRows(); }
    void inProcessEndpoint()
    {
        QFETCH(DetectorMode, mode);
        QFETCH(FrameFormat, format);
        auto detector = makeDetector(mode, format);
        EmulatorEndpoint endpoint(detector);
        ProductionHost host(endpoint, format);
        runIdentification(host, mode);
        // What the production encoder sent is what the detector decoded, frame by frame.
        QCOMPARE(detector->packets().size(), mode == DetectorMode::Application ? 9 : 8);
        QCOMPARE(detector->packets()[3].payload, loginPacket(mode == DetectorMode::Application ? kApplicationPassword
                                                                                                : kBootloaderPassword));
        QCOMPARE(detector->codec().checksumErrors(), 0);
        QCOMPARE(detector->codec().sequenceGaps(), 0);
        QCOMPARE(host.notifier.counted(events::CODEC, events::CODEC_CHECKSUM_MISMATCH), 0u);
        QCOMPARE(host.notifier.counted(events::CODEC, events::CODEC_SEQUENCE_GAP), 0u);
    }

    void inProcessEndpointClosesWhenTheDetectorLeaves()
    {
        auto detector = makeDetector(DetectorMode::Application, FrameFormat::SevenE);
        EmulatorEndpoint endpoint(detector);
        ProductionHost host(endpoint, FrameFormat::SevenE);
        host.exchange(hex("020052"));
        host.exchange(hex("02005101"));
        host.exchange(loginPacket(kApplicationPassword));
        // Command 0x13 sends the detector to the bootloader. Its reply is still delivered; the
        // next poll finds the detector gone, closes the endpoint and reports one I/O failure.
        QCOMPARE(host.exchange(hex("420013")).toHex(), QByteArray("820013"));
        host.poll();
        QVERIFY(!endpoint.isOpen());
        QCOMPARE(host.notifier.notifications(events::ENDPOINT, events::ENDPOINT_IO_FAILED), 1);
        // Back in the bootloader under another product id: this endpoint stays closed, a new one works.
        QVERIFY(detector->isPresent());
        for (int i = 0; i < 60; ++i)
            host.poll();
        QVERIFY(!endpoint.isOpen());
        EmulatorEndpoint bootloader(detector);
        ProductionHost again(bootloader, FrameFormat::SevenE);
        QCOMPARE(again.exchange(hex("020014")).toHex(), QByteArray("820014004f00000000"));
    }

    void hidapiFake_data() { addWayRows(); }
    void hidapiFake()
    {
        QFETCH(DetectorMode, mode);
        QFETCH(FrameFormat, format);
        auto detector = makeDetector(mode, format);
        EmulatedHidDevice hid(detector, "/dev/hidraw-test");
        const quint16 productId = mode == DetectorMode::Application ? 0x10F0 : 0x10F1;

        hid_device_info* found = hid_enumerate(0x1C6E, productId);
        QVERIFY(found != nullptr);
        // The number after the dot grows each time the device is attached: .1 here, .2 after a
        // reset and .3 after replugging in hidapiFakeFollowsResetsAndCables().
        QCOMPARE(QByteArray(found->path), QByteArray("/dev/hidraw-test.1"));
        QVERIFY(found->next == nullptr);
        hid_free_enumeration(found);
        // Nothing may be listed under the other mode's product id; a null list needs no freeing.
        QVERIFY(hid_enumerate(0x1C6E, mode == DetectorMode::Application ? 0x10F1 : 0x10F0) == nullptr);

        UsbHidEndpoint endpoint(0x1C6E, productId);
        QVERIFY(endpoint.isOpen());
        ProductionHost host(endpoint, format);
        runIdentification(host, mode);
        // 65 bytes are one report number and 64 of data, so even a short frame goes out as a full
        // report.
        for (const QByteArray& report : hid.device()->writtenReports())
            QCOMPARE(report.size(), 65);
    }

    // A 1024-byte chunk goes out as one frame of 1041 bytes in 17 output reports.
    void hidapiFakeCarriesLongFramesFromTheHost_data()
    {
        QTest::addColumn<bool>("paced");
        QTest::newRow("as fast as polled") << false;
        QTest::newRow("paced like full-speed usb") << true;
    }

    void hidapiFakeCarriesLongFramesFromTheHost()
    {
        QFETCH(bool, paced);
        auto detector = makeDetector(DetectorMode::Bootloader, FrameFormat::SevenE);
        EmulatedHidDevice hid(detector);
        hid.setPaced(paced);
        UsbHidEndpoint endpoint(0x1C6E, 0x10F1);
        ProductionHost host(endpoint, FrameFormat::SevenE);
        host.exchange(hex("02005101"));
        QCOMPARE(host.exchange(loginPacket(kBootloaderPassword)).toHex(), QByteArray("820050010100"));
        // Removes the reports of the session and login, so the count below covers the chunk alone:
        // 1041 bytes fill 16 reports and put 17 bytes in the last.
        hid.device()->clearWrittenReports();
        // The filling is the start marker 7e itself, so the decoder has to go by the length and
        // not look for a new frame inside the data.
        const QByteArray chunk(1024, '\x7e');
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(host.exchange(filePut(0, chunk)).toHex(), QByteArray("82004e2af8000004000000"));
        // 17 reports out, one per millisecond, take at least 16 ms.
        if (paced)
            QVERIFY(timer.elapsed() >= 16);
        QCOMPARE(hid.device()->writtenReports().size(), 17);
        QCOMPARE(detector->image(), chunk);
    }

    void hidapiFakeFollowsResetsAndCables()
    {
        auto detector = makeDetector(DetectorMode::Application, FrameFormat::SevenE);
        // 500 ms leave a period without a device, which the check for an empty device list needs
        // to see.
        detector->settings().reenumerationDelayMs = 500;
        EmulatedHidDevice hid(detector, "/dev/hidraw-test");
        UsbHidEndpoint endpoint(0x1C6E, 0x10F0);
        ProductionHost host(endpoint, FrameFormat::SevenE);
        host.exchange(hex("02005101"));
        host.exchange(loginPacket(kApplicationPassword));
        QCOMPARE(host.exchange(hex("420013")).toHex(), QByteArray("820013"));
        // The reply has already been read; polling on is what lets the endpoint find out that the
        // device has left.
        host.poll();
        host.poll();
        QVERIFY(!endpoint.isOpen());
        QCOMPARE(FakeHid::devices().size(), 0);
        // Back after the delay under the bootloader's product id and a new path.
        QTRY_COMPARE(FakeHid::devices().size(), 1);
        QCOMPARE(FakeHid::devices().first()->productId(), quint16(0x10F1));
        QCOMPARE(FakeHid::devices().first()->path(), QByteArray("/dev/hidraw-test.2"));

        UsbHidEndpoint bootloader(0x1C6E, 0x10F1);
        ProductionHost again(bootloader, FrameFormat::SevenE);
        QCOMPARE(again.exchange(hex("020014")).toHex(), QByteArray("820014004f00000000"));
        hid.unplug();
        again.poll();
        QVERIFY(!bootloader.isOpen());
        // In hidapi, product id 0 matches any product, so this rules out both modes at once.
        QVERIFY(hid_enumerate(0x1C6E, 0) == nullptr);
        hid.plug();
        QCOMPARE(QByteArray(FakeHid::devices().first()->path()), QByteArray("/dev/hidraw-test.3"));
        // A closed endpoint is not used again when the device returns; a new one is opened after
        // each arrival.
        UsbHidEndpoint replugged(0x1C6E, 0x10F1);
        ProductionHost third(replugged, FrameFormat::SevenE);
        QCOMPARE(third.exchange(hex("020052")).toHex(), QByteArray("820052010000")); // logged out by the power loss
    }

    void twoDetectorsOnTheFakeBus()
    {
        auto first = makeDetector(DetectorMode::Application, FrameFormat::SevenE);
        auto second = makeDetector(DetectorMode::Application, FrameFormat::SevenE);
        second->settings().serialNumber = QByteArray(16, '\x22');
        EmulatedHidDevice a(first);
        EmulatedHidDevice b(second);
        hid_device_info* found = hid_enumerate(0x1C6E, 0x10F0);
        QVERIFY(found && found->next && !found->next->next);
        QVERIFY(QByteArray(found->path) != QByteArray(found->next->path));
        // The path belongs to the enumeration list, so the device must be opened before the list
        // is freed.
        hid_device* handle = hid_open_path(found->next->path);
        hid_free_enumeration(found);
        QVERIFY(handle);
        // Report number 0, then a 7e frame for command 0x52: sequence 00, checksum 28 over the
        // payload, command FF, length 0003. The initializer fills the rest of the 65 bytes with
        // zeros.
        const unsigned char report[65] = {0, 0x7E, 0x00, 0x28, 0xFF, 0x00, 0x03, 0x02, 0x00, 0x52};
        QCOMPARE(hid_write(handle, report, sizeof report), 65);
        unsigned char input[64] = {};
        QCOMPARE(hid_read(handle, input, sizeof input), 64);
        hid_close(handle);
        QCOMPARE(first->packets().size(), 0);
        QCOMPARE(second->packets().size(), 1);
        // Input arrives without a report number: these 12 bytes are a 6-byte header and the 6-byte
        // status reply, and zero fill may follow.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(input), 12).toHex(), QByteArray("7e00f0ff0006820052010000"));
    }

    void pseudoTerminal_data() { addWayRows(); }
    void pseudoTerminal()
    {
#ifndef FWUP_HAVE_SERIAL_PORT
        QSKIP(fwup::test::kNoSerialPortModule);
#else
        QFETCH(DetectorMode, mode);
        QFETCH(FrameFormat, format);
        auto detector = makeDetector(mode, format);
        EmulatedSerialLine line(detector);
        QVERIFY(line.isValid());
        // The product field follows the frame format, 10b3 for 7e and 1300 for dle16, and the
        // terminal path fills both last fields.
        QCOMPARE(line.location(), QStringLiteral("SRL::0x1c6e::0x%1::%2::%2")
                                      .arg(format == FrameFormat::SevenE ? "10b3" : "1300", line.terminalPath()));
        {
            // This endpoint is destroyed at the end of the block, before the terminal is opened a
            // second time.
            fwup::SerialPortEndpoint endpoint;
            endpoint.port().setPortName(line.terminalPath());
            QVERIFY2(endpoint.port().open(QIODevice::ReadWrite), qPrintable(endpoint.port().errorString()));
            ProductionHost host(endpoint, format);
            runIdentification(host, mode);
        }
        // The line stays up for the next host connection.
        fwup::SerialPortEndpoint endpoint;
        endpoint.port().setPortName(line.terminalPath());
        QVERIFY(endpoint.port().open(QIODevice::ReadWrite));
        ProductionHost host(endpoint, format);
        // Flags 02 in place of 00: the login made by the first host outlives its connection, as
        // closing the terminal does not restart the detector.
        QCOMPARE(host.exchange(hex("020052")).toHex(), QByteArray("820052010200"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestEmulatorTransports)
#include "tst_emulator_transports.moc"
