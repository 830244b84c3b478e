#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace fwup {

class FennoxPasswordGenerator
{
public:
    virtual ~FennoxPasswordGenerator() = default;
    // Login password for the product type; empty when this generator does not serve it.
    virtual std::vector<std::uint8_t> generate(const quint16& productType) = 0;
};

} // namespace fwup
