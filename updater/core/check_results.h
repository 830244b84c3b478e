#pragma once

namespace fwup {

// Answer of the detector and firmware version checkers.
enum VersionCheckResult : int {
    CHECK_NOT_APPLICABLE = 0,
    CHECK_REJECTED = 1,
    CHECK_ACCEPTED = 2,
};

// Answer of a detector readiness checker. Every other value shows no warning.
enum DetectorReadiness : int {
    READINESS_NONE = 0,
    READINESS_CHECK_FAILED = 1,
    READINESS_BATTERY_LOW = 3,
};

} // namespace fwup
