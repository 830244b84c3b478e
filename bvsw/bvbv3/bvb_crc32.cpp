/*
 * Computes the package CRC-32 with one of two routines that give the same result, called through a
 * function pointer shared by the whole process. The table routine takes 16 bytes per step; the
 * accelerated one folds the bulk of a long input with carry-less multiplication and leaves the
 * tail to the table routine. The register passes between them without inversion, so one can
 * continue where the other stopped. Selecting an engine is not synchronised with checksums running
 * on other threads.
 */
#include "bvsw/bvbv3/bvb_crc32.h"

#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define BVBV3_X86_ACCELERATION 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace bvsw::bvbv3 {

namespace {

// The reflected form of 0x04C11DB7.
constexpr uint32_t reflectedPolynomial = 0xEDB88320u;

// Slicing-by-16 tables: table[k][b] is the register contribution of byte b seen k bytes earlier.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables makeTables()
{
    CrcTables tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        // Eight shifts push the byte through, lowest bit first. For b = 128 seven shifts bring the
        // set bit down to bit 0, and the eighth drops it and leaves the polynomial, so
        // tables[0][128] is 0xEDB88320.
        uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ ((c & 1u) ? reflectedPolynomial : 0u);
        tables[0][b] = c;
    }
    // Each table adds one zero byte after the byte of the table before it, so k has to run
    // upwards.
    for (uint32_t b = 0; b < 256; ++b)
        for (int k = 1; k < 16; ++k)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFFu];
    return tables;
}

// Built at compile time, so checksums taken during static initialisation already find it filled.
constexpr CrcTables tables = makeTables();

inline uint32_t loadLittleEndian(const uint8_t* p)
{
    uint32_t word;
    // memcpy allows p to have any alignment.
    std::memcpy(&word, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

uint32_t crcTable(const uint8_t* data, size_t length, uint32_t crc)
{
    while (length >= 16) {
        // Only the first word takes in the register, since its 32 bits act on the next four bytes.
        // Byte 0 has 15 bytes behind it in this step and uses tables[15]; byte 15 has none and
        // uses tables[0].
        const uint32_t w0 = loadLittleEndian(data) ^ crc;
        const uint32_t w1 = loadLittleEndian(data + 4);
        const uint32_t w2 = loadLittleEndian(data + 8);
        const uint32_t w3 = loadLittleEndian(data + 12);
        crc = tables[15][w0 & 0xFF] ^ tables[14][(w0 >> 8) & 0xFF] ^ tables[13][(w0 >> 16) & 0xFF]
            ^ tables[12][w0 >> 24] ^ tables[11][w1 & 0xFF] ^ tables[10][(w1 >> 8) & 0xFF]
            ^ tables[9][(w1 >> 16) & 0xFF] ^ tables[8][w1 >> 24] ^ tables[7][w2 & 0xFF]
            ^ tables[6][(w2 >> 8) & 0xFF] ^ tables[5][(w2 >> 16) & 0xFF] ^ tables[4][w2 >> 24]
            ^ tables[3][w3 & 0xFF] ^ tables[2][(w3 >> 8) & 0xFF] ^ tables[1][(w3 >> 16) & 0xFF]
            ^ tables[0][w3 >> 24];
        data += 16;
        length -= 16;
    }
    // The remaining 0 to 15 bytes go one at a time.
    while (length--)
        crc = (crc >> 8) ^ tables[0][(crc ^ *data++) & 0xFF];
    return crc;
}

#ifdef BVBV3_X86_ACCELERATION

bool cpuHasCarrylessMultiply()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // SSE4.1 is required too, because crcFold takes its result out with _mm_extract_epi32.
    return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

__attribute__((target("sse2"))) inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Carries acc forward onto next: each 64-bit half is multiplied by its own constant, and both
// products are XORed into the new data. The distance covered depends on k.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i acc, __m128i next, __m128i k)
{
    const __m128i low = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, next), low);
}

// Folding with carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), constants for the reflected polynomial 0xEDB88320.
// Needs at least 64 bytes and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t crcFold(const uint8_t* data, size_t length, uint32_t crc)
{
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = load(data + 0x00);
    __m128i x2 = load(data + 0x10);
    __m128i x3 = load(data + 0x20);
    __m128i x4 = load(data + 0x30);
    // The running register enters through the first four bytes, just as in crcTable.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    data += 64;
    length -= 64;

    // Four independent lanes each move 64 bytes ahead per turn, so the multiplications of one lane
    // need not wait for another's.
    while (length >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(data + 0x00));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(data + 0x10));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(data + 0x20));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(data + 0x30));
        data += 64;
        length -= 64;
    }

    // The lanes lie 16 bytes apart, so merging them needs the constants for a 16-byte distance.
    // The same constants then take in the up to three whole 16-byte pieces left.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold16(x1, x2, k);
    x1 = fold16(x1, x3, k);
    x1 = fold16(x1, x4, k);
    while (length >= 16) {
        x1 = fold16(x1, load(data), k);
        data += 16;
        length -= 16;
    }

    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    // Mask that keeps the low 32 bits of each 64-bit half.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, k, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    // The first product estimates the quotient, the second multiplies it by the polynomial, and
    // the XOR leaves the remainder in the second 32-bit word.
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, k, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

uint32_t crcAccelerated(const uint8_t* data, size_t length, uint32_t crc)
{
    if (length >= 64) {
        // Clearing the low four bits gives the multiple of 16 that crcFold needs: of 200 bytes,
        // 192 are folded and 8 go to the table.
        const size_t folded = length & ~size_t(15);
        crc = crcFold(data, folded, crc);
        data += folded;
        length -= folded;
    }
    return crcTable(data, length, crc);
}

#endif

using CrcRoutine = uint32_t (*)(const uint8_t*, size_t, uint32_t);

// Holds the active routine and its engine name, which have to change together. It starts with the
// table and moves to the faster engine if the processor has it.
struct CrcDispatch
{
    CrcRoutine routine = crcTable;
    Crc32Engine engine = Crc32Engine::Table;

    CrcDispatch()
    {
        if (crc32EngineAvailable(Crc32Engine::CarrylessMultiply))
            select(Crc32Engine::CarrylessMultiply);
    }

    // Does not test availability; both callers do so first.
    void select(Crc32Engine wanted)
    {
        engine = wanted;
#ifdef BVBV3_X86_ACCELERATION
        routine = wanted == Crc32Engine::CarrylessMultiply ? crcAccelerated : crcTable;
#else
        routine = crcTable;
#endif
    }
};

CrcDispatch& dispatch()
{
    // Created on first use, so checksums work from static initialisers too.
    static CrcDispatch instance;
    return instance;
}

} // namespace

uint32_t bvbCrc32(const uint8_t* data, int length, uint32_t start)
{
    // Has to come before the cast, which would turn a negative length into a huge size.
    if (length <= 0)
        return start;
    return dispatch().routine(data, static_cast<size_t>(length), start);
}

bool crc32EngineAvailable(Crc32Engine engine)
{
    if (engine == Crc32Engine::Table)
        return true;
#ifdef BVBV3_X86_ACCELERATION
    // The processor is asked once and the answer kept.
    static const bool present = cpuHasCarrylessMultiply();
    return present;
#else
    return false;
#endif
}

bool selectCrc32Engine(Crc32Engine engine)
{
    if (!crc32EngineAvailable(engine))
        return false;
    dispatch().select(engine);
    return true;
}

Crc32Engine activeCrc32Engine()
{
    return dispatch().engine;
}

} // namespace bvsw::bvbv3
