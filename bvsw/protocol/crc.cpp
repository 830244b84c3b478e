/*
 * Computes the two frame checksums a byte at a time from tables built at compile time. Both take
 * the running value as an argument, so a checksum can continue over several buffers, and an empty
 * buffer returns it unchanged.
 */
#include "bvsw/protocol/crc.h"

#include <array>

namespace bvsw::fennox {

namespace {

constexpr std::array<quint16, 256> makeCrc16Table()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts at the top because bits leave from the high end: entry 1 reaches 0x8000
        // after seven shifts and ends as 0x1021.
        quint16 value = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? quint16((value << 1) ^ 0x1021) : quint16(value << 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<quint8, 256> makeCrc8Table()
{
    std::array<quint8, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Bits leave from the low end here, so entry 0x80 ends as 0x8C.
        quint8 value = quint8(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x01) ? quint8((value >> 1) ^ 0x8C) : quint8(value >> 1);
        table[i] = value;
    }
    return table;
}

constexpr auto CRC16_TABLE = makeCrc16Table();
constexpr auto CRC8_TABLE = makeCrc8Table();

} // namespace

quint16 crc16Byte(quint16 crc, quint8 byte)
{
    return quint16((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ byte) & 0xFF]);
}

quint16 crc16(const quint8* data, std::size_t length, quint16 crc)
{
    for (std::size_t i = 0; i < length; ++i)
        crc = crc16Byte(crc, data[i]);
    return crc;
}

quint8 crc8(const quint8* data, std::size_t length, quint8 crc)
{
    for (std::size_t i = 0; i < length; ++i)
        crc = CRC8_TABLE[crc ^ data[i]];
    return crc;
}

} // namespace bvsw::fennox
