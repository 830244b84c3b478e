#pragma once

#include "bvsw/protocol/buffer.h"
#include "bvsw/protocol/notifier.h"

#include <QtGlobal>

namespace bvsw::fennox {

// What the payload of a frame is.
enum FrameCommand : quint8 {
    TUNNEL = 0xF4,         // a tunnelled frame
    TUNNEL_CONFIG = 0xF5,  // a tunnel set-up record
    CONTROL = 0xFF,        // one control packet
};

// Sink and source of the frames of one connection.
class FramePortal
{
public:
    virtual ~FramePortal() = default;
    // One received frame; data is valid only during the call.
    virtual void handleFrame(Notifier& notifier, quint8 frameCommand, const quint8* data, quint32 length) = 0;
    // The next frame to send; false when there is none.
    virtual bool nextFrame(Notifier& notifier, quint8& frameCommand, Buffer*& payload) = 0;
};

} // namespace bvsw::fennox
