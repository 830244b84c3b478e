#pragma once

#include "bvsw/protocol/notifier.h"

#include <QtGlobal>

namespace bvsw::fennox {

// A byte buffer: bytes in use, possibly followed by prepared bytes. A writer calls prepare,
// writes at most that many bytes at the returned place and commits what it wrote; a reader
// uses size and data and then consumes or clears.
class Buffer
{
public:
    virtual ~Buffer() = default;
    virtual quint32 size() = 0;
    virtual quint8* data() = 0;
    virtual void consume(Notifier& notifier, quint32 n) = 0;
    virtual void clear() = 0;
    virtual quint32 space() = 0;
    // Null when no room can be made.
    virtual quint8* prepare(Notifier& notifier, quint32 n) = 0;
    virtual void commit(Notifier& notifier, quint32 n) = 0;
};

} // namespace bvsw::fennox
