#pragma once

#include "updater/core/check_results.h"
#include "updater/core/software_version.h"

namespace fwup {

// The rule of the version checkers: only versions of their own detector type are judged, and
// those above the limit are rejected. A limit of 0.0.0 accepts every version.
inline int checkVersionAgainstLimit(int checkerType, const SoftwareVersion& limit, int type,
                                    const SoftwareVersion& version)
{
    if (type != checkerType)
        return CHECK_NOT_APPLICABLE;
    if (limit == SoftwareVersion())
        return CHECK_ACCEPTED;
    return version > limit ? CHECK_REJECTED : CHECK_ACCEPTED;
}

} // namespace fwup
