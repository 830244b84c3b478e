#pragma once

#include <cstdint>

namespace bvsw::bvbv3 {

// Running state of one SHA-256 computation (FIPS 180-4), owned by the caller.
struct Sha256State
{
    uint64_t length;       // message bits compressed so far
    uint32_t state[8];     // hash words
    uint32_t curlen;       // bytes waiting in buf
    uint8_t buf[64];
};

// Always 0.
int sha256Init(Sha256State& state);
// 0, or 16 when the state's buffered count is beyond 64 (nothing done then).
int sha256Process(Sha256State& state, const uint8_t* data, unsigned long length);
// Writes the 32-byte digest. 0, or 16 when the buffered count is 64 or more (nothing written then).
int sha256Done(Sha256State& state, uint8_t out[32]);
// No self test is performed; always 2.
int sha256SelfTest();

// The digest of one message in one call.
void sha256(const uint8_t* data, unsigned long length, uint8_t out[32]);
// The digest of a message of at most 55 bytes that the caller has already padded into one 64-byte
// block (message, 0x80, zero bytes, 64-bit big-endian bit length): one compression, no copying.
void sha256PaddedBlock(const uint8_t block[64], uint8_t out[32]);

// Which compression routine the functions above use. The processor's SHA extensions are picked
// automatically when present; the portable routine works everywhere.
enum class Sha256Engine { Portable, ShaExtensions };
bool sha256EngineAvailable(Sha256Engine engine);
// Returns false (and changes nothing) when the engine is not available on this processor.
bool selectSha256Engine(Sha256Engine engine);
Sha256Engine activeSha256Engine();

} // namespace bvsw::bvbv3
