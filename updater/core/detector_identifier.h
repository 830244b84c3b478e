#pragma once

#include "updater/core/detector_info.h"

#include <QString>

namespace fwup {

class DetectorIdentifier
{
public:
    virtual ~DetectorIdentifier() = default;
    // true when the location holds a detector this identifier supports; out is then filled.
    virtual bool identify(const QString& location, DetectorInfo& out) = 0;
};

} // namespace fwup
