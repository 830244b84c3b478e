/*
 * Gathers keys whose bytes lie scattered over a memory block and tests that block against a
 * SHA-256 digest stored inside it. A table of positions, one row per key, tells where each byte
 * lies; the check key and the expected digest are rows of the same table, so keyBlockIntact reads
 * both through gatherKey. The header's template runs the test from initialise; until it has
 * passed, getKey calls warnEmptyKey and returns zeros.
 */
#include "bvsw/security/fixed_memory_block_key_defragmenter.h"

#include "bvsw/bvbv3/sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace bvsw::security::detail {

namespace {

constexpr std::size_t DIGEST_SIZE = 32;

} // namespace

void gatherKey(const std::uint8_t* block, std::uint32_t blockSize, const std::uint16_t* table, std::size_t keySize,
               long long row, std::uint8_t* key)
{
    std::fill(key, key + keySize, 0);
    if (row < 0 || static_cast<unsigned long long>(row) >= KEY_TABLE_ROWS)
        return;
    // Row 2 of a table for 32-byte keys starts at entry 64.
    const std::uint16_t* positions = table + static_cast<std::size_t>(row) * keySize;
    for (std::size_t i = 0; i < keySize; ++i) {
        if (positions[i] >= blockSize) {
            // Wipes the bytes copied so far, so the caller gets a whole key or zeros, not a part
            // of one.
            std::fill(key, key + keySize, 0);
            return;
        }
        key[i] = block[positions[i]];
    }
}

bool keyBlockIntact(const std::uint8_t* block, std::uint32_t blockSize, const std::uint16_t* table,
                    std::size_t keySize, int checkId, int digestId)
{
    if (keySize != DIGEST_SIZE)
        return false; // the expected digest is a key: SHA-256 needs 32-byte keys
    const std::uint16_t* end = table + KEY_TABLE_ROWS * keySize;
    // Covers the whole table, not just the two rows used here, so the digest positions can index
    // the copy below without a check of their own.
    if (std::any_of(table, end, [blockSize](std::uint16_t position) { return position >= blockSize; }))
        return false;
    // gatherKey would answer a bad row with zeros instead of a failure, and digestId also indexes
    // the table directly below.
    if (checkId < 0 || digestId < 0 || static_cast<std::size_t>(checkId) >= KEY_TABLE_ROWS
        || static_cast<std::size_t>(digestId) >= KEY_TABLE_ROWS)
        return false;

    std::uint8_t checkKey[DIGEST_SIZE];
    std::uint8_t expected[DIGEST_SIZE];
    gatherKey(block, blockSize, table, keySize, checkId, checkKey);
    gatherKey(block, blockSize, table, keySize, digestId, expected);

    // The expected digest lies inside the hashed block: its bytes are read as zero.
    std::vector<std::uint8_t> hashed(block, block + blockSize);
    const std::uint16_t* digestPositions = table + static_cast<std::size_t>(digestId) * keySize;
    for (std::size_t i = 0; i < keySize; ++i)
        hashed[digestPositions[i]] = 0;

    std::uint8_t digest[DIGEST_SIZE];
    bvbv3::Sha256State state;
    bvbv3::sha256Init(state);
    bvbv3::sha256Process(state, checkKey, keySize);
    bvbv3::sha256Process(state, hashed.data(), hashed.size());
    bvbv3::sha256Done(state, digest);
    return std::memcmp(digest, expected, keySize) == 0;
}

void warnEmptyKey(long long id)
{
    const ucm::LogArgument argument = ucm::LogArgument::signedNumber(id);
    ucm::logToQt(logging::WARN, 51001, "bvsw/security/fixed_memory_block_key_defragmenter", 88,
                 "Providing Empty Key Id: %1", &argument, 1);
}

} // namespace bvsw::security::detail
