#pragma once

#include "bvsw/bvbv3/block_type_id.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace bvsw::bvbv3 {

// The 88-byte header in front of every block's stored data, held exactly as it lies in the file.
class BlockHeader
{
public:
    static constexpr size_t size = 88;
    // The bytes "BVBB" read as a little-endian word.
    static constexpr uint32_t magicValue = 0x42425642u;

    // All zero except magic.
    BlockHeader();
    explicit BlockHeader(const uint8_t* raw);

    uint32_t magic() const;
    BlockTypeId typeId() const;
    uint32_t dataLength() const;
    uint32_t dataCrc() const;
    uint32_t headerCrc() const;
    std::array<uint8_t, 64> description() const;

    void setMagic(const std::array<uint8_t, 4>& magic);
    void setTypeId(const BlockTypeId& type);
    void setDataLength(uint32_t length);
    void setDataCrc(uint32_t crc);
    void setHeaderCrc(uint32_t crc);
    // Throws std::length_error for more than 64 bytes; the rest of the field is zeroed.
    void setDescription(const std::string& text);
    void setDescription(const std::array<uint8_t, 64>& raw);

    // CRC over bytes 0..83.
    uint32_t computeHeaderCrc() const;
    const std::array<uint8_t, size>& bytes() const { return m_bytes; }

    bool operator==(const BlockHeader& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const BlockHeader& other) const { return !(*this == other); }

private:
    std::array<uint8_t, size> m_bytes{};
};

// Copied and written as raw file bytes: nothing may join or pad them on any target.
static_assert(sizeof(BlockHeader) == BlockHeader::size, "a block header is exactly its 88 file bytes");
static_assert(std::is_trivially_copyable<BlockHeader>::value, "a block header is copied as raw bytes");

} // namespace bvsw::bvbv3
