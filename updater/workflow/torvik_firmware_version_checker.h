#pragma once

#include "updater/core/firmware_version_checker.h"

namespace fwup {

// Rejects offered firmware for one detector type whose detector version is newer than a limit.
class TorvikFirmwareVersionChecker : public FirmwareVersionChecker
{
public:
    TorvikFirmwareVersionChecker(int detectorType, SoftwareVersion limit);

    int check(int detectorType, const SoftwareVersion& version) override;

private:
    int m_detectorType;
    SoftwareVersion m_limit;
};

} // namespace fwup
