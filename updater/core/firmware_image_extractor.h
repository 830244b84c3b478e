#pragma once

#include "updater/core/firmware_catalog_entry.h"

#include <QString>

namespace fwup {

class FirmwareImageExtractor
{
public:
    virtual ~FirmwareImageExtractor() = default;
    // true when this extractor handled the entry and wrote the plain image to outputPath.
    virtual bool extract(const FirmwareCatalogEntry& firmware, const QString& outputPath) = 0;
};

} // namespace fwup
