/*
 * Checks the detector-side frame codec against fixed byte strings, against itself and against the
 * production codecs, in both wire formats. Tests build frames with frame(), which is given the
 * sequence number, or encode(), which counts it, and feed the bytes to decode(), which returns the
 * complete frames found. A decoder carries partial frames, sequence tracking and error counts from
 * call to call, so a fresh codec is created where that state must not interfere. CollectingPortal
 * gathers what a production codec decodes, so that direction compares as DeviceFrame values too.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/emulator/device_crc.h"
#include "tests/support/emulator/device_frame_codec.h"
#include "tests/support/recording_notifier.h"

#include <QtTest>

using fwup::test::DeviceFrame;
using fwup::test::DeviceFrameCodec;
using fwup::test::FrameFormat;

Q_DECLARE_METATYPE(fwup::test::FrameFormat)

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Splits a byte stream into 64-byte reports padded with zeros, as a HID link carries it.
QByteArray padToReports(const QByteArray& stream)
{
    QByteArray out = stream;
    // The outer modulo keeps a stream that already fills its last report from gaining an empty
    // one: 1041 bytes get 47 zeros and become 1088, while 128 bytes get none.
    out.append(QByteArray((64 - out.size() % 64) % 64, '\0'));
    return out;
}

std::unique_ptr<bvsw::fennox::Codec> productionCodec(FrameFormat format)
{
    if (format == FrameFormat::Dle16)
        return std::make_unique<bvsw::fennox::Dle16EscapedCodec>();
    return std::make_unique<bvsw::fennox::SevenEDemarcatedCodec>();
}

class CollectingPortal : public bvsw::fennox::FramePortal
{
public:
    void handleFrame(bvsw::fennox::Notifier&, quint8 command, const quint8* data, quint32 length) override
    {
        // The callback passes no sequence number, so 0 fills its place and tests must not compare
        // it. The bytes are copied, so a stored frame does not depend on the memory behind data.
        frames.append({command, 0, QByteArray(reinterpret_cast<const char*>(data), int(length))});
    }
    bool nextFrame(bvsw::fennox::Notifier&, quint8&, bvsw::fennox::Buffer*&) override { return false; }
    QVector<DeviceFrame> frames;
};

// One row per frame format.
void addFormatRows()
{
    QTest::addColumn<FrameFormat>("format");
    QTest::newRow("7e") << FrameFormat::SevenE;
    QTest::newRow("dle16") << FrameFormat::Dle16;
}

} // namespace

class TestDeviceFrameCodec : public QObject
{
    Q_OBJECT

private slots:
    void checksumsMatchPublishedCheckValues()
    {
        QCOMPARE(fwup::test::deviceCrc16("123456789"), quint16(0xE5CC));
        QCOMPARE(fwup::test::deviceCrc8("123456789"), quint8(0xA1));
        // The 16-bit checksum covers command, length and payload as they were before escaping and
        // leaves out the sequence number; EA5C returns in the first golden frame.
        QCOMPARE(fwup::test::deviceCrc16(hex("FF0003011002")), quint16(0xEA5C));
        // The 8-bit checksum covers the payload alone, so an empty payload gives 0, as in the 7e
        // frame with sequence 9.
        QCOMPARE(fwup::test::deviceCrc8(hex("020014")), quint8(0xB3));
        QCOMPARE(fwup::test::deviceCrc8(QByteArray()), quint8(0));
    }

    void goldenFrames_data()
    {
        QTest::addColumn<FrameFormat>("format");
        QTest::addColumn<quint8>("sequence");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        // On the wire: start 1002, sequence 00, command FF, length 0003, payload, checksum EA5C,
        // end 1003. The payload's 10 is doubled, yet the length counts it once.
        QTest::newRow("dle16 with escaped bytes")
            << FrameFormat::Dle16 << quint8(0) << hex("011002") << hex("100200FF000301101002EA5C1003");
        QTest::newRow("7e product type get")
            << FrameFormat::SevenE << quint8(0) << hex("020014") << hex("7E00B3FF0003020014");
        QTest::newRow("7e empty payload") << FrameFormat::SevenE << quint8(9) << QByteArray() << hex("7E0900FF0000");
        // The sequence byte is escaped as well: 0x10 goes out as 1010 and must decode to a single
        // 0x10.
        QTest::newRow("dle16 sequence 0x10 escaped")
            << FrameFormat::Dle16 << quint8(0x10) << hex("020014") << hex("10021010FF0003020014C2881003");
    }

    void goldenFrames()
    {
        QFETCH(FrameFormat, format);
        QFETCH(quint8, sequence);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        auto codec = DeviceFrameCodec::create(format);
        QCOMPARE(codec->frame(sequence, 0xFF, payload).toHex(), wire.toHex());

        const QVector<DeviceFrame> whole = codec->decode(wire);
        QCOMPARE(whole.size(), 1);
        QCOMPARE(whole[0].command, quint8(0xFF));
        QCOMPARE(whole[0].sequence, sequence);
        QCOMPARE(whole[0].payload.toHex(), payload.toHex());

        // The same frame one byte per read (an escape may be pending across reads).
        auto split = DeviceFrameCodec::create(format);
        QVector<DeviceFrame> frames;
        for (int i = 0; i < wire.size(); ++i)
            frames += split->decode(wire.mid(i, 1));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].payload.toHex(), payload.toHex());
    }

    void filePutFrameOverSeventeenReports_data()
    {
        addFormatRows();
    }

    void filePutFrameOverSeventeenReports()
    {
        QFETCH(FrameFormat, format);
        // SET file put of 1024 bytes: 3 header bytes, file id, offset, length, data.
        QByteArray packet = hex("42004E2AF8000004000400");
        // Multiplying by 7 runs through all 256 byte values every 256 bytes, so the data holds
        // both 0x10 and 0x7E and the framing has to cope with its own markers.
        for (int i = 0; i < 1024; ++i)
            packet.append(char(i * 7));
        QCOMPARE(packet.size(), 1035);
        auto host = DeviceFrameCodec::create(format);
        const QByteArray wire = host->frame(3, 0xFF, packet);
        // The 7e format adds 6 header bytes and escapes nothing, so 1035 becomes 1041. The dle16
        // size also depends on how many 0x10 bytes are doubled.
        if (format == FrameFormat::SevenE)
            QCOMPARE(wire.size(), 1041);
        // Each frame is padded by itself, so the second begins a new report and the decoder has to
        // pass over the zeros between them.
        const QByteArray reports = padToReports(wire) + padToReports(host->frame(4, 0xFF, hex("020014")));

        auto device = DeviceFrameCodec::create(format);
        QVector<DeviceFrame> frames;
        for (int at = 0; at < reports.size(); at += 64)
            frames += device->decode(reports.mid(at, 64));
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[0].payload, packet);
        QCOMPARE(frames[1].payload.toHex(), QByteArray("020014"));
        QCOMPARE(device->checksumErrors(), 0);
        QCOMPARE(device->sequenceGaps(), 0);
    }

    void badChecksumAndNoiseAreSkipped_data()
    {
        addFormatRows();
    }

    void badChecksumAndNoiseAreSkipped()
    {
        QFETCH(FrameFormat, format);
        auto host = DeviceFrameCodec::create(format);
        // The last argument, true, makes frame() spoil the checksum. Around the one good frame lie
        // stray bytes, zero fill and a dle16 end marker without a start; just the spoiled frame
        // may count as a checksum error.
        const QByteArray stream = hex("0000AA55") + host->frame(0, 0xFF, hex("020052"), true) + hex("00000000")
            + host->frame(1, 0xFF, hex("020014")) + hex("1003FF");
        auto device = DeviceFrameCodec::create(format);
        const QVector<DeviceFrame> frames = device->decode(stream);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].payload.toHex(), QByteArray("020014"));
        QCOMPARE(device->checksumErrors(), 1);
    }

    void sequenceNumbersWrap()
    {
        auto codec = DeviceFrameCodec::create(FrameFormat::SevenE);
        auto decoder = DeviceFrameCodec::create(FrameFormat::SevenE);
        // 258 frames carry the one-byte counter past its end: frame 256 has number 0 and the last
        // one number 1. The decoder must not take the step from 255 to 0 for a gap.
        for (int i = 0; i < 258; ++i) {
            const QByteArray wire = codec->encode(0xFF, hex("020014"));
            QCOMPARE(quint8(wire[1]), quint8(i & 0xFF));
            QCOMPARE(decoder->decode(wire).size(), 1);
        }
        QCOMPARE(decoder->sequenceGaps(), 0);
        // After number 1 the decoder expects 2, so 7 counts as one gap, however many numbers were
        // missed.
        decoder->decode(codec->frame(7, 0xFF, hex("020014")));
        QCOMPARE(decoder->sequenceGaps(), 1);
        codec->restart();
        QCOMPARE(quint8(codec->encode(0xFF, hex("020014"))[1]), quint8(0));
    }

    void largestPayloads_data()
    {
        addFormatRows();
    }

    void largestPayloads()
    {
        QFETCH(FrameFormat, format);
        auto codec = DeviceFrameCodec::create(format);
        // The length field has 16 bits: 0x10000 bytes are refused with an empty result, and 0xFFFF
        // is the most that fits. Filling with 0x10 makes the dle16 encoder double every payload
        // byte, its longest case.
        QVERIFY(codec->encode(0xFF, QByteArray(0x10000, '\x10')).isEmpty());
        const QByteArray payload(0xFFFF, '\x10');
        const QByteArray wire = codec->encode(0xFF, payload);
        QCOMPARE(quint8(wire[format == FrameFormat::SevenE ? 1 : 2]), quint8(0)); // the refused frame used no number
        const QVector<DeviceFrame> frames = DeviceFrameCodec::create(format)->decode(wire);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].payload, payload);
    }

    // The production codecs and the detector's agree in both directions, frame after frame.
    void agreesWithTheProductionCodecs_data()
    {
        QTest::addColumn<FrameFormat>("format");
        QTest::addColumn<QByteArray>("payload");
        // Holds a start marker, an end marker, two 7E bytes and a final 0x10, which must not merge
        // with the frame's own end marker.
        const QByteArray markers = hex("10021003107E7E0010");
        QByteArray ramp;
        for (int i = 0; i < 256; ++i)
            ramp.append(char(i));
        for (const FrameFormat format : {FrameFormat::SevenE, FrameFormat::Dle16}) {
            const char* name = format == FrameFormat::SevenE ? "7e" : "dle16";
            QTest::addRow("%s empty", name) << format << QByteArray();
            QTest::addRow("%s markers", name) << format << markers;
            QTest::addRow("%s 256 bytes", name) << format << ramp;
        }
    }

    void agreesWithTheProductionCodecs()
    {
        QFETCH(FrameFormat, format);
        QFETCH(QByteArray, payload);
        fwup::test::RecordingNotifier notifier;
        auto host = productionCodec(format);
        auto device = DeviceFrameCodec::create(format);
        bvsw::fennox::StdVectorBuffer buffer;
        bvsw::fennox::StdVectorBuffer tx;
        bvsw::fennox::StdVectorBuffer frame;
        CollectingPortal portal;
        // The codecs live across the three rounds, so both directions run through sequence numbers
        // 0, 1 and 2 without a gap. portal.frames keeps growing too, hence round + 1 frames after
        // a round.
        for (int round = 0; round < 3; ++round) {
            fwup::test::setBytes(buffer, notifier, payload);
            tx.clear();
            host->encode(notifier, 0xFF, buffer, tx);
            const QVector<DeviceFrame> decoded = device->decode(fwup::test::bytesOf(tx));
            QCOMPARE(decoded.size(), 1);
            QCOMPARE(decoded[0].payload, payload);
            QCOMPARE(decoded[0].sequence, quint8(round));

            fwup::test::setBytes(buffer, notifier, device->encode(0xF4, payload));
            host->decode(notifier, buffer, frame, portal);
            QCOMPARE(portal.frames.size(), round + 1);
            QCOMPARE(portal.frames.last().command, quint8(0xF4));
            QCOMPARE(portal.frames.last().payload, payload);
        }
        QCOMPARE(notifier.counted(bvsw::fennox::events::CODEC, bvsw::fennox::events::CODEC_CHECKSUM_MISMATCH), 0u);
        QCOMPARE(notifier.counted(bvsw::fennox::events::CODEC, bvsw::fennox::events::CODEC_SEQUENCE_GAP), 0u);
        QCOMPARE(device->sequenceGaps(), 0);
    }

    void dleStartMarkerInsideFrameStartsOver()
    {
        auto device = DeviceFrameCodec::create(FrameFormat::Dle16);
        const QByteArray good = device->frame(0, 0xFF, hex("020014"));
        // The stray start has sequence 00, command FF and half a length. The bare 1002 that
        // follows cannot be frame content, where 0x10 would be doubled, so decoding restarts there
        // and the broken piece counts as one framing error.
        const QVector<DeviceFrame> frames = device->decode(hex("100200FF00") + good);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(device->framingErrors(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDeviceFrameCodec)
#include "tst_device_frame_codec.moc"
