#pragma once

#include "bvsw/bvbv3/auth_response_generator.h"

#include <string>

namespace bvsw::bvbv3 {

// The response is SHA-256 over the label, the challenge and the secret, in that order, with no
// separator. Holds no state besides its two texts.
class FixedSecretAuthResponseGenerator : public AuthResponseGenerator
{
public:
    FixedSecretAuthResponseGenerator(const std::string& label, const std::string& secret);

    std::array<uint8_t, 32> generate(const uint8_t* challenge) override;

private:
    std::string m_label;
    std::string m_secret;
};

} // namespace bvsw::bvbv3
