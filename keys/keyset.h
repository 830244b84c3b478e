#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The secrets of the key set this build was made from (CMake setting FWUP_KEYSET, format in
// keys/README.md). Nothing here may be logged or shown.
namespace fwup::keyset {

constexpr std::size_t KEY_BLOCK_SIZE = 32768;
constexpr std::size_t KEY_ROWS = 32;
constexpr std::size_t KEY_LENGTH = 32;
constexpr std::size_t PASSWORD_TABLE_SIZE = 32768;
constexpr std::size_t PASSWORD_LENGTH = 16;
constexpr int KEY_ISSUE_COUNT = 15;

// The key set's name; "development" for the development key set of the repository.
const char* name();
bool isDevelopment();

// Label and secret texts of the response generator of key issue 1 to 15 (in registration order),
// built piece by piece on every call; empty for any other number.
std::string keyIssueLabel(int issue);
std::string keyIssueSecret(int issue);

// The package key block (KEY_BLOCK_SIZE bytes) and its position table: KEY_ROWS rows of
// KEY_LENGTH positions; position i of row k is the block byte that is byte i of key k.
const std::uint8_t* keyBlock();
const std::uint16_t* keyPositions();
// The rows that hold the integrity test's check key and the expected digest.
int checkKeyId();
int digestKeyId();

// The device-password table (PASSWORD_TABLE_SIZE bytes) and the PASSWORD_LENGTH positions, in
// order, of the login password of product type 78 or 79; null for any other product type.
const std::uint8_t* passwordTable(std::uint16_t productType);
const std::uint16_t* passwordPositions(std::uint16_t productType);

} // namespace fwup::keyset
