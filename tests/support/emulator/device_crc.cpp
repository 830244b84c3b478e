/*
 * Computes the two frame checksums, each call starting from a fixed initial value and keeping no
 * state afterwards.
 */
#include "tests/support/emulator/device_crc.h"

namespace fwup::test {

quint16 deviceCrc16(const QByteArray& bytes)
{
    quint16 crc = 0x1D0F;
    for (const char c : bytes) {
        // This register shifts left, so the byte enters at the top; deviceCrc8 shifts right and
        // takes it at the bottom.
        crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

quint8 deviceCrc8(const QByteArray& bytes)
{
    quint8 crc = 0;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x01) ? static_cast<quint8>((crc >> 1) ^ 0x8C) : static_cast<quint8>(crc >> 1);
    }
    return crc;
}

} // namespace fwup::test
