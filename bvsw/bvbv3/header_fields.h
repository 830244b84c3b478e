/*
 * Helpers that read and write fields inside a header's raw byte array, independent of the
 * machine's byte order.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bvsw::bvbv3::detail {

// Bounded little-endian word access shared by the two header types.
template <size_t N>
uint32_t readWord(const std::array<uint8_t, N>& bytes, size_t offset)
{
    // The first test keeps N - offset from wrapping. With N = 256, offset 252 passes, while 253
    // leaves three bytes and throws.
    if (offset > N || N - offset < 4)
        throw std::out_of_range("Offset out of range.");
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) | (uint32_t(bytes[offset + 2]) << 16)
        | (uint32_t(bytes[offset + 3]) << 24);
}

template <size_t N>
void writeWord(std::array<uint8_t, N>& bytes, size_t offset, uint32_t value)
{
    if (offset > N || N - offset < 4)
        throw std::out_of_range("Offset out of range.");
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Only Size is checked, at compile time; the caller must pass an offset with offset + Size within
// N.
template <size_t Size, size_t N>
std::array<uint8_t, Size> copyField(const std::array<uint8_t, N>& bytes, size_t offset)
{
    static_assert(Size <= N);
    std::array<uint8_t, Size> field;
    std::memcpy(field.data(), bytes.data() + offset, Size);
    return field;
}

// Stores a text in a 64-byte description field, padded with NUL bytes.
template <size_t N>
void writeDescription(std::array<uint8_t, N>& bytes, size_t offset, const std::string& text)
{
    constexpr size_t fieldSize = 64;
    // Checked before the field is cleared, so a rejected text leaves it unchanged. A text of
    // exactly 64 bytes fits but leaves no NUL at the end.
    if (text.size() > fieldSize)
        throw std::length_error("String longer than build description.");
    std::memset(bytes.data() + offset, 0, fieldSize);
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

} // namespace bvsw::bvbv3::detail
