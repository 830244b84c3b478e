#pragma once

#include "updater/core/firmware_catalog_entry.h"
#include "updater/core/firmware_downloader.h"

#include <memory>

namespace fwup {

// One firmware offered for the identified detector. Copies share the downloader, which is null
// for firmware that is already in the catalogue.
struct FirmwareCandidate
{
    FirmwareCatalogEntry catalogEntry;
    std::shared_ptr<FirmwareDownloader> downloader;
};

} // namespace fwup
