#pragma once

#include <QtGlobal>

#include <limits>
#include <type_traits>
#include <vector>

namespace bvsw {

// Big-endian writer appending to a byte vector. Writing past the remaining count, or a
// length-prefixed vector longer than its length field can say, sets the exhausted flag and
// writes nothing; from then on every write does nothing.
class EndianInserter
{
public:
    explicit EndianInserter(std::vector<quint8>& out, quint32 remaining = 0xFFFFFFFFu) : m_out(out), m_remaining(remaining) {}

    template <typename T>
    EndianInserter& insert(T value)
    {
        static_assert(std::is_unsigned<T>::value && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4),
                      "insert writes unsigned values of 1, 2 or 4 bytes");
        if (m_exhausted || m_remaining < sizeof(T)) {
            m_exhausted = true;
            return *this;
        }
        for (std::size_t i = sizeof(T); i > 0; --i)
            m_out.push_back(quint8(quint32(value) >> (8 * (i - 1))));
        m_remaining -= sizeof(T);
        return *this;
    }

    template <typename Length>
    EndianInserter& insertLengthPrefixed(const std::vector<quint8>& bytes)
    {
        if (m_exhausted || bytes.size() > std::numeric_limits<Length>::max()
            || quint64(m_remaining) < sizeof(Length) + quint64(bytes.size())) {
            m_exhausted = true;
            return *this;
        }
        insert(Length(bytes.size()));
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        m_remaining -= quint32(bytes.size());
        return *this;
    }

    bool exhausted() const { return m_exhausted; }

private:
    std::vector<quint8>& m_out;
    quint32 m_remaining;
    bool m_exhausted = false;
};

} // namespace bvsw
