/*
 * Drives two frame codecs through encode and decode and checks the wire bytes, the delivered
 * frames and the counters. Tests name a codec by a kind string that makeCodec resolves, so one
 * test body can serve both. encodeWith turns a command and payload into wire bytes; a Receiver
 * takes wire bytes in chunks and its codec hands finished frames to a RecordingPortal. Codecs keep
 * state between calls, such as the next sequence number and a half-read frame, so a test must keep
 * the same codec wherever numbering or splitting matters. The bitwise reference CRCs check crc16
 * and crc8 and help to build frames by hand.
 */
#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/crc.h"
#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/recording_notifier.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

using namespace bvsw::fennox;
using fwup::test::RecordingNotifier;
using fwup::test::setBytes;

namespace {

struct Frame
{
    quint8 command;
    QByteArray payload;
    bool operator==(const Frame& other) const { return command == other.command && payload == other.payload; }
};

class RecordingPortal : public FramePortal
{
public:
    void handleFrame(Notifier&, quint8 frameCommand, const quint8* data, quint32 length) override
    {
        // QByteArray copies the bytes, so a recorded frame stays intact when the memory behind
        // data is reused for the next one.
        frames.push_back({frameCommand, QByteArray(reinterpret_cast<const char*>(data), int(length))});
    }
    // The tests call encode directly, so the portal offers no frame and leaves both output
    // arguments untouched.
    bool nextFrame(Notifier&, quint8&, Buffer*&) override { return false; }
    std::vector<Frame> frames;
};

// A buffer whose room is limited, to see what the codecs do when prepare fails.
class BoundedBuffer : public Buffer
{
public:
    explicit BoundedBuffer(quint32 capacity) : m_capacity(capacity) {}
    quint32 size() override { return m_used; }
    quint8* data() override { return m_storage.data(); }
    void consume(Notifier&, quint32 n) override
    {
        // Clamping keeps the erase within the committed bytes. Asking for too much empties the
        // buffer without a notification, unlike StdVectorBuffer.
        n = qMin(n, m_used);
        m_storage.erase(m_storage.begin(), m_storage.begin() + n);
        m_used -= n;
    }
    void clear() override
    {
        m_storage.clear();
        m_used = 0;
    }
    quint32 space() override { return m_capacity - m_used; }
    quint8* prepare(Notifier&, quint32 n) override
    {
        // The sum is made in 64 bits because a 32-bit one could wrap: 4 used plus 0xFFFFFFFF asked
        // for would come out as 3 and pass the check.
        if (quint64(m_used) + n > m_capacity)
            return nullptr;
        // Storage becomes exactly the committed bytes plus n, so a second prepare without a commit
        // hands out the same offset again. Resizing may move the storage, which ends the life of
        // earlier pointers.
        m_storage.resize(m_used + n);
        return m_storage.data() + m_used;
    }
    void commit(Notifier&, quint32 n) override { m_used = qMin<quint32>(m_used + n, quint32(m_storage.size())); }

private:
    // The methods keep m_used <= m_storage.size() <= m_capacity. Bytes between m_used and the end
    // of the storage are prepared but not yet committed.
    std::vector<quint8> m_storage;
    quint32 m_used = 0;
    quint32 m_capacity;
};

// Bit-by-bit reference CRCs, written from the published parameters.
quint16 referenceCrc16(const QByteArray& bytes)
{
    quint16 crc = 0x1D0F;
    for (char c : bytes) {
        // Each byte enters at the top of the register, so its highest bit is handled first.
        crc ^= quint16(quint8(c) << 8);
        // The cast to 16 bits drops the bit shifted out: 0x8000 becomes 0x10000, then 0x11021
        // after the XOR, and is stored as 0x1021.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

quint8 referenceCrc8(const QByteArray& bytes)
{
    // Not reflected form: polynomial 0x31 on bit-reversed input, result bit-reversed.
    auto reverse = [](quint8 v) {
        // Bit 0 moves to bit 7, bit 1 to bit 6 and so on, so 0x01 becomes 0x80.
        quint8 r = 0;
        for (int bit = 0; bit < 8; ++bit)
            r = quint8(r | (((v >> bit) & 1) << (7 - bit)));
        return r;
    };
    quint8 crc = 0;
    for (char c : bytes) {
        crc ^= reverse(quint8(c));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x31) : quint8(crc << 1);
    }
    // For the single byte 0x01 the register starts at 0x80, passes through 0x31, 0x62, 0xC4, 0xB9,
    // 0x43, 0x86 and 0x3D to 0x7A, and reversing that gives 0x5E. With no bytes the result is 0.
    return reverse(crc);
}

const quint8* rawBytes(const QByteArray& bytes)
{
    return reinterpret_cast<const quint8*>(bytes.constData());
}

std::unique_ptr<Codec> makeCodec(const QString& kind)
{
    // Any string other than "dle16" selects the 7e codec, so a further kind needs its own branch
    // before the last return.
    if (kind == QLatin1String("dle16"))
        return std::make_unique<Dle16EscapedCodec>();
    return std::make_unique<SevenEDemarcatedCodec>();
}

// A frame decoder fed in the chunks given.
struct Receiver
{
    explicit Receiver(const QString& kind) : codec(makeCodec(kind)) {}

    void feed(const QByteArray& bytes)
    {
        // setBytes replaces what rx held, so an unfinished frame has to be carried over in the
        // codec and in frame, not in rx.
        setBytes(rx, notifier, bytes);
        codec->decode(notifier, rx, frame, portal);
    }

    std::unique_ptr<Codec> codec;
    // Kept apart from the notifier a test passes to its sender, so the counts checked here come
    // from decoding alone.
    RecordingNotifier notifier;
    StdVectorBuffer rx;
    StdVectorBuffer frame;
    RecordingPortal portal;
};

QByteArray encodeWith(Codec& codec, RecordingNotifier& notifier, quint8 command, const QByteArray& payload)
{
    // Both buffers are new on each call, so the result holds one frame. What carries over is the
    // codec, whose sequence number moves on with each frame it accepts.
    StdVectorBuffer payloadBuffer;
    StdVectorBuffer tx;
    setBytes(payloadBuffer, notifier, payload);
    codec.encode(notifier, command, payloadBuffer, tx);
    return fwup::test::bytesOf(tx);
}

// Start marker 1002, sequence 00, command ff, length 0003 with the high byte first, payload 01 10
// 02 with its 10 doubled, checksum ea5c, end marker 1003. The length counts the payload before
// doubling.
const QByteArray DLE_GOLDEN = QByteArray::fromHex("100200ff000301101002ea5c1003");
// Start byte 7e, sequence 00, checksum b3 over the payload, command ff, length 0003, payload
// 020014. Nothing is escaped and there is no end marker, so the length alone tells where the frame
// stops.
const QByteArray SEVEN_E_GOLDEN = QByteArray::fromHex("7e00b3ff0003020014");

QByteArray richPayload(QRandomGenerator& random, int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i) {
        // Two picks in four force a 0x10 or 0x7E, so marker bytes and pairs of them come up often.
        // Evenly random bytes would give one in 128.
        const quint32 pick = random.bounded(4);
        bytes.append(pick == 0 ? char(0x10) : pick == 1 ? char(0x7E) : char(random.bounded(256)));
    }
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot it is named after then runs once per row; QFETCH finds a column by name, so the variable
// must match the column's name and type.
class TestCodecs : public QObject
{
    Q_OBJECT

private slots:
    void checkValues()
    {
        const QByteArray digits("123456789");
        // Fixed values pin both the tested functions and the references, so a mistake common to
        // the two would still show.
        QCOMPARE(crc16(rawBytes(digits), 9), quint16(0xE5CC));
        QCOMPARE(crc8(rawBytes(digits), 9), quint8(0xA1));
        QCOMPARE(referenceCrc16(digits), quint16(0xE5CC));
        QCOMPARE(referenceCrc8(digits), quint8(0xA1));

        // The fixed seed gives the same payloads on every run, so a failure can be repeated.
        // Lengths run from 0 to 299.
        QRandomGenerator random(7);
        for (int round = 0; round < 50; ++round) {
            const QByteArray bytes = richPayload(random, int(random.bounded(300)));
            QCOMPARE(crc16(rawBytes(bytes), size_t(bytes.size())), referenceCrc16(bytes));
            QCOMPARE(crc8(rawBytes(bytes), size_t(bytes.size())), referenceCrc8(bytes));
        }
        // Continuing over a second part gives the CRC of the whole.
        const QByteArray whole("continued checksum");
        // The third argument is the starting value: the CRC of the first 5 bytes is carried into
        // the rest.
        QCOMPARE(crc16(rawBytes(whole) + 5, size_t(whole.size() - 5), crc16(rawBytes(whole), 5)), referenceCrc16(whole));
    }

    void goldenFrames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("dle16") << "dle16" << QByteArray::fromHex("011002") << DLE_GOLDEN;
        QTest::newRow("7e") << "7e" << QByteArray::fromHex("020014") << SEVEN_E_GOLDEN;
        // With no payload the checksum is 0 and the frame is just its six header bytes.
        QTest::newRow("7e empty") << "7e" << QByteArray() << QByteArray::fromHex("7e0000ff0000");
    }

    void goldenFrames()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        auto codec = makeCodec(kind);
        RecordingNotifier notifier;
        // The codec must be new here, because the expected bytes carry sequence number 0.
        // Comparing as hex keeps a mismatch readable.
        QCOMPARE(encodeWith(*codec, notifier, 0xFF, payload).toHex(), wire.toHex());
        QVERIFY(notifier.isQuiet());

        Receiver receiver(kind);
        receiver.feed(wire);
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(int(receiver.portal.frames[0].command), 0xFF);
        QCOMPARE(receiver.portal.frames[0].payload, payload);
        // In the first argument's group 2, the tests here see counter 0 rise for a delivered
        // frame, 1 for a broken or refused incoming one, 3 for a sequence gap, 4 for a bad
        // checksum and 5 for a frame that encode refuses.
        QCOMPARE(receiver.notifier.counted(2, 0), 1u);
        QCOMPARE(receiver.notifier.counted(2, 1), 0u);
        QCOMPARE(receiver.notifier.counted(2, 3), 0u);
        QCOMPARE(receiver.notifier.counted(2, 4), 0u);
        QCOMPARE(receiver.notifier.counted(2, 2), kind == QLatin1String("7e") ? 1u : 0u);
    }

    // Every place where a read can end, including just after an escape byte.
    void everySplitPoint_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("dle16") << "dle16" << DLE_GOLDEN << QByteArray::fromHex("011002");
        QTest::newRow("7e") << "7e" << SEVEN_E_GOLDEN << QByteArray::fromHex("020014");
    }

    void everySplitPoint()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, payload);
        // Both loops include wire.size(), so empty reads are covered too. The 14-byte frame gives
        // 120 pairs of split points and the 9-byte one 55.
        for (int first = 0; first <= wire.size(); ++first) {
            for (int second = first; second <= wire.size(); ++second) {
                // A new receiver for each pair keeps the frame count at one and the expected
                // sequence number at its start.
                Receiver receiver(kind);
                receiver.feed(wire.left(first));
                receiver.feed(wire.mid(first, second - first));
                receiver.feed(wire.mid(second));
                QVERIFY2(receiver.portal.frames.size() == 1, qPrintable(QStringLiteral("split %1/%2").arg(first).arg(second)));
                QCOMPARE(receiver.portal.frames[0].payload, payload);
            }
        }
        Receiver bytewise(kind);
        for (char c : wire)
            bytewise.feed(QByteArray(1, c));
        QCOMPARE(bytewise.portal.frames.size(), std::size_t(1));
        QCOMPARE(bytewise.portal.frames[0].payload, payload);
    }

    void escapeEndingOneReadAppliesToTheNext()
    {
        // The escaped 0x10 of the payload is split between two reads, and so is the end marker.
        Receiver receiver("dle16");
        // The pair 1010 is found at index 7, so the first read ends with the escape byte at 7, the
        // second carries bytes 8 to 12 and ends with the 10 of the end marker, and the last brings
        // the 03.
        const int escape = DLE_GOLDEN.indexOf(QByteArray::fromHex("1010"));
        receiver.feed(DLE_GOLDEN.left(escape + 1));
        receiver.feed(DLE_GOLDEN.mid(escape + 1, DLE_GOLDEN.size() - escape - 2));
        QVERIFY(receiver.portal.frames.empty());
        receiver.feed(DLE_GOLDEN.right(1));
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(receiver.portal.frames[0].payload, QByteArray::fromHex("011002"));
    }

    void randomPayloadsRoundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("maxLength");
        QTest::newRow("dle16") << "dle16" << 1500;
        // The 7e decoder refuses payloads above 256 bytes, so longer ones could not make the round
        // trip.
        QTest::newRow("7e") << "7e" << 256;
    }

    void randomPayloadsRoundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(int, maxLength);
        QRandomGenerator random(42);
        auto sender = makeCodec(kind);
        Receiver receiver(kind);
        RecordingNotifier notifier;
        std::vector<Frame> sent;
        QByteArray stream;
        for (int i = 0; i < 300; ++i) {
            // The upper bound of bounded is exclusive, hence the + 1 to reach maxLength itself.
            // Values in braces are evaluated left to right, so the command is drawn before the
            // payload and the seed keeps giving the same frames.
            const Frame frame{quint8(random.bounded(256)), richPayload(random, int(random.bounded(maxLength + 1)))};
            sent.push_back(frame);
            stream += encodeWith(*sender, notifier, frame.command, frame.payload);
        }
        int position = 0;
        while (position < stream.size()) {
            // Chunks are 1 to 99 bytes long, so a read may hold part of a frame or several small
            // ones. mid stops at the end of the stream when the last chunk reaches past it.
            const int chunk = int(random.bounded(1, 100));
            receiver.feed(stream.mid(position, chunk));
            position += chunk;
        }
        QCOMPARE(receiver.portal.frames.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            QVERIFY2(receiver.portal.frames[i] == sent[i], qPrintable(QString::number(i)));
        QCOMPARE(receiver.notifier.counted(2, 1), 0u);
        QCOMPARE(receiver.notifier.counted(2, 3), 0u);  // 300 frames: the sequence wraps in order
        QCOMPARE(receiver.notifier.counted(2, 4), 0u);
    }

    void badChecksumDropsOnlyThatFrame_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("crcOffset");  // counted from the end of the frame, or the start
        // The last two bytes are the end marker, so the third from the end is the low byte of the
        // checksum.
        QTest::newRow("dle16") << "dle16" << -3;
        // The checksum follows the start byte and the sequence number.
        QTest::newRow("7e") << "7e" << 2;
    }

    void badChecksumDropsOnlyThatFrame()
    {
        QFETCH(QString, kind);
        QFETCH(int, crcOffset);
        auto sender = makeCodec(kind);
        RecordingNotifier notifier;
        QByteArray bad = encodeWith(*sender, notifier, 0xFF, "first");
        const int index = crcOffset < 0 ? bad.size() + crcOffset : crcOffset;
        bad[index] = char(bad[index] ^ 0x01);
        // Encoded by the same sender, so it carries the next sequence number, as it would in a
        // real stream.
        const QByteArray good = encodeWith(*sender, notifier, 0xFF, "second");

        Receiver receiver(kind);
        receiver.feed(bad + good);
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(receiver.portal.frames[0].payload, QByteArray("second"));
        QCOMPARE(receiver.notifier.counted(2, 4), 1u);
        // Notifications and counters are numbered separately: notification 3 goes with a bad
        // checksum here, while counter 3 is the one for sequence gaps.
        if (kind == QLatin1String("7e")) {
            QCOMPARE(receiver.notifier.notifications(2, 3), 1);
            QCOMPARE(receiver.notifier.counted(2, 1), 1u);
        }
    }

    void sevenELengthLimit()
    {
        RecordingNotifier notifier;
        SevenEDemarcatedCodec sender;
        const QByteArray longest(256, 'a');
        const QByteArray tooLong(257, 'b');
        Receiver receiver("7e");
        receiver.feed(encodeWith(sender, notifier, 0xFF, longest));
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(receiver.portal.frames[0].payload, longest);

        // The encoder accepts 257 bytes although the decoder will not. The refused payload is all
        // 'b', with no 0x7E in it, so the search for a start byte runs on to the "after" frame.
        receiver.feed(encodeWith(sender, notifier, 0xFF, tooLong) + encodeWith(sender, notifier, 0xFF, "after"));
        QCOMPARE(receiver.notifier.counted(2, 1), 1u);
        QCOMPARE(receiver.portal.frames.size(), std::size_t(2));
        QCOMPARE(receiver.portal.frames[1].payload, QByteArray("after"));
    }

    void sevenERefusedLengthIsHuntedThrough()
    {
        // The bytes of a refused frame are examined again: a 0x7E among them starts a frame.
        RecordingNotifier notifier;
        SevenEDemarcatedCodec inner;
        const QByteArray hidden = encodeWith(inner, notifier, 0x01, "in");
        // The header announces 0x0101, or 257 bytes, one over the limit. Had the decoder skipped
        // that many, it would have swallowed the eight hidden bytes.
        QByteArray refused = QByteArray::fromHex("7e0000ff0101") + hidden;
        Receiver receiver("7e");
        receiver.feed(refused);
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(receiver.portal.frames[0].payload, QByteArray("in"));
    }

    void sevenEEmptyPayloadIsDeliveredAtOnce()
    {
        Receiver receiver("7e");
        // The length field is the last thing to arrive, and a zero there must complete the frame
        // without waiting for another byte.
        receiver.feed(QByteArray::fromHex("7e0000ff0000"));
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QVERIFY(receiver.portal.frames[0].payload.isEmpty());
        // The next byte is hunted through: junk, then a frame.
        receiver.feed(QByteArray::fromHex("0102") + QByteArray::fromHex("7e01b3ff0003020014"));
        QCOMPARE(receiver.portal.frames.size(), std::size_t(2));
        QCOMPARE(receiver.portal.frames[1].payload, QByteArray::fromHex("020014"));
        QCOMPARE(receiver.notifier.counted(2, 3), 0u);
    }

    void sevenEPayloadOverThreeReads()
    {
        Receiver receiver("7e");
        RecordingNotifier notifier;
        SevenEDemarcatedCodec sender;
        // Six header bytes and 90 of payload make 96, read as 40, 40 and 16, so the middle read is
        // payload alone.
        const QByteArray wire = encodeWith(sender, notifier, 0xF4, QByteArray(90, 'z'));
        receiver.feed(wire.left(40));
        receiver.feed(wire.mid(40, 40));
        QVERIFY(receiver.portal.frames.empty());
        receiver.feed(wire.mid(80));
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(int(receiver.portal.frames[0].command), 0xF4);
    }

    void sevenENoRoomSkipsThePayload()
    {
        RecordingNotifier notifier;
        SevenEDemarcatedCodec sender;
        // A payload full of 0x7E, so that a decoder that did not skip it would find frames in it.
        const QByteArray first = encodeWith(sender, notifier, 0xFF, QByteArray::fromHex("7e00007e00007e7e7e7e"));
        const QByteArray second = encodeWith(sender, notifier, 0xFF, "ok");
        SevenEDemarcatedCodec codec;
        RecordingNotifier events;
        StdVectorBuffer rx;
        // Four bytes cannot take the ten-byte payload but can take "ok". The payload begins
        // 7e00007e0000, which is a complete empty frame with a matching checksum, so searching
        // through it would deliver a false frame.
        BoundedBuffer frame(4);
        RecordingPortal portal;
        // Eight bytes are the header and two of payload, so the decoder must remember across reads
        // that eight more are to be skipped.
        setBytes(rx, events, first.left(8));  // the payload arrives in two reads
        codec.decode(events, rx, frame, portal);
        setBytes(rx, events, first.mid(8) + second);
        codec.decode(events, rx, frame, portal);
        QCOMPARE(events.notifications(2, 1), 1);
        QCOMPARE(portal.frames.size(), std::size_t(1));
        QCOMPARE(portal.frames[0].payload, QByteArray("ok"));
    }

    void dleFramingErrors()
    {
        RecordingNotifier notifier;
        Dle16EscapedCodec sender;
        QByteArray broken = encodeWith(sender, notifier, 0xFF, "abc");
        const QByteArray good = encodeWith(sender, notifier, 0xFF, "def");
        // A start marker inside a frame breaks it; the frame after needs its own start marker.
        QByteArray restarted = broken.left(6) + QByteArray::fromHex("1002") + broken.mid(2);
        Receiver receiver("dle16");
        // The first six bytes stop just before the payload, then 1002 and the rest of a full frame
        // follow. That second copy is not delivered although it is complete, and the whole stretch
        // counts as one error.
        receiver.feed(restarted + good);
        QCOMPARE(receiver.notifier.counted(2, 1), 1u);
        QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
        QCOMPARE(receiver.portal.frames[0].payload, QByteArray("def"));

        // An unescaped byte where the end marker belongs.
        Receiver second("dle16");
        QByteArray noEnd = broken;
        // The byte replaced is the 10 of the end marker, so the decoder meets 11 straight after
        // the checksum.
        noEnd[noEnd.size() - 2] = 0x11;
        second.feed(noEnd + good);
        QCOMPARE(second.notifier.counted(2, 1), 1u);
        QCOMPARE(second.portal.frames.size(), std::size_t(1));
    }

    void receivedSequenceGaps()
    {
        // Frames numbered as given, payload "x", command 0xFF.
        auto dleFrame = [](quint8 sequence) {
            QByteArray body = QByteArray(1, char(sequence)) + QByteArray::fromHex("ff0001") + "x";
            // mid(1) leaves the sequence number out: the checksum covers the command, the length
            // and the payload.
            const quint16 crc = referenceCrc16(body.mid(1));
            body += char(crc >> 8);
            body += char(crc & 0xFF);
            QByteArray wire = QByteArray::fromHex("1002");
            // Doubling comes after the checksum is added, so the checksum is over the plain bytes
            // and its own bytes are escaped as well. The markers stay outside the loop, since
            // doubling their 10 would turn them into data.
            for (char c : body) {
                wire += c;
                if (c == 0x10)
                    wire += c;
            }
            return wire + QByteArray::fromHex("1003");
        };
        // A new dle16 receiver expects number 0, so a first frame numbered 5 already counts as a
        // gap.
        Receiver first("dle16");
        first.feed(dleFrame(5));
        QCOMPARE(first.notifier.counted(2, 3), 1u);
        QCOMPARE(first.portal.frames.size(), std::size_t(1));  // still delivered

        Receiver wrap("dle16");
        for (int sequence = 0; sequence < 256; ++sequence)
            wrap.feed(dleFrame(quint8(sequence)));
        // After 255 the next number is 0, so this 257th frame is in order.
        wrap.feed(dleFrame(0));
        QCOMPARE(wrap.notifier.counted(2, 3), 0u);
        QCOMPARE(wrap.portal.frames.size(), std::size_t(257));

        // This checksum covers the payload alone and stands ahead of the command and length.
        auto sevenEFrame = [](quint8 sequence) {
            return QByteArray::fromHex("7e") + char(sequence) + char(referenceCrc8("x")) + QByteArray::fromHex("ff0001") + "x";
        };
        Receiver seven("7e");
        seven.feed(sevenEFrame(9));  // first frame: not checked
        seven.feed(sevenEFrame(10));
        seven.feed(sevenEFrame(12));  // gap
        seven.feed(sevenEFrame(0));   // gap, and the frame after a 0 is not checked
        seven.feed(sevenEFrame(77));
        // 10 follows 9, so the two gaps are 12 after 10 and 0 after 12. The 77 adds none because
        // it comes after a 0.
        QCOMPARE(seven.notifier.counted(2, 3), 2u);
        QCOMPARE(seven.portal.frames.size(), std::size_t(5));
    }

    void encodedSequenceNumbersWrap_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("sequenceOffset");
        QTest::newRow("dle16") << "dle16" << 2;
        QTest::newRow("7e") << "7e" << 1;
    }

    void encodedSequenceNumbersWrap()
    {
        QFETCH(QString, kind);
        QFETCH(int, sequenceOffset);
        auto codec = makeCodec(kind);
        RecordingNotifier notifier;
        // 258 frames go past the wrap: the last two are expected to carry 0 and 1 again.
        for (int i = 0; i < 258; ++i) {
            const QByteArray wire = encodeWith(*codec, notifier, 0xFF, "p");
            const quint8 expected = quint8(i % 256);
            QCOMPARE(quint8(wire.at(sequenceOffset)), expected);
            // Sequence number 16 is itself the escape byte 0x10, so it must appear twice on the
            // wire.
            if (expected == 0x10 && kind == QLatin1String("dle16"))
                QCOMPARE(quint8(wire.at(sequenceOffset + 1)), quint8(0x10));
        }
    }

    void payloadLimitOnEncode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("overhead");
        // Two bytes each for the start marker, length, checksum and end marker, and one each for
        // sequence and command.
        QTest::newRow("dle16") << "dle16" << 10;
        // One byte each for the start, sequence, checksum and command, and two for the length.
        QTest::newRow("7e") << "7e" << 6;
    }

    void payloadLimitOnEncode()
    {
        QFETCH(QString, kind);
        QFETCH(int, overhead);
        auto codec = makeCodec(kind);
        RecordingNotifier notifier;
        StdVectorBuffer payload;
        StdVectorBuffer tx;
        setBytes(tx, notifier, "queued");
        // 0x10000 is one more than the two-byte length field can hold.
        setBytes(payload, notifier, QByteArray(0x10000, 'a'));
        codec->encode(notifier, 0xFF, payload, tx);
        QCOMPARE(notifier.counted(2, 5), 1u);
        // A refused frame must leave bytes already queued in tx as they were.
        QCOMPARE(fwup::test::bytesOf(tx), QByteArray("queued"));
        if (kind == QLatin1String("7e"))
            QCOMPARE(notifier.notifications(2, 1), 1);

        setBytes(tx, notifier, QByteArray());
        setBytes(payload, notifier, QByteArray(0xFFFF, 'a'));
        codec->encode(notifier, 0xFF, payload, tx);
        QCOMPARE(notifier.counted(2, 5), 1u);
        // The size is exact only when no byte needs escaping, which is why the payload is all 'a'.
        QCOMPARE(int(tx.size()), 0xFFFF + overhead);
        QCOMPARE(quint8(tx.data()[kind == QLatin1String("7e") ? 1 : 2]), quint8(0));  // the refused frame used no number

        // The 7e decoder would refuse a payload this long, so only dle16 is read back.
        if (kind == QLatin1String("dle16")) {
            Receiver receiver(kind);
            receiver.feed(fwup::test::bytesOf(tx));
            QCOMPARE(receiver.portal.frames.size(), std::size_t(1));
            QCOMPARE(receiver.portal.frames[0].payload.size(), 0xFFFF);
        }
    }

    void noRoomInTxRefusesTheFrame_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dle16") << "dle16";
        QTest::newRow("7e") << "7e";
    }

    void noRoomInTxRefusesTheFrame()
    {
        QFETCH(QString, kind);
        auto codec = makeCodec(kind);
        RecordingNotifier notifier;
        StdVectorBuffer payload;
        setBytes(payload, notifier, "abc");
        // The frame needs 13 bytes as dle16 and 9 as 7e, so the second misses by a single byte.
        BoundedBuffer tx(8);
        codec->encode(notifier, 0xFF, payload, tx);
        QCOMPARE(notifier.counted(2, 5), 1u);
        // The refusal must leave no part of a frame behind, since a receiver would take it for the
        // start of one.
        QCOMPARE(tx.size(), 0u);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included after
// it.
QTEST_GUILESS_MAIN(TestCodecs)
#include "tst_codecs.moc"
