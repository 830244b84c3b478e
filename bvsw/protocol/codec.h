#pragma once

#include "bvsw/protocol/buffer.h"
#include "bvsw/protocol/frame_portal.h"
#include "bvsw/protocol/notifier.h"

#include <QtGlobal>

namespace bvsw::fennox {

// Turns an endpoint's byte stream into frames and frames into bytes. A frame carries one
// frame command byte and up to 0xFFFF payload bytes.
class Codec
{
public:
    static constexpr quint32 MAX_PAYLOAD = 0xFFFF;

    virtual ~Codec() = default;
    // Runs every byte in use of rx through the decoder (rx is not consumed); every complete
    // frame that passes its check goes to portal.handleFrame. frame is the store of the
    // payload being received, cleared at every frame start.
    virtual void decode(Notifier& notifier, Buffer& rx, Buffer& frame, FramePortal& portal) = 0;
    // Appends one whole frame carrying the bytes in use of payload to tx (payload is not consumed).
    virtual void encode(Notifier& notifier, quint8 frameCommand, Buffer& payload, Buffer& tx) = 0;
};

} // namespace bvsw::fennox
