#pragma once

#include <array>
#include <cstdint>

namespace bvsw::bvbv3 {

// Answers the 32-byte challenge of an encrypted block's crypto header with a 32-byte response.
class AuthResponseGenerator
{
public:
    virtual std::array<uint8_t, 32> generate(const uint8_t* challenge) = 0;
    virtual ~AuthResponseGenerator() = default;
};

} // namespace bvsw::bvbv3
