#pragma once

#include "updater/core/detector_type.h"
#include "updater/core/software_version.h"

#include <QString>

namespace fwup {

// One firmware image for one combination of hardware versions.
struct FirmwareCatalogEntry
{
    // The package holding the image; after extraction, the plain image file.
    QString filePath;
    int detectorType = NONE;
    SoftwareVersion gprVersion;
    SoftwareVersion podVersion;
    SoftwareVersion detectorVersion;
    quint8 compatibleMdHardwareVersion = 0;
    quint8 compatiblePodHardwareVersion = 0;
    quint8 compatibleGprHardwareVersion = 0;
    // "BVBv3::<block index>" inside the package.
    QString internalPath;
};

} // namespace fwup
