/*
 * Applies the shared limit rule to the software version a detector is running now, taking type and
 * version from the same DetectorInfo.
 */
#include "updater/workflow/torvik_detector_version_checker.h"

#include "updater/workflow/version_limit.h"

namespace fwup {

TorvikDetectorVersionChecker::TorvikDetectorVersionChecker(int detectorType, SoftwareVersion limit)
    : m_detectorType(detectorType), m_limit(limit)
{
}

int TorvikDetectorVersionChecker::check(const DetectorInfo& detector)
{
    return checkVersionAgainstLimit(m_detectorType, m_limit, detector.detectorType,
                                    detector.detectorSoftwareVersion);
}

} // namespace fwup
