#pragma once

#include "updater/core/firmware_catalog.h"

#include <QDir>
#include <QString>

#include <memory>

namespace fwup {

// The catalogue's key of a detector type in its index; "_" (with a warning) for NONE and
// values outside the enumeration.
QString detectorTypeJsonKey(int type);

// The local store of firmware packages: a copy of every package in one folder, named by the
// MD5 of its contents, and the index "firmware_file_catalog.json" of the firmware they hold,
// per detector type.
class FilesystemFirmwareCatalog : public FirmwareCatalog
{
public:
    explicit FilesystemFirmwareCatalog(const QDir& directory);
    ~FilesystemFirmwareCatalog() override;
    FilesystemFirmwareCatalog(const FilesystemFirmwareCatalog&) = delete;
    FilesystemFirmwareCatalog& operator=(const FilesystemFirmwareCatalog&) = delete;

    // Stores the package, records the entry and saves the index when the entry changed it.
    bool addOrUpdateFirmware(const FirmwareCatalogEntry& entry) override;
    // One import (below): the package is hashed once and the index saved once, and not at all
    // when every entry stands in the index as it is.
    bool addPackageFirmware(const QVector<FirmwareCatalogEntry>& entries) override;
    QVector<FirmwareCatalogEntry> findFirmware(int detectorType, quint8 gprHardwareVersion,
                                               quint8 podHardwareVersion, quint8 mdHardwareVersion) override;
    // Hashes the entry's copy again; a copy whose content no longer has the digest that names it
    // is kept aside and its entries are dropped from the index.
    bool confirmFirmware(const FirmwareCatalogEntry& entry) override;

    // The entries of one package: each add does what addOrUpdateFirmware does, but the package is
    // hashed once and the index saved once, when the import finishes (or ends), so that an
    // import costs the same per entry however large the index is. One import at a time.
    class PackageImport
    {
    public:
        explicit PackageImport(FilesystemFirmwareCatalog& catalog);
        ~PackageImport();
        PackageImport(const PackageImport&) = delete;
        PackageImport& operator=(const PackageImport&) = delete;

        // True when the entry was recorded.
        bool add(const FirmwareCatalogEntry& entry);
        // Puts the changes into the index and saves it when it differs from the saved one; true
        // when something was added and the index on disk holds it. Later calls give the same result.
        bool finish();

    private:
        FilesystemFirmwareCatalog* m_catalog;
        bool m_changed = false;
        bool m_saved = false;
    };

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Offers the package file to every registered firmware file parser and adds every entry they
// list to the catalogue.
void addPackageFileToCatalog(const QString& packagePath, FilesystemFirmwareCatalog& catalog);
// Imports every file of the folder tree, sub-folders included, through addPackageFileToCatalog.
void scanBundledFirmware(const QString& directory, FilesystemFirmwareCatalog& catalog);

} // namespace fwup
