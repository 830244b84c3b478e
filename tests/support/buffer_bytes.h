#pragma once

#include "bvsw/protocol/buffer.h"

#include <QByteArray>

#include <cstring>

namespace fwup::test {

// Appends bytes to a protocol buffer the way a writer does (prepare, copy, commit).
inline void appendBytes(bvsw::fennox::Buffer& buffer, bvsw::fennox::Notifier& notifier, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    std::memcpy(buffer.prepare(notifier, quint32(bytes.size())), bytes.constData(), size_t(bytes.size()));
    buffer.commit(notifier, quint32(bytes.size()));
}

// Replaces the contents of a protocol buffer.
inline void setBytes(bvsw::fennox::Buffer& buffer, bvsw::fennox::Notifier& notifier, const QByteArray& bytes)
{
    buffer.clear();
    appendBytes(buffer, notifier, bytes);
}

// The bytes in use of a protocol buffer.
inline QByteArray bytesOf(bvsw::fennox::Buffer& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
}

} // namespace fwup::test
