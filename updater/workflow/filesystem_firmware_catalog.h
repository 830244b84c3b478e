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

    bool addOrUpdateFirmware(const FirmwareCatalogEntry& entry) override;
    QVector<FirmwareCatalogEntry> findFirmware(int detectorType, quint8 gprHardwareVersion,
                                               quint8 podHardwareVersion, quint8 mdHardwareVersion) override;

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
