/*
 * Translates between raw bytes and detector frames in two wire formats behind one interface. For
 * sending, the base class stamps its running number on what the chosen codec's frame() builds. For
 * receiving, decode() runs a state machine over the bytes and hands each collected frame to
 * finish(), which verifies it. Only verified frames are returned and passed to noteSequence(), so
 * the gap count covers accepted frames alone.
 */
#include "tests/support/emulator/device_frame_codec.h"

#include "tests/support/emulator/device_crc.h"

namespace fwup::test {

namespace {

constexpr quint8 kSevenEStart = 0x7E;
constexpr quint8 kDle = 0x10;
constexpr quint8 kStx = 0x02;
constexpr quint8 kEtx = 0x03;
constexpr int kMaxPayload = 0xFFFF;

// This format has no escaping: after the start byte, the length field alone decides where the
// frame ends, and a 0x7E inside the payload is plain data.
class SevenECodec : public DeviceFrameCodec
{
public:
    FrameFormat format() const override { return FrameFormat::SevenE; }

    QByteArray frame(quint8 sequence, quint8 command, const QByteArray& payload, bool badChecksum) const override
    {
        if (payload.size() > kMaxPayload)
            return {};
        // The checksum covers the payload only, so the sequence, command and length bytes are
        // unprotected in this format.
        quint8 crc = payload.isEmpty() ? 0 : deviceCrc8(payload);
        if (badChecksum)
            crc ^= 0x5A;
        QByteArray out;
        out.reserve(payload.size() + 6);
        out.append(char(kSevenEStart));
        out.append(char(sequence));
        out.append(char(crc));
        out.append(char(command));
        out.append(char(payload.size() >> 8));
        out.append(char(payload.size() & 0xFF));
        out.append(payload);
        return out;
    }

    QVector<DeviceFrame> decode(const QByteArray& bytes) override
    {
        QVector<DeviceFrame> frames;
        for (int i = 0; i < bytes.size(); ++i) {
            const quint8 b = quint8(bytes[i]);
            switch (m_state) {
            case State::Hunt:
                if (b == kSevenEStart) {
                    // Starting from a fresh frame matters because the payload is built by
                    // appending; the previous frame's bytes would otherwise stay in front.
                    m_current = DeviceFrame{};
                    m_state = State::Sequence;
                }
                break;
            case State::Sequence:
                m_current.sequence = b;
                m_state = State::Crc;
                break;
            case State::Crc:
                m_crc = b;
                m_state = State::Command;
                break;
            case State::Command:
                m_current.command = b;
                m_state = State::LengthHigh;
                break;
            case State::LengthHigh:
                m_length = b << 8;
                m_state = State::LengthLow;
                break;
            case State::LengthLow:
                m_length |= b;
                m_state = State::Payload;
                // With no payload there is no further byte to trigger completion, so the frame has
                // to be finished here.
                if (m_length == 0)
                    finish(frames);
                break;
            case State::Payload: {
                // Takes the payload in blocks, limited by both the input and the frame. With a
                // length of 5, 2 bytes held and 10 left in the input, it takes 3 and leaves 7 for
                // the next frames.
                const int take = qMin(bytes.size() - i, m_length - m_current.payload.size());
                m_current.payload.append(bytes.constData() + i, take);
                // The loop's own increment accounts for the last byte taken. At least one byte is
                // taken here, so the index never moves backwards.
                i += take - 1;
                if (m_current.payload.size() == m_length)
                    finish(frames);
                break;
            }
            }
        }
        return frames;
    }

protected:
    // The other members may keep old values, since the next start byte and header overwrite them
    // before they are read.
    void restartDecoder() override { m_state = State::Hunt; }

private:
    enum class State { Hunt, Sequence, Crc, Command, LengthHigh, LengthLow, Payload };

    // Returns to hunting before the check, so that a rejected frame does not block the ones behind
    // it.
    void finish(QVector<DeviceFrame>& frames)
    {
        m_state = State::Hunt;
        const quint8 expected = m_current.payload.isEmpty() ? 0 : deviceCrc8(m_current.payload);
        if (expected != m_crc) {
            ++m_checksumErrors;
            return;
        }
        noteSequence(m_current.sequence);
        frames.append(m_current);
    }

    State m_state = State::Hunt;
    DeviceFrame m_current;
    quint8 m_crc = 0;
    int m_length = 0;
};

class Dle16Codec : public DeviceFrameCodec
{
public:
    FrameFormat format() const override { return FrameFormat::Dle16; }

    QByteArray frame(quint8 sequence, quint8 command, const QByteArray& payload, bool badChecksum) const override
    {
        if (payload.size() > kMaxPayload)
            return {};
        // The CRC covers command, length and payload. The sequence byte stays outside it and is
        // put in front afterwards.
        QByteArray checked;
        checked.append(char(command));
        checked.append(char(payload.size() >> 8));
        checked.append(char(payload.size() & 0xFF));
        checked.append(payload);
        quint16 crc = deviceCrc16(checked);
        if (badChecksum)
            crc ^= 0x5A5A;

        QByteArray body;
        body.append(char(sequence));
        body.append(checked);
        body.append(char(crc >> 8));
        body.append(char(crc & 0xFF));

        QByteArray out;
        // Worst case: every body byte is doubled, plus the two bytes of each marker.
        out.reserve(body.size() * 2 + 4);
        out.append(char(kDle));
        out.append(char(kStx));
        // Doubling applies to the whole body, including sequence, length and CRC, because any of
        // these can be 0x10 and would otherwise read as the start of a marker.
        for (const char c : body) {
            out.append(c);
            if (quint8(c) == kDle)
                out.append(c);
        }
        out.append(char(kDle));
        out.append(char(kEtx));
        return out;
    }

    QVector<DeviceFrame> decode(const QByteArray& bytes) override
    {
        QVector<DeviceFrame> frames;
        for (const char c : bytes) {
            const quint8 b = quint8(c);
            // The flag is a member, so a DLE that ends one call is still paired with the first
            // byte of the next.
            if (!m_escape && b == kDle) {
                m_escape = true;
                continue;
            }
            const bool escaped = m_escape;
            m_escape = false;
            if (escaped && b == kStx) {
                // A start marker always begins a new frame; one inside a frame cuts the old one off.
                if (m_state != State::WaitStart)
                    ++m_framingErrors;
                m_body.clear();
                m_state = State::InFrame;
                continue;
            }
            if (escaped && b == kEtx) {
                if (m_state == State::InFrame)
                    finish(frames);
                m_state = State::WaitStart;
                continue;
            }
            // DLE followed by anything but STX, ETX or DLE is not valid here, so the frame in
            // progress is given up. An escaped DLE passes this test and is stored below as one
            // data byte.
            if (escaped && b != kDle) {
                if (m_state != State::WaitStart)
                    ++m_framingErrors;
                m_state = State::WaitStart;
                continue;
            }
            if (m_state == State::InFrame)
                m_body.append(char(b));
        }
        return frames;
    }

protected:
    void restartDecoder() override
    {
        m_state = State::WaitStart;
        m_escape = false;
        m_body.clear();
    }

private:
    enum class State { WaitStart, InFrame };

    // The unescaped bytes between the markers: sequence, command, length (2), payload, CRC (2).
    void finish(QVector<DeviceFrame>& frames)
    {
        // Six bytes is the size of a frame with an empty payload; the check also keeps the header
        // reads below within the array.
        if (m_body.size() < 6) {
            ++m_framingErrors;
            return;
        }
        // Length bytes 01 2C give 300, so the body must hold exactly 306 bytes.
        const int length = (quint8(m_body[2]) << 8) | quint8(m_body[3]);
        if (m_body.size() != length + 6) {
            ++m_framingErrors;
            return;
        }
        const quint16 received = quint16((quint8(m_body[length + 4]) << 8) | quint8(m_body[length + 5]));
        // Skips the sequence byte and covers command, two length bytes and payload, which is the
        // range that frame() computes the CRC over.
        if (deviceCrc16(m_body.mid(1, length + 3)) != received) {
            ++m_checksumErrors;
            return;
        }
        DeviceFrame f;
        f.sequence = quint8(m_body[0]);
        f.command = quint8(m_body[1]);
        f.payload = m_body.mid(4, length);
        noteSequence(f.sequence);
        frames.append(f);
    }

    State m_state = State::WaitStart;
    bool m_escape = false;
    QByteArray m_body;
};

} // namespace

std::unique_ptr<DeviceFrameCodec> DeviceFrameCodec::create(FrameFormat format)
{
    if (format == FrameFormat::Dle16)
        return std::make_unique<Dle16Codec>();
    return std::make_unique<SevenECodec>();
}

// The number advances only when a frame was produced, so a payload that is too large leaves no gap
// for the host. The 8-bit counter wraps by itself.
QByteArray DeviceFrameCodec::encode(quint8 command, const QByteArray& payload)
{
    QByteArray out = frame(m_txSequence, command, payload);
    if (!out.isEmpty())
        ++m_txSequence;
    return out;
}

QByteArray DeviceFrameCodec::encodeWithBadChecksum(quint8 command, const QByteArray& payload)
{
    QByteArray out = frame(m_txSequence, command, payload, true);
    if (!out.isEmpty())
        ++m_txSequence;
    return out;
}

// The derived codec resets its own parsing state through restartDecoder(); the numbering and
// statistics shared by both formats are cleared here.
void DeviceFrameCodec::restart()
{
    restartDecoder();
    m_txSequence = 0;
    m_haveRxSequence = false;
    m_lastRxSequence = 0;
    m_checksumErrors = 0;
    m_framingErrors = 0;
    m_sequenceGaps = 0;
}

void DeviceFrameCodec::noteSequence(quint8 sequence)
{
    // The cast makes 0 the successor of 255. The first frame after a restart only sets the
    // baseline. A jump from 5 to 8 counts as one gap, and so does a repeated 5.
    if (m_haveRxSequence && sequence != quint8(m_lastRxSequence + 1))
        ++m_sequenceGaps;
    m_haveRxSequence = true;
    m_lastRxSequence = sequence;
}

} // namespace fwup::test
