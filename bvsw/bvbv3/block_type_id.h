#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace bvsw::bvbv3 {

// The eight-byte type of a package block, for example "TORVCBM1". Compared byte by byte.
class BlockTypeId
{
public:
    static constexpr size_t size = 8;

    BlockTypeId() = default;
    explicit BlockTypeId(const uint8_t* bytes) { std::memcpy(m_bytes.data(), bytes, size); }
    // From the eight characters of a literal such as "TORVCBM1".
    explicit BlockTypeId(const char (&text)[size + 1]) { std::memcpy(m_bytes.data(), text, size); }

    const uint8_t* data() const { return m_bytes.data(); }
    // The eight bytes as Latin-1 characters.
    std::string text() const { return std::string(reinterpret_cast<const char*>(m_bytes.data()), size); }

    bool operator==(const BlockTypeId& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const BlockTypeId& other) const { return m_bytes != other.m_bytes; }
    bool operator<(const BlockTypeId& other) const { return m_bytes < other.m_bytes; }

private:
    std::array<uint8_t, size> m_bytes{};
};

static_assert(sizeof(BlockTypeId) == BlockTypeId::size, "a block type id is exactly its eight file bytes");

} // namespace bvsw::bvbv3
