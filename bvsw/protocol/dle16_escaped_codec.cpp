/*
 * Turns payloads into escaped, checksummed frames and finds such frames again in a received byte
 * stream. Decoding has two layers: decode() resolves the escape pairs and markers, and dataByte()
 * feeds the plain bytes through the header, payload and checksum states. The state and the pending
 * escape are members, so a frame may be spread over several calls, provided the caller passes the
 * same frame buffer with its contents intact. decode() reads all of rx without consuming it, so
 * the caller has to drop those bytes before the next call.
 */
#include "bvsw/protocol/dle16_escaped_codec.h"

#include "bvsw/protocol/crc.h"

namespace bvsw::fennox {

namespace {

constexpr quint8 DLE = 0x10;
constexpr quint8 STX = 0x02;
constexpr quint8 ETX = 0x03;

} // namespace

// Gives up the current frame. What it left in the frame buffer stays there until the next start
// marker clears it.
void Dle16EscapedCodec::framingError(Notifier& notifier)
{
    notifier.count(events::CODEC, events::CODEC_FRAMING_ERROR, 1);
    m_state = WAIT_START;
}

void Dle16EscapedCodec::decode(Notifier& notifier, Buffer& rx, Buffer& frame, FramePortal& portal)
{
    const quint32 length = rx.size();
    const quint8* bytes = rx.data();
    for (quint32 i = 0; i < length; ++i) {
        const quint8 b = bytes[i];
        // A DLE means nothing until the next byte is known, and that byte may only come with the
        // next call.
        if (!m_escapePending && b == DLE) {
            m_escapePending = true;
            continue;
        }
        if (m_escapePending) {
            m_escapePending = false;
            // Outside a frame other pairs are dropped whole, so in 10 10 02 the second 10 cannot
            // combine with the 02 into a false start marker.
            if (m_state == WAIT_START) {
                if (b == STX) {
                    frame.clear();
                    notifier.count(events::CODEC, events::CODEC_FRAME_START, 1);
                    m_state = SEQUENCE;
                }
            } else if (m_state == WAIT_END) {
                if (b == ETX) {
                    endOfFrame(notifier, frame, portal);
                    m_state = WAIT_START;
                } else {
                    framingError(notifier);
                }
            } else if (b == DLE) {
                // A doubled DLE stands for one data byte, whichever field it falls in.
                dataByte(notifier, b, frame);
            } else {
                framingError(notifier);
            }
            continue;
        }
        if (m_state == WAIT_START)
            continue;
        if (m_state == WAIT_END) {
            framingError(notifier);
            continue;
        }
        dataByte(notifier, b, frame);
    }
}

void Dle16EscapedCodec::dataByte(Notifier& notifier, quint8 b, Buffer& frame)
{
    switch (m_state) {
    case SEQUENCE: {
        m_rxSequence = b;
        // The initial value of 255 makes 0 the expected first number. A gap is only counted; the
        // frame is still decoded, and numbering continues from the number received.
        const bool inOrder = m_lastRxSequence == 255 ? b == 0 : b == quint8(m_lastRxSequence + 1);
        if (!inOrder)
            notifier.count(events::CODEC, events::CODEC_SEQUENCE_GAP, 1);
        m_lastRxSequence = b;
        m_state = COMMAND;
        break;
    }
    case COMMAND:
        m_rxCommand = b;
        m_state = LENGTH_HIGH;
        break;
    case LENGTH_HIGH:
        m_rxLength = quint16(b << 8);
        m_state = LENGTH_LOW;
        break;
    case LENGTH_LOW:
        m_rxLength = quint16(m_rxLength + b);
        // An empty payload has to skip PAYLOAD, which stores a byte before it tests the length and
        // would swallow the first checksum byte.
        m_state = m_rxLength == 0 ? CRC_HIGH : PAYLOAD;
        break;
    case PAYLOAD: {
        quint8* target = frame.prepare(notifier, 1);
        if (target == nullptr) {
            framingError(notifier);
            break;
        }
        *target = b;
        frame.commit(notifier, 1);
        if (frame.size() >= m_rxLength)
            m_state = CRC_HIGH;
        break;
    }
    case CRC_HIGH:
        m_rxCrc = quint16(b << 8);
        m_state = CRC_LOW;
        break;
    case CRC_LOW:
        m_rxCrc = quint16(m_rxCrc + b);
        m_state = WAIT_END;
        break;
    default:
        break;
    }
}

void Dle16EscapedCodec::endOfFrame(Notifier& notifier, Buffer& frame, FramePortal& portal)
{
    // Rebuilt in wire order, since these fields never enter the frame buffer. The sequence number
    // is left out because the checksum does not cover it.
    const quint8 header[] = {m_rxCommand, quint8(m_rxLength >> 8), quint8(m_rxLength & 0xFF)};
    quint16 crc = crc16(header, sizeof header);
    crc = crc16(frame.data(), frame.size(), crc);
    if (crc != m_rxCrc) {
        notifier.count(events::CODEC, events::CODEC_CHECKSUM_MISMATCH, 1);
        return;
    }
    portal.handleFrame(notifier, m_rxCommand, frame.data(), frame.size());
}

void Dle16EscapedCodec::encode(Notifier& notifier, quint8 frameCommand, Buffer& payload, Buffer& tx)
{
    const quint32 n = payload.size();
    if (n > MAX_PAYLOAD) {
        notifier.count(events::CODEC, events::CODEC_ENCODE_FAILED, 1);
        return;
    }
    const quint8* data = payload.data();
    const quint8 header[] = {m_txSequence, frameCommand, quint8(n >> 8), quint8(n & 0xFF)};
    // Starts after the sequence number, and runs over the unescaped bytes, as endOfFrame() does.
    quint16 crc = crc16(header + 1, 3);
    crc = crc16(data, n, crc);
    const quint8 trailer[] = {quint8(crc >> 8), quint8(crc & 0xFF)};

    // Escapes are counted first so that the exact size can be reserved in one piece. The count
    // must cover the same bytes that put() writes below, or the output would not match the
    // committed size.
    quint32 escapes = 0;
    for (quint8 b : header)
        escapes += b == DLE;
    for (quint32 i = 0; i < n; ++i)
        escapes += data[i] == DLE;
    for (quint8 b : trailer)
        escapes += b == DLE;

    // The fixed 10 bytes are two markers of 2, the header of 4 and the checksum of 2. A payload of
    // 10 41 with no other 0x10 in header or checksum takes 2 + 10 + 1 = 13 bytes.
    const quint32 total = n + 10 + escapes;
    quint8* out = tx.prepare(notifier, total);
    if (out == nullptr) {
        notifier.count(events::CODEC, events::CODEC_ENCODE_FAILED, 1);
        return;
    }
    auto put = [&out](quint8 b) {
        *out++ = b;
        if (b == DLE)
            *out++ = DLE;
    };
    *out++ = DLE;
    *out++ = STX;
    for (quint8 b : header)
        put(b);
    for (quint32 i = 0; i < n; ++i)
        put(data[i]);
    for (quint8 b : trailer)
        put(b);
    *out++ = DLE;
    *out++ = ETX;

    // Advanced only for a frame that was really written, so a failed encode leaves no gap for the
    // receiver. It wraps from 255 to 0, which the decoder accepts as in order.
    ++m_txSequence;
    tx.commit(notifier, total);
}

} // namespace bvsw::fennox
