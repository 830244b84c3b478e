#pragma once

#include <QtGlobal>

#include <type_traits>
#include <vector>

namespace bvsw {

// Bounded big-endian reader over a received packet. Running out of bytes only sets the
// exhausted flag; from then on every read leaves its target unchanged.
class EndianExtractor
{
public:
    EndianExtractor(const quint8* data, quint32 length) : m_cursor(data), m_length(length), m_remaining(length) {}

    template <typename T>
    EndianExtractor& extract(T& value)
    {
        static_assert(std::is_unsigned<T>::value && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                      "extract reads unsigned values of 1, 2 or 4 bytes");
        if (m_exhausted || m_remaining < sizeof(T)) {
            m_exhausted = true;
            return *this;
        }
        quint32 result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result = (result << 8) | m_cursor[i];
        value = T(result);
        advance(sizeof(T));
        return *this;
    }

    // A vector written as its length (of type Length) followed by that many bytes.
    template <typename Length>
    EndianExtractor& extractLengthPrefixed(std::vector<quint8>& bytes)
    {
        Length length = 0;
        const bool hadLength = !m_exhausted && m_remaining >= sizeof(Length);
        extract(length);
        if (!hadLength) {
            bytes.clear();
            return *this;
        }
        // A short body keeps the bytes that arrived: a length field alone never sizes the vector
        // beyond the packet that carries it.
        if (m_remaining < length) {
            bytes.assign(m_cursor, m_cursor + m_remaining);
            m_exhausted = true;
            return *this;
        }
        bytes.assign(m_cursor, m_cursor + length);
        advance(length);
        return *this;
    }

    bool exhausted() const { return m_exhausted; }
    quint32 remaining() const { return m_remaining; }
    quint32 length() const { return m_length; }

private:
    void advance(quint32 n)
    {
        m_cursor += n;
        m_remaining -= n;
    }

    const quint8* m_cursor;
    quint32 m_length;
    quint32 m_remaining;
    bool m_exhausted = false;
};

} // namespace bvsw
