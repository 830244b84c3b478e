#pragma once

#include "bvsw/protocol/codec.h"

namespace bvsw::fennox {

// Frames 10 02 | sequence | command | length (2) | payload | CRC-16 (2) | 10 03, where every
// 0x10 between the markers is sent twice. The CRC covers command, length and payload.
class Dle16EscapedCodec : public Codec
{
public:
    void decode(Notifier& notifier, Buffer& rx, Buffer& frame, FramePortal& portal) override;
    void encode(Notifier& notifier, quint8 frameCommand, Buffer& payload, Buffer& tx) override;

private:
    enum State : quint32 {
        WAIT_START,
        SEQUENCE,
        COMMAND,
        LENGTH_HIGH,
        LENGTH_LOW,
        PAYLOAD,
        CRC_HIGH,
        CRC_LOW,
        WAIT_END,
    };

    void dataByte(Notifier& notifier, quint8 byte, Buffer& frame);
    void endOfFrame(Notifier& notifier, Buffer& frame, FramePortal& portal);
    void framingError(Notifier& notifier);

    quint32 m_state = WAIT_START;
    quint8 m_lastRxSequence = 255;
    quint8 m_rxSequence = 0;
    quint16 m_rxCrc = 0;
    quint8 m_rxCommand = 0;
    quint16 m_rxLength = 0;
    bool m_escapePending = false;
    quint8 m_txSequence = 0;
};

} // namespace bvsw::fennox
