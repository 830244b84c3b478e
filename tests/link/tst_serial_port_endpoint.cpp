/*
 * Runs SerialPortEndpoint against a pseudo terminal, so that real bytes pass through an operating
 * system device without any hardware. The tests bring the port into an open or closed state
 * through endpoint.port(), then call write or read with a notifier and a buffer: write takes bytes
 * out of its buffer, read appends to its buffer. The checks look at the buffers, the far end of
 * the terminal and the notifications. Without the serial port module the class shrinks to a single
 * skipped step.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/platform_skips.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_port_endpoint.h"
#endif

#include <QtTest>

#ifdef FWUP_HAVE_SERIAL_PORT
using bvsw::fennox::StdVectorBuffer;
using fwup::SerialPortEndpoint;
using fwup::test::PseudoTerminal;
using fwup::test::RecordingNotifier;
#endif

class TestSerialPortEndpoint : public QObject
{
    Q_OBJECT

private slots:
#ifndef FWUP_HAVE_SERIAL_PORT
    void initTestCase() { QSKIP(fwup::test::kNoSerialPortModule); }
#else
    void bytesTravelBothWays()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        SerialPortEndpoint endpoint;
        endpoint.port().setPortName(terminal.terminalPath());
        QVERIFY2(endpoint.port().open(QIODevice::ReadWrite), qPrintable(endpoint.port().errorString()));

        RecordingNotifier notifier;
        StdVectorBuffer tx;
        // The explicit length 9 is needed because the data contain zero bytes; read as a plain C
        // string they would end after the first byte, 0x7e.
        const QByteArray outgoing("\x7e\x00\xb3\xff\x00\x03\x02\x00\x14", 9);
        fwup::test::appendBytes(tx, notifier, outgoing);
        endpoint.write(notifier, tx);
        QCOMPARE(tx.size(), 0u);
        QCOMPARE(terminal.readExactly(outgoing.size(), 2000), outgoing);

        const QByteArray incoming("\x10\x02\x00\xff\x00\x00", 6);
        QVERIFY(terminal.write(incoming));
        StdVectorBuffer rx;
        fwup::test::appendBytes(rx, notifier, "x");
        // The comma expression calls read again on each retry, as the six bytes may arrive in
        // several pieces. A read must append just the new bytes behind the "x" already in rx, or
        // the comparison could never succeed.
        QTRY_COMPARE_WITH_TIMEOUT((endpoint.read(notifier, rx), fwup::test::bytesOf(rx)), QByteArray("x") + incoming, 2000);
        QVERIFY(notifier.isQuiet());
    }

    void closedPortEmptiesTxAndReadsNothing()
    {
        SerialPortEndpoint endpoint;
        RecordingNotifier notifier;
        StdVectorBuffer tx;
        StdVectorBuffer rx;
        fwup::test::appendBytes(tx, notifier, "pending");
        fwup::test::appendBytes(rx, notifier, "kept");
        // Bytes for a closed port are dropped, not kept for a later opening, and no notification
        // is raised.
        endpoint.write(notifier, tx);
        endpoint.read(notifier, rx);
        QCOMPARE(tx.size(), 0u);
        QCOMPARE(fwup::test::bytesOf(rx), QByteArray("kept"));
        QVERIFY(notifier.isQuiet());
    }

    void failedWriteClosesThePort()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        SerialPortEndpoint endpoint;
        endpoint.port().setPortName(terminal.terminalPath());
        QVERIFY(endpoint.port().open(QIODevice::ReadWrite));
        // The hang-up comes after open, so the port still counts as open and the failure shows up
        // in write.
        terminal.hangUp();

        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "nobody listens");
        endpoint.write(notifier, tx);
        // The failed write notifies once and closes the port in the same call. The second write
        // below meets a closed port and must leave this count at 1.
        QCOMPARE(notifier.notifications(1, 5), 1);
        QVERIFY(!endpoint.port().isOpen());
        // The bytes stay until the next call finds the port closed and drops them.
        QCOMPARE(tx.size(), 14u);
        endpoint.write(notifier, tx);
        QCOMPARE(tx.size(), 0u);
        QCOMPARE(notifier.notifications(1, 5), 1);
    }

    void portClosedByItsOwnerStaysClosed()
    {
        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        SerialPortEndpoint endpoint;
        endpoint.port().setPortName(terminal.terminalPath());
        QVERIFY(endpoint.port().open(QIODevice::ReadWrite));
        endpoint.port().close();

        RecordingNotifier notifier;
        StdVectorBuffer tx;
        fwup::test::appendBytes(tx, notifier, "lost");
        endpoint.write(notifier, tx);
        QCOMPARE(tx.size(), 0u);
        // write must not reopen the port by itself: none of the four bytes reaches the terminal.
        QVERIFY(terminal.read(100).isEmpty());
    }
#endif
};

QTEST_GUILESS_MAIN(TestSerialPortEndpoint)
#include "tst_serial_port_endpoint.moc"
