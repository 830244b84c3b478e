// CRC-32 and SHA-256 rates of the package code next to zlib and Qt in the same run.
// For OpenSSL run beside it: openssl speed -evp sha256 -bytes 32  (and -bytes 64)
#include "bench/bench_timer.h"
#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/sha256.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <zlib.h>

#include <cstdio>
#include <vector>

using namespace bvsw::bvbv3;
using fwup::bench::bestRate;
using fwup::bench::report;

namespace {

// Each timed lambda stores its result in one of these. A volatile store has to be carried out, so
// the compiler can't drop a computation whose result nothing else reads.
volatile uint32_t sinkWord;
volatile uint8_t sinkByte;

// Fills the buffer from a linear congruential generator with a fixed seed, so every run measures
// the same bytes. The unsigned state wraps modulo 2^32 by definition.
std::vector<uint8_t> testData(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t state = 12345;
    for (auto& b : data) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        b = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

// Engine selection outlives each call, so the loop measures one engine after the other and the
// function then has to put a default back.
void crcRates(const std::vector<uint8_t>& data)
{
    const double bytes = double(data.size());
    for (auto engine : {Crc32Engine::CarrylessMultiply, Crc32Engine::Table}) {
        // An engine that can't be selected gets no row; measuring anyway would print the previous
        // engine's rate under the wrong label.
        if (!selectCrc32Engine(engine))
            continue;
        const double rate = bestRate(bytes, [&] { sinkWord = bvbCrc32(data.data(), int(data.size()), 0); });
        report(engine == Crc32Engine::Table ? "bvbCrc32, table (portable)" : "bvbCrc32, carry-less multiply", rate);
    }
    // The loop tries the table last, which would otherwise stay selected for whatever computes a
    // CRC afterwards.
    selectCrc32Engine(crc32EngineAvailable(Crc32Engine::CarrylessMultiply) ? Crc32Engine::CarrylessMultiply
                                                                            : Crc32Engine::Table);
    report("zlib crc32", bestRate(bytes, [&] { sinkWord = uint32_t(crc32(0, data.data(), uInt(data.size()))); }));
}

// Hashes the buffer as separate messages of messageSize bytes each.
void shaMessages(const std::vector<uint8_t>& data, size_t messageSize, const char* label, bool qt)
{
    // Integer division leaves out a partial message at the end, and the rate counts just the bytes
    // hashed. For 1 MiB, 64-byte messages give 16,384 and 32-byte messages 32,768, both without a
    // remainder.
    const size_t count = data.size() / messageSize;
    const double bytes = double(count * messageSize);
    char line[128];
    if (qt) {
        const double rate = bestRate(bytes, [&] {
            // Built once per pass and reset for each message, so constructing the object isn't
            // charged to every short message.
            QCryptographicHash hash(QCryptographicHash::Sha256);
            for (size_t i = 0; i < count; ++i) {
                hash.reset();
                hash.addData(reinterpret_cast<const char*>(data.data() + i * messageSize), int(messageSize));
                sinkByte = uint8_t(hash.result().at(0));
            }
        });
        std::snprintf(line, sizeof line, "QCryptographicHash::Sha256, %s", label);
        report(line, rate);
        return;
    }
    const double rate = bestRate(bytes, [&] {
        uint8_t digest[32];
        for (size_t i = 0; i < count; ++i) {
            Sha256State state;
            sha256Init(state);
            sha256Process(state, data.data() + i * messageSize, messageSize);
            sha256Done(state, digest);
            sinkByte = digest[0];
        }
    });
    // The label asks for the engine in use, so the caller must select one before the call.
    std::snprintf(line, sizeof line, "sha256 (%s), %s",
                  activeSha256Engine() == Sha256Engine::Portable ? "portable" : "SHA extensions", label);
    report(line, rate);
}

void shaRates(const std::vector<uint8_t>& data)
{
    for (auto engine : {Sha256Engine::ShaExtensions, Sha256Engine::Portable}) {
        if (!selectSha256Engine(engine))
            continue;
        const char* name = engine == Sha256Engine::Portable ? "sha256 (portable), one 1 MiB message"
                                                            : "sha256 (SHA extensions), one 1 MiB message";
        report(name, bestRate(double(data.size()), [&] {
                   uint8_t digest[32];
                   sha256(data.data(), data.size(), digest);
                   sinkByte = digest[0];
               }));
        shaMessages(data, 64, "64-byte messages", false);
        shaMessages(data, 32, "32-byte messages", false);
    }
    // Restores the preferred engine, as the loop ends on the portable one.
    selectSha256Engine(sha256EngineAvailable(Sha256Engine::ShaExtensions) ? Sha256Engine::ShaExtensions
                                                                           : Sha256Engine::Portable);
    // fromRawData wraps the buffer without copying it, so no copy is timed; data outlives the
    // call.
    report("QCryptographicHash::Sha256, one 1 MiB message", bestRate(double(data.size()), [&] {
               sinkByte = uint8_t(QCryptographicHash::hash(QByteArray::fromRawData(
                                                               reinterpret_cast<const char*>(data.data()),
                                                               int(data.size())),
                                                           QCryptographicHash::Sha256)
                                      .at(0));
           }));
    shaMessages(data, 64, "64-byte messages", true);
    shaMessages(data, 32, "32-byte messages", true);
}

} // namespace

int main()
{
    // 1 << 20 is 1,048,576 bytes. The printed labels spell out 1 MiB, so they must change together
    // with this size.
    const std::vector<uint8_t> data = testData(1 << 20);
    std::printf("CRC-32 over a 1 MiB buffer\n");
    crcRates(data);
    std::printf("\nSHA-256\n");
    shaRates(data);
    return 0;
}
