#pragma once

#include <cstdint>

namespace bvsw::bvbv3 {

// The 15-byte header in front of a Torvik firmware image (big-endian fields): format, version,
// supported hardware versions (bit b = hardware version b) and a CRC over the first 11 bytes.
struct QsuMetadataHeader
{
    static constexpr uint32_t size = 15;

    uint32_t format = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    uint32_t hardwareMask = 0;
    uint32_t crc = 0;
};

} // namespace bvsw::bvbv3
