/*
 * Builds the process's single key provider from the key set's block, position table and row ids,
 * and tests the block in the constructor so that callers need not call initialise.
 */
#include "bvsw/security/gastellon_obfuscated_key_provider.h"

#include "keys/keyset.h"

namespace fwup {

GastellonObfuscatedKeyProvider::GastellonObfuscatedKeyProvider()
    : FixedMemoryBlockKeyDefragmenter(keyset::keyBlock(), static_cast<std::uint32_t>(keyset::KEY_BLOCK_SIZE),
                                      keyset::keyPositions(), static_cast<ObfuscatedKeyId>(keyset::checkKeyId()),
                                      static_cast<ObfuscatedKeyId>(keyset::digestKeyId()))
{
    // The qualified name calls the base version directly, without virtual dispatch.
    FixedMemoryBlockKeyDefragmenter::initialise();
}

GastellonObfuscatedKeyProvider& obfuscatedKeyProvider()
{
    // Constructed once even when several threads make the first call together, as C++ guarantees
    // for local statics.
    static GastellonObfuscatedKeyProvider provider;
    return provider;
}

} // namespace fwup
