#pragma once

#include <QtGlobal>

#include <cstddef>

namespace bvsw::fennox {

// CRC-16/SPI-FUJITSU (AUG-CCITT): polynomial 0x1021, start 0x1D0F, not reflected, no final XOR.
constexpr quint16 CRC16_START = 0x1D0F;
quint16 crc16(const quint8* data, std::size_t length, quint16 crc = CRC16_START);
quint16 crc16Byte(quint16 crc, quint8 byte);

// CRC-8/MAXIM-DOW: polynomial 0x31 reflected (0x8C), start 0, reflected, no final XOR.
quint8 crc8(const quint8* data, std::size_t length, quint8 crc = 0);

} // namespace bvsw::fennox
