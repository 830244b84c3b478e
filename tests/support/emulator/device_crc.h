#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace fwup::test {

// The two checksums of the detector's frames, computed bit by bit as the detector firmware does
// (deliberately not table-driven, so that they serve as an independent check of the host's tables).

// CRC-16/SPI-FUJITSU: polynomial 0x1021, initial value 0x1D0F, not reflected, no final XOR.
quint16 deviceCrc16(const QByteArray& bytes);

// CRC-8/MAXIM-DOW: polynomial 0x31 reflected (0x8C), initial value 0, reflected, no final XOR.
quint8 deviceCrc8(const QByteArray& bytes);

} // namespace fwup::test
