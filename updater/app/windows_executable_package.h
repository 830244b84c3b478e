#pragma once

#include "updater/app/executable_package.h"

namespace fwup {

// Resource 666 of type RT_RCDATA of the running executable.
class WindowsExecutablePackage : public ExecutablePackage
{
public:
    static constexpr int RESOURCE_ID = 666;

    Status load(std::vector<std::uint8_t>& bytes) override;
};

} // namespace fwup
