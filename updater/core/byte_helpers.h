/*
 * Joins two bytes into a 16-bit value and splits it again: 0x12 and 0x34 give 0x1234.
 */
#pragma once

#include <QtGlobal>

namespace fwup {

inline quint16 combineBytes(const quint8& high, const quint8& low)
{
    return static_cast<quint16>(high * 256 + low);
}

inline void splitBytes(const quint16& value, quint8& high, quint8& low)
{
    high = static_cast<quint8>(value >> 8);
    low = static_cast<quint8>(value & 0xFF);
}

} // namespace fwup
