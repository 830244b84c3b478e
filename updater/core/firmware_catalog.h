#pragma once

#include "updater/core/firmware_catalog_entry.h"

#include <QVector>

namespace fwup {

class FirmwareCatalog
{
public:
    virtual ~FirmwareCatalog() = default;
    virtual bool addOrUpdateFirmware(const FirmwareCatalogEntry& entry) = 0;
    // The entries of one package file, added as one import; stops at the first entry that cannot
    // be added. True when every entry was added. A catalogue that can do better than adding them
    // one by one overrides it.
    virtual bool addPackageFirmware(const QVector<FirmwareCatalogEntry>& entries)
    {
        for (const FirmwareCatalogEntry& entry : entries) {
            if (!addOrUpdateFirmware(entry))
                return false;
        }
        return !entries.isEmpty();
    }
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
