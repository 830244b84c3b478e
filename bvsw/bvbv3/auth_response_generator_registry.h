#pragma once

#include "bvsw/bvbv3/auth_response_generator.h"
#include "bvsw/bvbv3/block_type_id.h"

#include <functional>
#include <map>
#include <memory>

namespace bvsw::bvbv3 {

using AuthResponseGeneratorFactory = std::function<std::shared_ptr<AuthResponseGenerator>()>;

// Block type id -> factory of the response generators for blocks of that type. Filled during
// static initialisation and only read afterwards.
class AuthResponseGeneratorRegistry : public std::map<BlockTypeId, AuthResponseGeneratorFactory>
{
public:
    // Stores a copy of the factory unless the id has one already (then the first stays): true when added.
    bool add(const BlockTypeId& id, const AuthResponseGeneratorFactory& factory);
};

// The process's registry, created on first use (so static initialisers of any unit may use it).
AuthResponseGeneratorRegistry& authResponseGeneratorRegistry();

} // namespace bvsw::bvbv3
