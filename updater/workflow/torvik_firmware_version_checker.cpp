/*
 * Applies the shared limit rule to a firmware version passed in by the caller, together with the
 * detector type it is meant for.
 */
#include "updater/workflow/torvik_firmware_version_checker.h"

#include "updater/workflow/version_limit.h"

namespace fwup {

TorvikFirmwareVersionChecker::TorvikFirmwareVersionChecker(int detectorType, SoftwareVersion limit)
    : m_detectorType(detectorType), m_limit(limit)
{
}

int TorvikFirmwareVersionChecker::check(int detectorType, const SoftwareVersion& version)
{
    return checkVersionAgainstLimit(m_detectorType, m_limit, detectorType, version);
}

} // namespace fwup
