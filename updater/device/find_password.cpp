/*
 * Tries password generators in registration order, so when several know the same product type, the
 * one registered first decides which password the login uses.
 */
#include "updater/device/find_password.h"

#include "updater/core/fennox_password_generator.h"
#include "updater/core/registry.h"

namespace fwup {

bool findPassword(const quint16& productType, std::vector<std::uint8_t>& password)
{
    const auto generators = globalRegistry<FennoxPasswordGenerator>();
    for (const auto& generator : generators) {
        // Each answer overwrites the previous one.
        password = generator->generate(productType);
        if (!password.empty())
            return true;
    }
    return false;
}

} // namespace fwup
