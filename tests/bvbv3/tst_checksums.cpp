/*
 * Runs the package's CRC-32 and SHA-256 routines with each selectable engine and compares the
 * results with fixed values, zlib and Qt's own hash. The selected engine is shared state outside
 * the test class: a test selects one, skips if the selection is refused, and cleanup() puts the
 * default back before the next test. Random inputs come from generators with fixed seeds, so a
 * failing length comes up again on the next run. The CRC tests also check that a result can be
 * passed on as the start value of the next piece, and the SHA tests that feeding in pieces equals
 * one call.
 */
#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/sha256.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <cstring>

#include <zlib.h>

#ifdef Q_OS_WIN
#include <intrin.h>
#endif

using namespace bvsw::bvbv3;

// QtTest stores test rows as QVariant values, so both engine enums must be known meta types before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(bvsw::bvbv3::Crc32Engine)
Q_DECLARE_METATYPE(bvsw::bvbv3::Sha256Engine)

namespace {

// The pointer is valid only while the array lives and is not modified. It is non-null even for an
// empty array, which zlibPackageCrc() needs: zlib answers a null buffer with 0 and ignores the
// running value.
const uint8_t* bytes(const QByteArray& data)
{
    return reinterpret_cast<const uint8_t*>(data.constData());
}

// zlib's CRC-32 inverts the register at both ends; inverting around it gives the package CRC.
uint32_t zlibPackageCrc(const QByteArray& data, uint32_t start)
{
    // zlib inverts the value it is given, so passing ~start makes its register begin at start, and
    // the outer inversion undoes the one at its end. With start 0, zlib is given 0xFFFFFFFF and
    // its register begins at 0. With no data the two inversions cancel and start comes back.
    return ~static_cast<uint32_t>(crc32(~start & 0xFFFFFFFFu, bytes(data), static_cast<uInt>(data.size())));
}

// The generator is taken by reference, so successive calls continue one sequence and give
// different data.
QByteArray randomBytes(QRandomGenerator& random, int length)
{
    QByteArray data(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>(random.bounded(256));
    return data;
}

// Uses whichever engine is selected at the time of the call. The return codes are not looked at
// here; a failure shows as a wrong digest in the caller's comparison.
QByteArray shaOf(const QByteArray& message)
{
    uint8_t digest[32];
    Sha256State state;
    sha256Init(state);
    sha256Process(state, bytes(message), static_cast<unsigned long>(message.size()));
    sha256Done(state, digest);
    return QByteArray(reinterpret_cast<const char*>(digest), 32);
}

#ifdef Q_OS_WIN

// Windows keeps no list of processor flags: the names the Linux kernel would report for the
// features the engines need, read from the processor itself (CPUID leaf 1: ECX bit 1 PCLMULQDQ,
// bit 9 SSSE3, bit 19 SSE4.1; leaf 7: EBX bit 29 SHA).
QSet<QByteArray> processorCpuFlags()
{
    int leaf0[4] = {};
    __cpuid(leaf0, 0);
    int leaf1[4] = {};
    __cpuid(leaf1, 1);
    int leaf7[4] = {};
    // Leaf 0 returns the highest supported leaf in EAX. An older processor may answer a higher
    // leaf with unrelated data, so leaf7 stays zero there and "sha_ni" is not reported.
    if (leaf0[0] >= 7)
        __cpuidex(leaf7, 7, 0);
    QSet<QByteArray> flags;
    const auto set = [&flags](bool present, const char* name) {
        if (present)
            flags.insert(name);
    };
    set(leaf1[2] & (1 << 1), "pclmulqdq");
    set(leaf1[2] & (1 << 9), "ssse3");
    set(leaf1[2] & (1 << 19), "sse4_1");
    set(leaf7[1] & (1 << 29), "sha_ni");
    return flags;
}

#else

// The processor features the kernel reports for the first processor ("flags" of /proc/cpuinfo),
// empty where there is no such file or line.
QSet<QByteArray> kernelCpuFlags()
{
    QFile cpuinfo("/proc/cpuinfo");
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // readLine() returns an empty array only at the end or on an error; a blank line between
    // processors still holds its newline and does not end the loop.
    for (QByteArray line = cpuinfo.readLine(); !line.isEmpty(); line = cpuinfo.readLine()) {
        const int colon = line.indexOf(':');
        // The name is padded with tabs before the colon, hence the trimming. The whole name must
        // match, so a line such as "vmx flags" is passed over.
        if (colon < 0 || line.left(colon).trimmed() != "flags")
            continue;
        QSet<QByteArray> flags;
        // simplified() removes the space after the colon and the newline at the end, which would
        // otherwise become part of the names or give empty ones.
        for (const QByteArray& flag : line.mid(colon + 1).simplified().split(' '))
            flags.insert(flag);
        return flags;
    }
    return {};
}

#endif

} // namespace

class TestChecksums : public QObject
{
    Q_OBJECT

private slots:
    // First, so that it sees the engines picked at start-up before any test selects one.
    void acceleratedEnginesFollowTheProcessor()
    {
        // These two engines need no special processor features, so they must be available
        // everywhere, even where the rest of the test is skipped.
        QVERIFY(crc32EngineAvailable(Crc32Engine::Table));
        QVERIFY(sha256EngineAvailable(Sha256Engine::Portable));
#if defined(__x86_64__) || defined(__i386__)
#ifdef Q_OS_WIN
        const QSet<QByteArray> flags = processorCpuFlags();
#else
        const QSet<QByteArray> flags = kernelCpuFlags();
        if (flags.isEmpty())
            QSKIP("the kernel reports no processor features here");
#endif
        // The features count only together: with "pclmulqdq" but without "sse4_1" the engine must
        // be reported as unavailable. The comparisons below work both ways, so an engine offered
        // without its features fails as well as one wrongly held back.
        const bool carrylessMultiply = flags.contains("pclmulqdq") && flags.contains("sse4_1");
        const bool shaExtensions = flags.contains("sha_ni") && flags.contains("sse4_1") && flags.contains("ssse3");
        QCOMPARE(crc32EngineAvailable(Crc32Engine::CarrylessMultiply), carrylessMultiply);
        QCOMPARE(sha256EngineAvailable(Sha256Engine::ShaExtensions), shaExtensions);
        QCOMPARE(activeCrc32Engine(), carrylessMultiply ? Crc32Engine::CarrylessMultiply : Crc32Engine::Table);
        QCOMPARE(activeSha256Engine(), shaExtensions ? Sha256Engine::ShaExtensions : Sha256Engine::Portable);
#else
        QSKIP("no accelerated checksum routine for this processor architecture");
#endif
    }

    // QtTest calls this after each test function and each data row, also after a failure or a
    // skip, so a selected engine does not leak into the next row.
    void cleanup()
    {
        // Back to the engines picked at start-up.
        selectCrc32Engine(crc32EngineAvailable(Crc32Engine::CarrylessMultiply) ? Crc32Engine::CarrylessMultiply
                                                                                : Crc32Engine::Table);
        selectSha256Engine(sha256EngineAvailable(Sha256Engine::ShaExtensions) ? Sha256Engine::ShaExtensions
                                                                               : Sha256Engine::Portable);
    }

    void crcCheckValues_data()
    {
        QTest::addColumn<Crc32Engine>("engine");
        QTest::newRow("table") << Crc32Engine::Table;
        QTest::newRow("carry-less multiply") << Crc32Engine::CarrylessMultiply;
    }

    void crcCheckValues()
    {
        QFETCH(Crc32Engine, engine);
        // A refused selection must end the row; going on would test the engine that was active
        // before under the wrong row name.
        if (!selectCrc32Engine(engine))
            QSKIP("engine not available on this processor");
        const QByteArray digits("123456789");
        // The register starts at 0 and is not inverted at the end, so this differs from the usual
        // CRC-32 check value for the same digits, 0xCBF43926.
        QCOMPARE(bvbCrc32(bytes(digits), digits.size(), 0), 0x2DFD2D88u);
        const QByteArray abc("abc");
        QCOMPARE(bvbCrc32(bytes(abc), abc.size(), 0), 0xCA6598D0u);
        // A zero or negative length leaves the start value unchanged, and a null pointer is
        // accepted with length 0.
        QCOMPARE(bvbCrc32(bytes(abc), 0, 0x12345678u), 0x12345678u);
        QCOMPARE(bvbCrc32(bytes(abc), -5, 0x12345678u), 0x12345678u);
        QCOMPARE(bvbCrc32(nullptr, 0, 0xCAFEBABEu), 0xCAFEBABEu);

        // "1234" and then "56789" must give the value of the whole string when the first result is
        // the second start value.
        const uint32_t first = bvbCrc32(bytes(digits), 4, 0);
        QCOMPARE(bvbCrc32(bytes(digits) + 4, 5, first), 0x2DFD2D88u);
    }

    void crcMatchesZlib_data() { crcCheckValues_data(); }

    void crcMatchesZlib()
    {
        QFETCH(Crc32Engine, engine);
        if (!selectCrc32Engine(engine))
            QSKIP("engine not available on this processor");
        QRandomGenerator random(4711);
        // Every length around the 16- and 64-byte folding edges, then longer random ones.
        QVector<int> lengths;
        for (int n = 0; n <= 300; ++n)
            lengths << n;
        // The upper bound is exclusive, so these lengths run from 300 to 69999.
        for (int i = 0; i < 40; ++i)
            lengths << static_cast<int>(random.bounded(300, 70000));
        for (int length : lengths) {
            const QByteArray data = randomBytes(random, length);
            const uint32_t start = random.generate();
            QCOMPARE(bvbCrc32(bytes(data), data.size(), start), zlibPackageCrc(data, start));
            QCOMPARE(bvbCrc32(bytes(data), data.size(), 0), zlibPackageCrc(data, 0));
            // Continuation over a split at a random point.
            const int split = length == 0 ? 0 : static_cast<int>(random.bounded(length + 1));
            // The split can be 0 or the full length, so an empty head and an empty tail are
            // covered too. The head's result takes the place of start for the tail.
            const uint32_t head = bvbCrc32(bytes(data), split, start);
            QCOMPARE(bvbCrc32(bytes(data) + split, length - split, head), zlibPackageCrc(data, start));
        }
    }

    void crcOfUnalignedData()
    {
        if (!selectCrc32Engine(Crc32Engine::CarrylessMultiply))
            QSKIP("engine not available on this processor");
        QRandomGenerator random(99);
        // The 15 spare bytes let the last offset, 15, still read 4096 bytes inside the buffer.
        // Sixteen successive offsets cover each alignment to 16 bytes, wherever the buffer itself
        // begins.
        const QByteArray data = randomBytes(random, 4096 + 15);
        for (int offset = 0; offset < 16; ++offset) {
            const QByteArray piece = data.mid(offset, 4096);
            QCOMPARE(bvbCrc32(bytes(data) + offset, 4096, 0), zlibPackageCrc(piece, 0));
        }
    }

    void shaVectors_data()
    {
        QTest::addColumn<Sha256Engine>("engine");
        QTest::newRow("portable") << Sha256Engine::Portable;
        QTest::newRow("sha extensions") << Sha256Engine::ShaExtensions;
    }

    void shaVectors()
    {
        QFETCH(Sha256Engine, engine);
        if (!selectSha256Engine(engine))
            QSKIP("engine not available on this processor");
        QCOMPARE(shaOf(QByteArray()).toHex(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(shaOf("abc").toHex(), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // This message is 56 bytes long, so its padding no longer fits into the first 64-byte
        // block.
        QCOMPARE(shaOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").toHex(),
                 QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));

        // "abc" fed in three pieces.
        uint8_t digest[32];
        Sha256State state;
        QCOMPARE(sha256Init(state), 0);
        for (const char* piece : {"a", "b", "c"})
            QCOMPARE(sha256Process(state, reinterpret_cast<const uint8_t*>(piece), 1), 0);
        QCOMPARE(sha256Done(state, digest), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(digest), 32), shaOf("abc"));

        // The padding edges.
        for (int length : {55, 56, 63, 64, 65, 119, 120, 128}) {
            // Padding takes at least 9 bytes: one marker byte and the 8-byte length. So 55 bytes
            // fill one block exactly (55 + 9 = 64) and 56 need a second; likewise 119 fill two
            // blocks and 120 need a third.
            const QByteArray message(length, 'x');
            QCOMPARE(shaOf(message), QCryptographicHash::hash(message, QCryptographicHash::Sha256));
        }
    }

    void shaMatchesQtInRandomPieces_data() { shaVectors_data(); }

    void shaMatchesQtInRandomPieces()
    {
        QFETCH(Sha256Engine, engine);
        if (!selectSha256Engine(engine))
            QSKIP("engine not available on this processor");
        QRandomGenerator random(1234);
        QVector<int> lengths;
        for (int n = 0; n <= 200; ++n)
            lengths << n;
        lengths << 1000 << 4096 << 65537;
        for (int length : lengths) {
            const QByteArray message = randomBytes(random, length);
            const QByteArray expected = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
            QCOMPARE(shaOf(message), expected);

            Sha256State state;
            sha256Init(state);
            int fed = 0;
            while (fed < length) {
                // The piece is 1 to 149 bytes, so the loop always advances and one call can
                // complete up to two blocks or more on top of a partly filled one. For length 0
                // the loop is skipped and sha256Done() directly follows sha256Init().
                const int piece = static_cast<int>(random.bounded(1, 150));
                const int n = qMin(piece, length - fed);
                sha256Process(state, bytes(message) + fed, static_cast<unsigned long>(n));
                fed += n;
            }
            uint8_t digest[32];
            sha256Done(state, digest);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(digest), 32), expected);

            uint8_t oneCall[32];
            sha256(bytes(message), static_cast<unsigned long>(length), oneCall);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(oneCall), 32), expected);
        }
    }

    void shaRefusesCorruptState()
    {
        Sha256State state;
        sha256Init(state);
        sha256Process(state, reinterpret_cast<const uint8_t*>("abc"), 3);
        const Sha256State before = state;

        // A fill count of 65 lies beyond the 64-byte block. The call must return 16 and leave both
        // counters as they were.
        state.curlen = 65;
        QCOMPARE(sha256Process(state, reinterpret_cast<const uint8_t*>("d"), 1), 16);
        QCOMPARE(state.length, before.length);
        QCOMPARE(state.curlen, 65u);

        uint8_t out[32];
        // The fill pattern shows whether a refused sha256Done() wrote any part of a digest.
        std::memset(out, 0xAA, sizeof out);
        // A count of 64 is already too high for finishing, since a full block leaves no room for
        // the padding marker.
        state.curlen = 64;
        QCOMPARE(sha256Done(state, out), 16);
        for (uint8_t b : out)
            QCOMPARE(b, uint8_t(0xAA));
        QCOMPARE(sha256SelfTest(), 2);
    }
};

// The tests need no application object. The include after it brings in the moc output, which is
// required because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestChecksums)
#include "tst_checksums.moc"
