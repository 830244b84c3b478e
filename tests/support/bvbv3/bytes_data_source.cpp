/*
 * Hands out fixed bytes in pieces from a running position and counts the calls made to it; reset()
 * rewinds, so the same bytes can be read again.
 */
#include "tests/support/bvbv3/bytes_data_source.h"

#include <algorithm>
#include <cstring>

namespace fwup::test {

BytesDataSource::BytesDataSource(QByteArray bytes, uint32_t piece, bool stalls)
    : m_bytes(std::move(bytes))
    , m_piece(piece)
    , m_stalls(stalls)
{
}

void BytesDataSource::reset()
{
    ++resetCalls;
    m_position = 0;
}

void BytesDataSource::finish()
{
    ++finishCalls;
}

uint32_t BytesDataSource::read(uint8_t* buffer, uint32_t length)
{
    ++readCalls;
    if (m_stalls)
        return 0;
    // The smallest limit wins: at position 8 of 10 bytes, a piece of 4 still gives 2.
    const uint32_t n = std::min({length, m_piece, uint32_t(m_bytes.size()) - m_position});
    std::memcpy(buffer, m_bytes.constData() + m_position, n);
    m_position += n;
    return n;
}

uint32_t BytesDataSource::sizeHint() const
{
    return 0;
}

bool BytesDataSource::atEnd() const
{
    return !m_stalls && m_position >= uint32_t(m_bytes.size());
}

} // namespace fwup::test
