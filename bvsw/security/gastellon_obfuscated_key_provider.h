#pragma once

#include "bvsw/security/fixed_memory_block_key_defragmenter.h"

namespace fwup {

// Rows of the key block's position table. The package keys are 10 to 15; the integrity test's
// check and digest rows come from the key set. Any value 0 to 31 names a row.
enum ObfuscatedKeyId : int {
    PACKAGE_KEY_10 = 10,
    PACKAGE_KEY_11 = 11,
    PACKAGE_KEY_12 = 12,
    PACKAGE_KEY_13 = 13,
    PACKAGE_KEY_14 = 14,
    PACKAGE_KEY_15 = 15,
};

// The application's package keys, over the key block and position table of the key set.
// It tests the block when it is made.
class GastellonObfuscatedKeyProvider : public bvsw::security::FixedMemoryBlockKeyDefragmenter<32, ObfuscatedKeyId>
{
public:
    GastellonObfuscatedKeyProvider();
    GastellonObfuscatedKeyProvider(const GastellonObfuscatedKeyProvider&) = delete;
    GastellonObfuscatedKeyProvider& operator=(const GastellonObfuscatedKeyProvider&) = delete;
};

// The one provider of the process, made and tested on the first call.
GastellonObfuscatedKeyProvider& obfuscatedKeyProvider();

} // namespace fwup
