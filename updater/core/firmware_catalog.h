#pragma once

#include "updater/core/firmware_catalog_entry.h"

#include <QVector>

namespace fwup {

class FirmwareCatalog
{
public:
    virtual ~FirmwareCatalog() = default;
    virtual bool addOrUpdateFirmware(const FirmwareCatalogEntry& entry) = 0;
    // Entries for exactly that type and those three hardware versions.
    virtual QVector<FirmwareCatalogEntry> findFirmware(int detectorType, quint8 gprHardwareVersion,
                                                       quint8 podHardwareVersion, quint8 mdHardwareVersion) = 0;
    // True when the package an entry of findFirmware names may be used now: it still holds what
    // the catalogue recorded. A catalogue that finds it changed drops the entry.
    virtual bool confirmFirmware(const FirmwareCatalogEntry& entry)
    {
        (void)entry;
        return true;
    }
};

} // namespace fwup
