#pragma once

#include "updater/core/firmware_catalog_entry.h"

#include <QString>
#include <QVector>

namespace fwup {

class FirmwareFileParser
{
public:
    virtual ~FirmwareFileParser() = default;
    // The firmware the package holds for this parser; empty when the file is not for it.
    virtual QVector<FirmwareCatalogEntry> parse(const QString& packagePath) = 0;
};

} // namespace fwup
