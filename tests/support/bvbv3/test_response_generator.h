#pragma once

#include "bvsw/bvbv3/auth_response_generator.h"

#include <QByteArray>

namespace fwup::test {

// Answers like the packages' generators, written with Qt's SHA-256: SHA-256 over label, challenge
// and secret. Counts its calls.
class TestResponseGenerator : public bvsw::bvbv3::AuthResponseGenerator
{
public:
    TestResponseGenerator(QByteArray label, QByteArray secret);

    std::array<uint8_t, 32> generate(const uint8_t* challenge) override;

    int calls = 0;

private:
    QByteArray m_label;
    QByteArray m_secret;
};

} // namespace fwup::test
