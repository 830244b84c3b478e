/*
 * Builds and parses frames that have a start byte and a length but no escaping, so a payload may
 * itself contain the start byte. The decoder therefore trusts the length field to find the end of
 * a frame and hunts for a start byte only between frames. Header fields arrive byte by byte, while
 * payloads are copied in blocks. Progress is kept in the members and in the frame buffer, so the
 * caller must pass that buffer back unchanged until the frame is complete. decode() does not
 * consume rx; that is left to the caller.
 */
#include "bvsw/protocol/seven_e_demarcated_codec.h"

#include "bvsw/protocol/crc.h"

#include <algorithm>
#include <cstring>

namespace bvsw::fennox {

namespace {

constexpr quint8 START = 0x7E;

} // namespace

void SevenEDemarcatedCodec::decode(Notifier& notifier, Buffer& rx, Buffer& frame, FramePortal& portal)
{
    const quint32 length = rx.size();
    const quint8* bytes = rx.data();
    quint32 i = 0;
    while (i < length) {
        const quint8 b = bytes[i];
        switch (m_state) {
        case HUNT:
            // Bytes still owed by a payload that could not be stored are passed over, so that a 7E
            // among them is not taken for a start.
            if (m_skipCount > 0) {
                --m_skipCount;
            } else if (b == START) {
                frame.clear();
                notifier.count(events::CODEC, events::CODEC_FRAME_START, 1);
                m_state = SEQUENCE;
            }
            ++i;
            break;
        case SEQUENCE:
            m_rxSequence = b;
            // After a 0, which is also the initial value, any number is accepted. Otherwise the
            // cast lets 255 be followed by 0.
            if (m_lastRxSequence != 0 && b != quint8(m_lastRxSequence + 1))
                notifier.count(events::CODEC, events::CODEC_SEQUENCE_GAP, 1);
            m_state = CRC;
            ++i;
            break;
        case CRC:
            m_rxCrc = b;
            m_state = COMMAND;
            ++i;
            break;
        case COMMAND:
            m_rxCommand = b;
            m_state = LENGTH_HIGH;
            ++i;
            break;
        case LENGTH_HIGH:
            m_rxLength = quint16(b << 8);
            m_state = LENGTH_LOW;
            ++i;
            break;
        case LENGTH_LOW:
            m_rxLength = quint16(m_rxLength + b);
            ++i;
            // 01 00 is 256 and passes with the default limit; 01 01 is 257 and is refused before
            // any payload is stored.
            if (m_rxLength > m_maxRxLength) {
                notifier.count(events::CODEC, events::CODEC_FRAMING_ERROR, 1);
                m_state = HUNT;
            } else {
                // Remembered only once the length is accepted, so a refused header does not shift
                // the expected sequence.
                m_lastRxSequence = m_rxSequence;
                m_state = PAYLOAD;
                // Checked at once, because no payload byte will come to trigger it, and the frame
                // may be the last thing in rx.
                if (m_rxLength == 0)
                    check(notifier, frame, portal);
            }
            break;
        case PAYLOAD: {
            // With a length of 100 and 60 bytes at hand, this call copies 60 and the next one
            // finds 40 missing. The subtraction cannot wrap, since the state is left as soon as
            // the frame holds m_rxLength bytes.
            const quint32 missing = m_rxLength - frame.size();
            const quint32 k = std::min(length - i, missing);
            quint8* target = frame.prepare(notifier, k);
            if (target == nullptr) {
                notifier.notify(events::CODEC, events::CODEC_FRAMING_ERROR);
                notifier.count(events::CODEC, events::CODEC_FRAMING_ERROR, 1);
                m_state = HUNT;
                // The current byte is consumed here and the rest by the hunt: with 40 missing, 1
                // now and 39 skipped.
                m_skipCount = quint16(missing - 1);
                ++i;
                break;
            }
            std::memcpy(target, bytes + i, k);
            frame.commit(notifier, k);
            i += k;
            if (frame.size() >= m_rxLength)
                check(notifier, frame, portal);
            break;
        }
        default:
            // No byte is consumed, so the hunt looks at this one again.
            m_state = HUNT;
            break;
        }
    }
}

void SevenEDemarcatedCodec::check(Notifier& notifier, Buffer& frame, FramePortal& portal)
{
    // Good or bad, the frame ends here, and the next byte belongs to a new hunt.
    m_state = HUNT;
    if (crc8(frame.data(), frame.size()) == m_rxCrc) {
        notifier.count(events::CODEC, events::CODEC_FRAME_DELIVERED, 1);
        portal.handleFrame(notifier, m_rxCommand, frame.data(), frame.size());
    } else {
        notifier.notify(events::CODEC, events::CODEC_SEQUENCE_GAP);
        notifier.count(events::CODEC, events::CODEC_FRAMING_ERROR, 1);
        notifier.count(events::CODEC, events::CODEC_CHECKSUM_MISMATCH, 1);
    }
}

void SevenEDemarcatedCodec::encode(Notifier& notifier, quint8 frameCommand, Buffer& payload, Buffer& tx)
{
    const quint32 n = payload.size();
    if (n > MAX_PAYLOAD) {
        notifier.notify(events::CODEC, events::CODEC_FRAMING_ERROR);
        notifier.count(events::CODEC, events::CODEC_ENCODE_FAILED, 1);
        return;
    }
    quint8* out = tx.prepare(notifier, n + 6);
    if (out == nullptr) {
        notifier.notify(events::CODEC, events::CODEC_FRAMING_ERROR);
        notifier.count(events::CODEC, events::CODEC_ENCODE_FAILED, 1);
        return;
    }
    out[0] = START;
    out[1] = m_txSequence;
    // 0 is also what crc8() gives for no bytes, so check() accepts an empty frame.
    out[2] = n == 0 ? 0 : crc8(payload.data(), n);
    out[3] = frameCommand;
    out[4] = quint8(n >> 8);
    out[5] = quint8(n & 0xFF);
    if (n > 0)
        std::memcpy(out + 6, payload.data(), n);
    // Reached only when the frame was written, so failed encodes use up no sequence number.
    ++m_txSequence;
    tx.commit(notifier, n + 6);
}

} // namespace bvsw::fennox
