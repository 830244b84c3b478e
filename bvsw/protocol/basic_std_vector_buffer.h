#pragma once

#include "bvsw/protocol/buffer.h"

#include <memory>
#include <vector>

namespace bvsw::fennox {

// A buffer over a growable vector, bounded only by memory. Its storage keeps its capacity
// across clear and consume, so a buffer in steady use does not allocate.
template <typename Allocator = std::allocator<quint8>>
class BasicStdVectorBuffer : public Buffer
{
public:
    quint32 size() override { return m_used; }
    quint8* data() override { return m_storage.data(); }

    void consume(Notifier& notifier, quint32 n) override
    {
        if (n > m_used) {
            notifier.notify(events::BUFFER, events::BUFFER_CONSUME_OVERRUN);
            n = m_used;
        }
        if (n == 0)
            return;
        m_storage.erase(m_storage.begin(), m_storage.begin() + n);
        m_used -= n;
    }

    void clear() override
    {
        m_storage.clear();
        m_used = 0;
    }

    quint32 space() override { return 0xFFFFFFFFu - m_used; }

    quint8* prepare(Notifier&, quint32 n) override
    {
        const std::size_t needed = std::size_t(m_used) + n;
        if (m_storage.size() < needed)
            m_storage.resize(needed, 0);
        return m_storage.data() + m_used;
    }

    void commit(Notifier& notifier, quint32 n) override
    {
        if (std::size_t(m_used) + n > m_storage.size()) {
            notifier.notify(events::BUFFER, events::BUFFER_COMMIT_OVERRUN);
            m_used = static_cast<quint32>(m_storage.size());
            return;
        }
        m_used += n;
    }

    // Length of the storage: the bytes in use and the prepared bytes after them.
    std::size_t storageSize() const { return m_storage.size(); }

private:
    std::vector<quint8, Allocator> m_storage;
    quint32 m_used = 0;
};

using StdVectorBuffer = BasicStdVectorBuffer<>;

} // namespace bvsw::fennox
