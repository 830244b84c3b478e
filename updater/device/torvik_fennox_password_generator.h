#pragma once

#include "updater/core/fennox_password_generator.h"

namespace fwup {

// Login passwords of the Torvik platform: product type 78 (application) and 79 (bootloader).
// Each is gathered at run time from its table of the key set; nothing here is ever logged.
class TorvikFennoxPasswordGenerator : public FennoxPasswordGenerator
{
public:
    std::vector<std::uint8_t> generate(const quint16& productType) override;
};

} // namespace fwup
