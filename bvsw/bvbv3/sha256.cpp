/*
 * Computes SHA-256 either in portable C++ or with the x86 SHA instructions, chosen at run time.
 * The streaming calls go in the order init, process as often as needed, done; they gather input
 * into 64-byte blocks and pass these to the compression routine held by a single shared dispatch
 * object. Both routines take the same hash words and raw blocks, so they can replace each other. A
 * caller that has already padded its message can skip the streaming part with sha256PaddedBlock().
 */
#include "bvsw/bvbv3/sha256.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// Guards everything that needs the GCC-style cpuid header, intrinsics or target attribute;
// elsewhere only the portable routine is built.
#define BVBV3_X86_ACCELERATION 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace bvsw::bvbv3 {

namespace {

// Returned when a state's fill count is out of range, for example because it was never
// initialised.
constexpr int invalidState = 16;

// The 16-byte alignment is required: the SHA extension routine reads this table with aligned
// loads.
alignas(16) constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t initialHash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must lie in 1..31, since a shift by 32 would be undefined.
inline uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t loadBigEndian(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Writes each word with its high byte first: 0x6a09e667 becomes 6a 09 e6 67. The memcpy allows out
// to have any alignment.
inline void storeDigest(const uint32_t hash[8], uint8_t out[32])
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = __builtin_bswap32(hash[i]);
    std::memcpy(out, words, sizeof words);
#else
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(hash[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(hash[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(hash[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(hash[i]);
    }
#endif
}

// Folds whole 64-byte blocks into hash and adds no padding; zero blocks leave it unchanged.
void compressPortable(uint32_t hash[8], const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = loadBigEndian(data + 4 * i);
        // Extends the 16 message words to 64, each from four earlier ones: w[16] uses w[0], w[1],
        // w[9] and w[14].
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
        uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g))
                + roundConstants[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The variables shift from h down to a, so each is read before it is overwritten; t1
            // and t2 had to be taken from the old values first.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the hash it started from, which chains the blocks
        // together.
        hash[0] += a;
        hash[1] += b;
        hash[2] += c;
        hash[3] += d;
        hash[4] += e;
        hash[5] += f;
        hash[6] += g;
        hash[7] += h;
    }
}

#ifdef BVBV3_X86_ACCELERATION

bool cpuHasShaExtensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // Both flags are taken now because the next query overwrites ecx. They matter since the
    // routine also uses SSSE3 and SSE4.1 instructions.
    const bool sse41 = ecx & bit_SSE4_1;
    const bool ssse3 = ecx & bit_SSSE3;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return sse41 && ssse3 && (ebx & bit_SHA);
}

// Compression with the SHA extensions. The eight hash words are kept as the two vectors
// ABEF and CDGH that the round instructions expect; each step does four rounds.
__attribute__((target("sha,sse4.1,ssse3"))) void compressShaExtensions(uint32_t hash[8], const uint8_t* data,
                                                                      size_t blocks)
{
    // Reverses the bytes within each 32-bit word, as message words are big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    const __m128i* k = reinterpret_cast<const __m128i*>(roundConstants);

    // Memory holds a..d and e..h. The shuffles reverse the order and regroup the halves, giving,
    // from high word to low, a b e f and c d g h.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0xB1);
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i m[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);

#pragma GCC unroll 16
        // Group g covers rounds 4g to 4g + 3, and m is a ring holding the latest four groups of
        // message words.
        for (int g = 0; g < 16; ++g) {
            __m128i& current = m[g & 3];
            __m128i roundInput = _mm_add_epi32(current, _mm_load_si128(k + g));
            // Each instruction does two rounds with the low two words of its input. The shuffle
            // below brings down the other two, and the two state vectors swap roles.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, roundInput);
            if (g >= 3 && g <= 14) {
                // Finish the schedule words of the next group in the slot of group g - 3.
                __m128i& next = m[(g + 1) & 3];
                // Adds the words seven places back: at g = 3, preparing w[16..19], these are
                // w[9..12]. It needs group g - 1 unmodified, so it must come before the msg1 step
                // below changes that slot.
                next = _mm_add_epi32(next, _mm_alignr_epi8(current, m[(g + 3) & 3], 4));
                next = _mm_sha256msg2_epu32(next, current);
            }
            roundInput = _mm_shuffle_epi32(roundInput, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, roundInput);
            // Starts the words used three groups later: at g = 1 slot 0 begins w[16..19], which g
            // = 3 completes. After g = 12 no further group is needed.
            if (g >= 1 && g <= 12) {
                __m128i& previous = m[(g + 3) & 3];
                previous = _mm_sha256msg1_epu32(previous, current);
            }
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    // Undoes the regrouping so that hash is back in a..h order, as the portable routine leaves it.
    tmp = _mm_shuffle_epi32(abef, 0x1B);
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
    abef = _mm_blend_epi16(tmp, cdgh, 0xF0);
    cdgh = _mm_alignr_epi8(cdgh, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), abef);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hash + 4), cdgh);
}

#endif

using CompressRoutine = void (*)(uint32_t*, const uint8_t*, size_t);

// Keeps the routine and the engine name in step; both change only through select() after
// construction.
struct ShaDispatch
{
    CompressRoutine compress = compressPortable;
    Sha256Engine engine = Sha256Engine::Portable;

    ShaDispatch()
    {
        // The availability check does not go through dispatch(), which is still constructing its
        // instance at this point.
        if (sha256EngineAvailable(Sha256Engine::ShaExtensions))
            select(Sha256Engine::ShaExtensions);
    }

    // Does not test the processor itself; callers must have asked sha256EngineAvailable() first,
    // or an unsupported instruction could be run.
    void select(Sha256Engine wanted)
    {
        engine = wanted;
#ifdef BVBV3_X86_ACCELERATION
        compress = wanted == Sha256Engine::ShaExtensions ? compressShaExtensions : compressPortable;
#else
        compress = compressPortable;
#endif
    }
};

// Created on first use, so hashing also works during the static initialisation of other units.
ShaDispatch& dispatch()
{
    static ShaDispatch instance;
    return instance;
}

} // namespace

int sha256Init(Sha256State& state)
{
    state.length = 0;
    std::memcpy(state.state, initialHash, sizeof initialHash);
    state.curlen = 0;
    return 0;
}

int sha256Process(Sha256State& state, const uint8_t* data, unsigned long length)
{
    // Refuses a fill count beyond the buffer before it can be used as an index.
    if (state.curlen > sizeof state.buf)
        return invalidState;
    const CompressRoutine compress = dispatch().compress;
    while (length > 0) {
        // With an empty buffer, whole blocks are compressed straight from the caller's memory. Of
        // 100 bytes, 64 go this way and 36 are buffered.
        if (state.curlen == 0 && length >= 64) {
            const size_t blocks = length / 64;
            compress(state.state, data, blocks);
            // length counts bits, and only those of compressed blocks; sha256Done() adds the
            // buffered rest.
            state.length += uint64_t(blocks) * 512;
            data += blocks * 64;
            length -= blocks * 64;
        } else {
            const unsigned long room = 64 - state.curlen;
            const unsigned long n = length < room ? length : room;
            std::memcpy(state.buf + state.curlen, data, n);
            state.curlen += static_cast<uint32_t>(n);
            data += n;
            length -= n;
            if (state.curlen == 64) {
                compress(state.state, state.buf, 1);
                state.length += 512;
                state.curlen = 0;
            }
        }
    }
    return 0;
}

// Pads and finishes the message. The state is used up afterwards and needs sha256Init() before it
// is used again; on an error out is not written.
int sha256Done(Sha256State& state, uint8_t out[32])
{
    if (state.curlen >= sizeof state.buf)
        return invalidState;
    const CompressRoutine compress = dispatch().compress;
    state.length += uint64_t(state.curlen) * 8;
    state.buf[state.curlen++] = 0x80;
    // The length needs the last eight bytes. A rest of 55 bytes plus the 0x80 just fits; with 56
    // the padding spills into a further block.
    if (state.curlen > 56) {
        std::memset(state.buf + state.curlen, 0, 64 - state.curlen);
        compress(state.state, state.buf, 1);
        state.curlen = 0;
    }
    std::memset(state.buf + state.curlen, 0, 56 - state.curlen);
    for (int i = 0; i < 8; ++i)
        state.buf[56 + i] = static_cast<uint8_t>(state.length >> (56 - 8 * i));
    compress(state.state, state.buf, 1);
    storeDigest(state.state, out);
    return 0;
}

int sha256SelfTest()
{
    return 2;
}

void sha256(const uint8_t* data, unsigned long length, uint8_t out[32])
{
    Sha256State state;
    sha256Init(state);
    sha256Process(state, data, length);
    sha256Done(state, out);
}

// Costs one compression, but the caller must have placed the 0x80, the zeros and the bit length
// itself, so the message can have at most 55 bytes.
void sha256PaddedBlock(const uint8_t block[64], uint8_t out[32])
{
    uint32_t hash[8];
    std::memcpy(hash, initialHash, sizeof hash);
    dispatch().compress(hash, block, 1);
    storeDigest(hash, out);
}

bool sha256EngineAvailable(Sha256Engine engine)
{
    if (engine == Sha256Engine::Portable)
        return true;
#ifdef BVBV3_X86_ACCELERATION
    // The processor is queried once and the answer kept.
    static const bool present = cpuHasShaExtensions();
    return present;
#else
    return false;
#endif
}

// An unavailable engine leaves the current one in place. The switch affects every later hash in
// the process and is not synchronised, so it must not overlap hashing on another thread.
bool selectSha256Engine(Sha256Engine engine)
{
    if (!sha256EngineAvailable(engine))
        return false;
    dispatch().select(engine);
    return true;
}

Sha256Engine activeSha256Engine()
{
    return dispatch().engine;
}

} // namespace bvsw::bvbv3
