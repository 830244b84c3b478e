/*
 * Computes an authentication answer independently of the library's own generators, so that the two
 * can be compared.
 */
#include "tests/support/bvbv3/test_response_generator.h"

#include <QCryptographicHash>

#include <cstring>

namespace fwup::test {

TestResponseGenerator::TestResponseGenerator(QByteArray label, QByteArray secret)
    : m_label(std::move(label))
    , m_secret(std::move(secret))
{
}

std::array<uint8_t, 32> TestResponseGenerator::generate(const uint8_t* challenge)
{
    ++calls;
    // The challenge must point to at least 32 readable bytes; the hash is 32 bytes too, filling
    // the result exactly.
    const QByteArray response = QCryptographicHash::hash(
        m_label + QByteArray(reinterpret_cast<const char*>(challenge), 32) + m_secret, QCryptographicHash::Sha256);
    std::array<uint8_t, 32> result;
    std::memcpy(result.data(), response.constData(), result.size());
    return result;
}

} // namespace fwup::test
