#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bvsw::security {

// Hands out keys of KeySize bytes by id.
template <std::size_t KeySize, typename KeyId>
class IKeyProvider
{
public:
    virtual bool isValid() const = 0;
    virtual std::array<std::uint8_t, KeySize> getKey(KeyId id) const = 0;

protected:
    ~IKeyProvider() = default;
};

} // namespace bvsw::security
