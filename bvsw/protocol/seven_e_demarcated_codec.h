#pragma once

#include "bvsw/protocol/codec.h"

namespace bvsw::fennox {

// Frames 7E | sequence | CRC-8 of the payload | command | length (2) | payload, unescaped and
// without end marker. Received payloads longer than 256 bytes are refused.
class SevenEDemarcatedCodec : public Codec
{
public:
    static constexpr quint16 MAX_RX_LENGTH = 256;

    void decode(Notifier& notifier, Buffer& rx, Buffer& frame, FramePortal& portal) override;
    void encode(Notifier& notifier, quint8 frameCommand, Buffer& payload, Buffer& tx) override;

private:
    enum State : quint32 {
        HUNT,
        SEQUENCE,
        CRC,
        COMMAND,
        LENGTH_HIGH,
        LENGTH_LOW,
        PAYLOAD,
    };

    void check(Notifier& notifier, Buffer& frame, FramePortal& portal);

    quint32 m_state = HUNT;
    quint16 m_skipCount = 0;
    quint8 m_lastRxSequence = 0;
    quint8 m_rxSequence = 0;
    quint8 m_rxCrc = 0;
    quint8 m_rxCommand = 0;
    quint16 m_rxLength = 0;
    quint8 m_txSequence = 0;
    quint16 m_maxRxLength = MAX_RX_LENGTH;
};

} // namespace bvsw::fennox
