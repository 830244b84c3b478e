/*
 * Registers factories by plain map insertion, which refuses a second factory for an id, in a
 * registry built once.
 */
#include "bvsw/bvbv3/auth_response_generator_registry.h"

namespace bvsw::bvbv3 {

bool AuthResponseGeneratorRegistry::add(const BlockTypeId& id, const AuthResponseGeneratorFactory& factory)
{
    return emplace(id, factory).second;
}

AuthResponseGeneratorRegistry& authResponseGeneratorRegistry()
{
    static AuthResponseGeneratorRegistry registry;
    return registry;
}

} // namespace bvsw::bvbv3
