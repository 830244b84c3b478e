#pragma once

#include "bvsw/bvbv3/block_type_id.h"
#include "updater/core/detector_type.h"
#include "updater/core/firmware_image_extractor.h"

#include <array>
#include <cstdint>
#include <memory>

namespace bvsw::bvbv3 {
class BvbBlock;
}

namespace fwup {

// Writes the plain firmware image of one catalogued Torvik block ("BVBv3::<index>") to a file.
class TorvikQsuFirmwareImageExtractor : public FirmwareImageExtractor
{
public:
    // An extractor built for a detector type handles only the entries of that type; with NONE it
    // tries every entry.
    TorvikQsuFirmwareImageExtractor(bvsw::bvbv3::BlockTypeId blockType, const uint8_t key[32],
                                    int detectorType = NONE);

    // Never throws. On any failure the result is false and no partial image is left behind.
    bool extract(const FirmwareCatalogEntry& firmware, const QString& outputPath) override;

private:
    bool writeImage(const std::shared_ptr<bvsw::bvbv3::BvbBlock>& block, uint32_t index,
                    const FirmwareCatalogEntry& firmware, const QString& outputPath);

    bvsw::bvbv3::BlockTypeId m_blockType;
    int m_detectorType;
    std::array<uint8_t, 32> m_key;
};

} // namespace fwup
