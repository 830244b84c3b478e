#pragma once

#include "bvsw/bvbv3/block_type_id.h"
#include "updater/core/firmware_file_parser.h"

#include <array>
#include <cstdint>

namespace fwup {

// Lists the firmware a BVBv3 package holds for one Torvik model: one entry per block of its type
// with a valid metadata header and per hardware version that header supports.
class TorvikFirmwareFileParser : public FirmwareFileParser
{
public:
    TorvikFirmwareFileParser(int detectorType, const bvsw::bvbv3::BlockTypeId& blockType, const uint8_t key[32]);

    // Never throws; an unusable package gives an empty list after a log line.
    QVector<FirmwareCatalogEntry> parse(const QString& packagePath) override;

private:
    int m_detectorType;
    bvsw::bvbv3::BlockTypeId m_blockType;
    std::array<uint8_t, 32> m_key;
};

} // namespace fwup
