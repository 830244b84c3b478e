/*
 * Reads bytes held in memory from a movable position; the size it reports can be set apart from
 * the bytes it holds, and reads still stop at the real end.
 */
#include "tests/support/bvbv3/memory_file_source.h"

#include <QtGlobal>

#include <cstring>

namespace fwup::test {

MemoryFileSource::MemoryFileSource(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

int64_t MemoryFileSource::size()
{
    return m_reportedSize >= 0 ? m_reportedSize : m_bytes.size();
}

void MemoryFileSource::skip(int64_t count)
{
    m_position += count;
}

void MemoryFileSource::seek(int64_t position)
{
    m_position = position;
}

int64_t MemoryFileSource::tell()
{
    return m_position;
}

int64_t MemoryFileSource::read(void* buffer, int64_t count)
{
    // seek() and skip() accept any position, so one outside the bytes is caught here and reads as
    // 0.
    if (m_position < 0 || m_position >= m_bytes.size() || count <= 0)
        return 0;
    qint64 n = qMin<qint64>(count, m_bytes.size() - m_position);
    if (m_readLimit > 0)
        n = qMin(n, m_readLimit);
    std::memcpy(buffer, m_bytes.constData() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

} // namespace fwup::test
