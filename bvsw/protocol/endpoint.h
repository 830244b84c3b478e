#pragma once

#include "bvsw/protocol/buffer.h"
#include "bvsw/protocol/notifier.h"

namespace bvsw::fennox {

// A polled byte transport. Neither operation blocks; failures go to the notifier.
class Endpoint
{
public:
    virtual ~Endpoint() = default;
    // Sends what it can of tx and consumes what was sent.
    virtual void write(Notifier& notifier, Buffer& tx) = 0;
    // Appends what has arrived to rx.
    virtual void read(Notifier& notifier, Buffer& rx) = 0;
};

} // namespace bvsw::fennox
