#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace fwup {

// Asks the registered password generators in registration order for the login password of the
// product type. true at the first non-empty answer, which is then in password. When every
// generator answers empty, password holds the last (empty) answer; with no generator registered
// it is left unchanged.
bool findPassword(const quint16& productType, std::vector<std::uint8_t>& password);

} // namespace fwup
