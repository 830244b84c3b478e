#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace bvsw::bvbv3 {

// The 256-byte main header of a BVBv3 package, held exactly as it lies in the file.
class MainHeader
{
public:
    static constexpr size_t size = 256;
    static constexpr uint32_t formatVersion = 3;
    // The bytes "BVBF" read as a little-endian word.
    static constexpr uint32_t magicValue = 0x46425642u;

    // All zero except magic and version.
    MainHeader();
    explicit MainHeader(const uint8_t* raw);

    uint32_t magic() const;
    uint32_t blockCount() const;
    uint32_t dataLength() const;
    uint32_t version() const;
    uint32_t headerCrc() const;
    std::array<uint8_t, 64> buildDescription() const;
    std::array<uint8_t, 108> reserved() const;
    std::array<uint8_t, 64> trailer() const;

    void setBlockCount(uint32_t count);
    void setDataLength(uint32_t length);
    void setHeaderCrc(uint32_t crc);
    // Throws std::length_error for more than 64 bytes; the rest of the field is zeroed.
    void setBuildDescription(const std::string& text);
    void setBuildDescription(const std::array<uint8_t, 64>& raw);

    // CRC over bytes 0..187; the trailer lies outside it.
    uint32_t computeHeaderCrc() const;
    const std::array<uint8_t, size>& bytes() const { return m_bytes; }

private:
    std::array<uint8_t, size> m_bytes{};
};

// Copied and written as raw file bytes: nothing may join or pad them on any target.
static_assert(sizeof(MainHeader) == MainHeader::size, "a main header is exactly its 256 file bytes");
static_assert(std::is_trivially_copyable<MainHeader>::value, "a main header is copied as raw bytes");

} // namespace bvsw::bvbv3
