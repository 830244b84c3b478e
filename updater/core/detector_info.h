#pragma once

#include "updater/core/detector_type.h"
#include "updater/core/software_version.h"

#include <QString>

namespace fwup {

// What an identifier reports about one detector.
struct DetectorInfo
{
    quint8 mdHardwareVersion = 0;
    quint8 gprHardwareVersion = 0;
    quint8 podHardwareVersion = 0;
    SoftwareVersion podSoftwareVersion;
    SoftwareVersion detectorSoftwareVersion;
    SoftwareVersion gprSoftwareVersion;
    int detectorType = NONE;
    QString serialNumber;
    quint32 userVerificationCode = 0;
    QString recordFilePath;
    QString displayName;
    // The model was assumed, or taken from a speculative record of the detector record file.
    bool speculative = false;
    // The detector runs its bootloader: no application firmware at all.
    bool bootloader = false;
};

} // namespace fwup
