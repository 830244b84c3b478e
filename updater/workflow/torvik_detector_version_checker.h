#pragma once

#include "updater/core/detector_version_checker.h"

namespace fwup {

// Rejects detectors of one type whose software is newer than a limit.
class TorvikDetectorVersionChecker : public DetectorVersionChecker
{
public:
    TorvikDetectorVersionChecker(int detectorType, SoftwareVersion limit);

    int check(const DetectorInfo& detector) override;

private:
    int m_detectorType;
    SoftwareVersion m_limit;
};

} // namespace fwup
