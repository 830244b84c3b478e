// The standalone detector-emulator program: it serves a detector on the terminal it announces.

#include "tests/emulator/host_packets.h"

#include "tests/support/platform_skips.h"

#include <QProcess>
#ifdef FWUP_HAVE_SERIAL_PORT
#include <QSerialPort>
#endif
#include <QtTest>

using host_packets::hex;

class TestDetectorEmulatorProgram : public QObject
{
    Q_OBJECT

private slots:
#ifndef FWUP_HAVE_SERIAL_PORT
    // Without the serial port module this is the only slot compiled, so the program is neither
    // started nor named.
    void initTestCase() { QSKIP(fwup::test::kNoSerialPortModule); }
#else
    void servesTheAnnouncedTerminal()
    {
        QProcess program;
        program.start(DETECTOR_EMULATOR_PROGRAM, {"--bootloader", "--serial", "00112233445566778899aabbccddeeff"});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY(program.canReadLine());
        const QByteArray terminal = program.readLine().trimmed();
        QVERIFY2(terminal.startsWith("terminal: /"), terminal.constData());
        QTRY_VERIFY(program.canReadLine());
        // The prefix "terminal: " is 10 characters long, so mid(10) is the bare path, which the
        // location carries twice.
        QCOMPARE(program.readLine().trimmed(), "location: SRL::0x1c6e::0x10b3::" + terminal.mid(10) + "::" + terminal.mid(10));

        QSerialPort port(QString::fromLocal8Bit(terminal.mid(10)));
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.write(hex("7e00b3ff0003020014")); // GET product type
        QByteArray reply;
        // The reply may arrive in pieces, so each try adds what has come. A whole one is 15 bytes:
        // a 6-byte header (7e, sequence, checksum, command ff, two length bytes) and the 9 payload
        // bytes announced by 0009.
        QTRY_VERIFY((reply += port.readAll()).size() >= 15);
        QCOMPARE(reply.toHex(), QByteArray("7e0075ff0009820014004f00000000"));
        port.close();
        // Every packet received is reported.
        QByteArray output;
        // 20 is the command id 0x14 sent above. Output is gathered across tries because a line can
        // be split between reads.
        QTRY_VERIFY((output += program.readAllStandardOutput()).contains(" ms: GET 20 (3 bytes)"));

        program.terminate();
        QVERIFY(program.waitForFinished(5000));
    }
#endif
};

QTEST_GUILESS_MAIN(TestDetectorEmulatorProgram)
#include "tst_detector_emulator_program.moc"
