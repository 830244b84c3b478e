/*
 * Answers a challenge by hashing it between two fixed texts, so equal texts and challenge give the
 * same response.
 */
#include "bvsw/bvbv3/fixed_secret_auth_response_generator.h"

#include "bvsw/bvbv3/sha256.h"

namespace bvsw::bvbv3 {

namespace {

// The challenge arrives as a bare pointer, so the caller must supply at least this many bytes.
constexpr unsigned long CHALLENGE_SIZE = 32;

const uint8_t* bytesOf(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

} // namespace

FixedSecretAuthResponseGenerator::FixedSecretAuthResponseGenerator(const std::string& label, const std::string& secret)
    : m_label(label), m_secret(secret)
{
}

std::array<uint8_t, 32> FixedSecretAuthResponseGenerator::generate(const uint8_t* challenge)
{
    std::array<uint8_t, 32> response{};
    Sha256State state;
    sha256Init(state);
    // Lengths come from size(), so NUL bytes inside the texts are hashed too.
    sha256Process(state, bytesOf(m_label), m_label.size());
    sha256Process(state, challenge, CHALLENGE_SIZE);
    sha256Process(state, bytesOf(m_secret), m_secret.size());
    sha256Done(state, response.data());
    return response;
}

} // namespace bvsw::bvbv3
