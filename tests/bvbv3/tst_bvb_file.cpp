/*
 * Exercises the BVBv3 package classes: loading and its refusals, raw and streamed block reads,
 * lookup, header fields, object lifetimes and saving. Most tests build package bytes with
 * PackageBuilder, sometimes damage them, and pass them through loadBytes() and loadFrom(), which
 * turn an exception into a type name and a message to compare. A package here is a 256-byte main
 * header followed by blocks, each an 88-byte header and its data. Since a CRC guards both kinds of
 * header, a test that aims at another check has to refresh the CRC after its change, or the CRC
 * check may answer first.
 */
#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/bvb_file.h"
#include "bvsw/bvbv3/validators.h"
#include "tests/support/bvbv3/bytes_data_source.h"
#include "tests/support/bvbv3/memory_file_source.h"
#include "tests/support/package_builder.h"
#include "tests/support/platform_skips.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace bvsw::bvbv3;
using fwup::test::MemoryFileSource;
using fwup::test::PackageBuilder;

namespace {

using Mutation = std::function<void(QByteArray& bytes, qint64& reportedSize)>;

// The factor 31 is odd, so the values repeat only after 256 bytes, and data read from a wrong
// offset shows up as different. The seed moves the starting value: seed 1 gives 7, 38, 69 and seed
// 2 gives 14, 45, 76.
QByteArray pattern(int length, int seed)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 31 + seed * 7) & 0xFF);
    return data;
}

// Three blocks: 100 bytes of TORVCBM1, an empty TORVCBM1 and 50 bytes of TORVCBM2.
PackageBuilder smallPackage()
{
    PackageBuilder builder;
    builder.addBlock("TORVCBM1", pattern(100, 1), "HRW 34")
        .addBlock("TORVCBM1", QByteArray(), "empty")
        .addBlock("TORVCBM2", pattern(50, 2), "HRW 44");
    return builder;
}

// XOR with a non-zero mask is sure to change the byte, whatever it held, which assigning a fixed
// value would not guarantee.
void flip(QByteArray& bytes, int position, int mask)
{
    bytes[position] = static_cast<char>(bytes.at(position) ^ mask);
}

// The type is the name of the caught exception class, or "none" after a load that went through.
// The message is empty in that case, so comparing it with an empty string prints the unexpected
// error when a load fails.
struct LoadOutcome
{
    QString type;
    QString message;
};

LoadOutcome loadFrom(BvbFile& file, std::unique_ptr<FileSource> source)
{
    try {
        // The file takes over the source here, also when load() then throws.
        file.load(std::move(source));
    } catch (const std::out_of_range& error) {
        // out_of_range derives from logic_error, so it has to be caught first; in the other order
        // it would be reported as logic_error.
        return {"out_of_range", error.what()};
    } catch (const std::logic_error& error) {
        return {"logic_error", error.what()};
    } catch (const std::runtime_error& error) {
        return {"runtime_error", error.what()};
    }
    return {"none", {}};
}

// Loads from memory. reportedSize lets the storage claim another length than it holds, and
// readLimit caps how much one read hands out; the defaults of -1 and 0 leave both as they are.
LoadOutcome loadBytes(BvbFile& file, const QByteArray& bytes, qint64 reportedSize = -1, qint64 readLimit = 0)
{
    auto source = std::make_unique<MemoryFileSource>(bytes);
    source->setReportedSize(reportedSize);
    source->setReadLimit(readLimit);
    return loadFrom(file, std::move(source));
}

// Reads the data of a block as it lies in the package. The buffer is sized from the block header
// and then cut to the count that was really read, so a short read gives a shorter array instead of
// trailing zeros that could pass for data.
QByteArray storedBytes(BvbFile& file, uint32_t index)
{
    const uint32_t length = file.block(index)->header().dataLength();
    QByteArray data(static_cast<int>(length), '\0');
    const uint32_t n = file.readRawBlock(index, 0, reinterpret_cast<uint8_t*>(data.data()), length);
    data.truncate(static_cast<int>(n));
    return data;
}

} // namespace

// Lets a Mutation travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Mutation)

class TestBvbFile : public QObject
{
    Q_OBJECT

private slots:
    // Compares a loaded package with what the builder put in, then falsifies the header of block 0
    // in memory to see the validator's data checks fail one after the other.
    void loadsValidPackage()
    {
        const PackageBuilder builder = smallPackage();
        BvbFile file;
        const LoadOutcome outcome = loadBytes(file, builder.build());
        QCOMPARE(outcome.message, QString());
        QCOMPARE(file.blockCount(), 3u);
        QCOMPARE(file.mainHeader().blockCount(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.block(i)->header().typeId().data()), 8),
                     builder.blocks()[int(i)].typeId);
            QCOMPARE(storedBytes(file, i), builder.blocks()[int(i)].storedData);
            // An entry's offset points at the data, which starts 88 bytes after the position of
            // the block header.
            QCOMPARE(file.entry(i).offset, uint32_t(builder.blockHeaderPosition(int(i)) + 88));
            const BlockValidator validator(file.entry(i));
            QVERIFY(validator.magicValid() && validator.headerCrcValid() && validator.hasDataSource());
            QVERIFY(validator.dataSizeValid() && validator.dataCrcValid());
            QVERIFY(validator.checkData().sizeValid && validator.checkData().crcValid);
        }
        // A header that claims other data fails the data checks of the same block.
        BlockHeader other = file.block(0)->header();
        other.setDataCrc(other.dataCrc() + 1);
        // The entry is copied before the header changes, yet validators made from the copy must
        // notice the change: it refers to the block and does not carry a header of its own.
        BvbFile::Entry changed = file.entry(0);
        const auto changedBlock = file.block(0);
        const BlockHeader kept = changedBlock->header();
        changedBlock->header() = other;
        const BlockValidator wrongCrc(changed);
        // The claimed length is still 100, so only the CRC may fail here.
        QVERIFY(wrongCrc.dataSizeValid());
        QVERIFY(!wrongCrc.dataCrcValid());
        QVERIFY(wrongCrc.checkData().sizeValid && !wrongCrc.checkData().crcValid);
        // Now the header claims 99 bytes while 100 are stored.
        other.setDataLength(other.dataLength() - 1);
        changedBlock->header() = other;
        QVERIFY(!BlockValidator(changed).dataSizeValid());
        QVERIFY(!BlockValidator(changed).checkData().sizeValid);
        // The true header goes back before the total is taken, because the claimed length of 99
        // would falsify it. The expected sum is 256 for the main header, 3 times 88 for the block
        // headers and 150 bytes of data, 670 in all.
        changedBlock->header() = kept;
        QCOMPARE(file.expectedDataLength(), uint64_t(builder.build().size()));
    }

    // A main header without blocks is a complete package, not an error.
    void emptyPackageLoads()
    {
        BvbFile file;
        const QByteArray bytes = PackageBuilder().build();
        QCOMPARE(bytes.size(), 256);
        QCOMPARE(loadBytes(file, bytes).type, QString("none"));
        QCOMPARE(file.blockCount(), 0u);
    }

    // Each row holds a change to the bytes of smallPackage() and the exception expected from
    // loading them. Where a row alters a header field and refreshes the CRC, the check of that
    // field has to find the fault; where it leaves the CRC stale, the row shows that the CRC is
    // what catches it, or that an earlier check comes before it.
    void loadFailures_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");

        const int block0 = smallPackage().blockHeaderPosition(0);
        const int block1 = smallPackage().blockHeaderPosition(1);
        const int block2 = smallPackage().blockHeaderPosition(2);
        // The helpers capture by value, as do the rows below, because the mutations run after this
        // function has returned and its locals are gone.
        auto setMainWord = [](int offset, quint32 value) {
            return [=](QByteArray& bytes, qint64&) {
                fwup::test::putWord(bytes, offset, value);
                fwup::test::refreshMainHeaderCrc(bytes);
            };
        };
        // Takes the position of the block header and an offset inside it, and refreshes the CRC of
        // that block only; the main header stays as built.
        auto setBlockWord = [](int header, int offset, quint32 value) {
            return [=](QByteArray& bytes, qint64&) {
                fwup::test::putWord(bytes, header + offset, value);
                fwup::test::refreshBlockHeaderCrc(bytes, header);
            };
        };

        // One byte short of the 256-byte main header.
        QTest::newRow("255 bytes") << Mutation([](QByteArray& b, qint64&) { b.truncate(255); })
                                   << "runtime_error" << "File not large enough to hold main header";
        // The size is taken before the cut, so the storage still claims its full length. The
        // length check passes and it is the read, 200 bytes instead of 256, that fails.
        QTest::newRow("storage yields 200 header bytes")
            << Mutation([](QByteArray& b, qint64& size) { size = b.size(); b.truncate(200); })
            << "runtime_error" << "Failed to read enough data for the main header";
        // The CRC is left stale on purpose: the magic has to be judged before it.
        QTest::newRow("magic") << Mutation([](QByteArray& b, qint64&) { b[3] = 'X'; }) << "runtime_error"
                               << "Main Header Magic Number Invalid";
        QTest::newRow("version") << Mutation(setMainWord(PackageBuilder::versionOffset, 2)) << "runtime_error"
                                 << "Invalid Main Header BVB Version number.";
        QTest::newRow("reserved byte")
            << Mutation([](QByteArray& b, qint64&) {
                   b[PackageBuilder::reservedOffset + 107] = 1;
                   fwup::test::refreshMainHeaderCrc(b);
               })
            << "runtime_error" << "Non-zero data in Main Header reserved space.";
        // A description may hold any text, so nothing but the CRC can notice this byte.
        QTest::newRow("description byte without crc")
            << Mutation([](QByteArray& b, qint64&) { b[PackageBuilder::buildDescriptionOffset] = 'Z'; })
            << "runtime_error" << "Main Header CRC Invalid";
        QTest::newRow("stored header crc")
            << Mutation([](QByteArray& b, qint64&) { flip(b, PackageBuilder::mainHeaderCrcOffset, 1); })
            << "runtime_error" << "Main Header CRC Invalid";
        // 0x80000100 is 2^31 + 256, beyond what a signed 32-bit length can hold, so it is refused
        // as out of range and not as a mere difference from the file's length.
        QTest::newRow("data length top bit") << Mutation(setMainWord(PackageBuilder::dataLengthOffset, 0x80000100u))
                                             << "out_of_range" << "BVB file too large for this implementation to handle";
        // The header claims one byte more than the storage reports, with a correct CRC, so only
        // the comparison of the two lengths can object.
        QTest::newRow("data length one more")
            << Mutation([](QByteArray& b, qint64&) {
                   fwup::test::putWord(b, PackageBuilder::dataLengthOffset, quint32(b.size() + 1));
                   fwup::test::refreshMainHeaderCrc(b);
               })
            << "runtime_error" << "File length != Main Header data length.";
        QTest::newRow("block header magic")
            << Mutation([=](QByteArray& b, qint64&) {
                   b[block1 + 1] = 'W';
                   fwup::test::refreshBlockHeaderCrc(b, block1);
               })
            << "runtime_error" << "Block Header Magic Invalid";
        // The storage ends 40 bytes into the header of block 2 but claims to end right behind that
        // header. The main header is given the same claimed length, so the length comparison
        // passes and the short header read is what fails.
        QTest::newRow("short block header")
            << Mutation([=](QByteArray& b, qint64& size) {
                   b.truncate(block2 + 40);
                   size = block2 + 88;
                   fwup::test::putWord(b, PackageBuilder::dataLengthOffset, quint32(size));
                   fwup::test::refreshMainHeaderCrc(b);
               })
            << "runtime_error" << "Failed to read enough data for a block header";
        // The length is 256 short of 2^32 and the data of block 1 starts beyond byte 256, so the
        // end of the block passes 2^32. Added up in 32 bits it would wrap to a small, plausible
        // offset.
        QTest::newRow("block reaching 2^32") << Mutation(setBlockWord(block1, PackageBuilder::blockDataLengthOffset,
                                                                      0xFFFFFF00u))
                                             << "out_of_range" << "Reported block length exceeds BVB 32-bit limit";
        // The same step below 2^31: the end still fits in 32 unsigned bits but no longer in a
        // signed 32-bit offset, which gives a different message.
        QTest::newRow("block reaching 2^31") << Mutation(setBlockWord(block1, PackageBuilder::blockDataLengthOffset,
                                                                      0x7FFFFF00u))
                                             << "out_of_range"
                                             << "BVB file block contents too large for this implementation to handle";
        // The header counts four blocks where the scan reaches the end of the file after three.
        QTest::newRow("block count") << Mutation(setMainWord(PackageBuilder::blockCountOffset, 4)) << "runtime_error"
                                     << "Block count mis-match";
        // The scan stops at the first block beyond the count, before the faults further on.
        QTest::newRow("more blocks than counted, a bad magic further on")
            << Mutation([=](QByteArray& b, qint64&) {
                   fwup::test::putWord(b, PackageBuilder::blockCountOffset, 1);
                   fwup::test::refreshMainHeaderCrc(b);
                   b[block2 + 1] = 'W';
                   fwup::test::refreshBlockHeaderCrc(b, block2);
               })
            << "runtime_error" << "Block count mis-match";
        QTest::newRow("no blocks counted, a block reaching 2^32 further on")
            << Mutation([=](QByteArray& b, qint64&) {
                   fwup::test::putWord(b, PackageBuilder::blockCountOffset, 0);
                   fwup::test::refreshMainHeaderCrc(b);
                   fwup::test::putWord(b, block1 + PackageBuilder::blockDataLengthOffset, 0xFFFFFF00u);
                   fwup::test::refreshBlockHeaderCrc(b, block1);
               })
            << "runtime_error" << "Block count mis-match";
        // Block 2 holds 50 bytes, so a length of 51 puts its end one byte behind the end of the
        // file.
        QTest::newRow("block past the end") << Mutation(setBlockWord(block2, PackageBuilder::blockDataLengthOffset, 51))
                                            << "runtime_error" << "Data size mis-match";
        // 87 bytes are one too few for another block header, so the rest cannot be read as a block
        // and has to be reported as surplus.
        QTest::newRow("87 bytes after the last block")
            << Mutation([](QByteArray& b, qint64&) {
                   b.append(QByteArray(87, '\0'));
                   fwup::test::putWord(b, PackageBuilder::dataLengthOffset, quint32(b.size()));
                   fwup::test::refreshMainHeaderCrc(b);
               })
            << "runtime_error" << "Data size mis-match";
        QTest::newRow("block description without crc")
            << Mutation([=](QByteArray& b, qint64&) { b[block0 + PackageBuilder::descriptionOffset] = 'q'; })
            << "runtime_error" << "Block header CRC invalid.";
        // The claimed size still includes the byte that is cut off. Headers and lengths agree with
        // each other, and the loss appears only when the data of the last block is read: 49 bytes
        // instead of 50.
        QTest::newRow("storage shorter than it claims")
            << Mutation([](QByteArray& b, qint64& size) {
                   size = b.size();
                   b.chop(1);
               })
            << "runtime_error" << "Block data size invalid.";
        // The flipped byte is the eleventh of block 2's data, behind its 88-byte header. Both
        // headers stay correct, so only the data CRC can tell.
        QTest::newRow("stored data byte")
            << Mutation([=](QByteArray& b, qint64&) { flip(b, block2 + 88 + 10, 0x40); }) << "runtime_error"
            << "Block data CRC invalid.";
        // Here the data is intact and the stored CRC is wrong. The header CRC is refreshed to
        // match, or the header check would answer first.
        QTest::newRow("stored data crc field")
            << Mutation(setBlockWord(block0, PackageBuilder::dataCrcOffset, 0x12345678u)) << "runtime_error"
            << "Block data CRC invalid.";
        // Two faults at once: the main header is judged before any block data, so the version is
        // the one reported.
        QTest::newRow("version and data: the earlier check")
            << Mutation([=](QByteArray& b, qint64&) {
                   flip(b, block2 + 88 + 10, 0x40);
                   fwup::test::putWord(b, PackageBuilder::versionOffset, 4);
                   fwup::test::refreshMainHeaderCrc(b);
               })
            << "runtime_error" << "Invalid Main Header BVB Version number.";
        // With the next row this fixes the order of the CRC checks: the header and the data of a
        // block are both checked before those of a later block. Checking all headers first would
        // report block 2 here.
        QTest::newRow("data of block 0 and header of block 2: file order")
            << Mutation([=](QByteArray& b, qint64&) {
                   flip(b, block0 + 88, 1);
                   flip(b, block2 + PackageBuilder::descriptionOffset, 1);
               })
            << "runtime_error" << "Block data CRC invalid.";
        QTest::newRow("header of block 0 and data of block 2: file order")
            << Mutation([=](QByteArray& b, qint64&) {
                   flip(b, block2 + 88, 1);
                   flip(b, block0 + PackageBuilder::descriptionOffset, 1);
               })
            << "runtime_error" << "Block header CRC invalid.";
        // The trailer is filled without refreshing the CRC and the load still succeeds, so those
        // bytes are outside the main header's CRC and are not checked for zeros.
        QTest::newRow("trailer changes nothing")
            << Mutation([](QByteArray& b, qint64&) {
                   for (int i = PackageBuilder::trailerOffset; i < 256; ++i)
                       b[i] = char(i);
               })
            << "none" << QString();
    }

    // Applies the row's change to a fresh package and loads it. The mutation gets the reported
    // size by reference; if it leaves that at -1, the storage reports its real length.
    void loadFailures()
    {
        QFETCH(Mutation, mutation);
        QFETCH(QString, type);
        QFETCH(QString, message);
        QByteArray bytes = smallPackage().build();
        qint64 reportedSize = -1;
        mutation(bytes, reportedSize);
        BvbFile file;
        const LoadOutcome outcome = loadBytes(file, bytes, reportedSize);
        // The message is compared before the type because it says more in the log when a row
        // fails.
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.type, type);
    }

    // A refused load leaves the main header readable, so a caller can still see which version was
    // turned down. The outcome of the load is ignored here because the rows of loadFailures
    // already cover it.
    void headerKeptAfterFailedLoad()
    {
        QByteArray bytes = smallPackage().build();
        fwup::test::putWord(bytes, PackageBuilder::versionOffset, 7);
        BvbFile file;
        loadBytes(file, bytes);
        QCOMPARE(file.mainHeader().version(), 7u);
    }

    // A missing storage gives a logic_error, apart from the runtime_error that a damaged package
    // gives, so the two can be told apart.
    void nullStorage()
    {
        BvbFile file;
        const LoadOutcome outcome = loadFrom(file, nullptr);
        QCOMPARE(outcome.type, QString("logic_error"));
        QCOMPARE(outcome.message, QString("null storage supplied for BVBv3 loading"));
    }

    void storageOfDifferentPackageSizes_data()
    {
        QTest::addColumn<qint64>("readLimit");
        QTest::newRow("whole reads") << qint64(0);
        QTest::newRow("reads of 1000 bytes") << qint64(1000);
    }

    void storageOfDifferentPackageSizes()
    {
        // A storage that hands out 1000 bytes per read is read in pieces, never misjudged.
        QFETCH(qint64, readLimit);
        PackageBuilder builder;
        // At 1000 bytes per read, 70000 bytes take at least 70 reads, so a short read must not be
        // taken for the end of the data.
        builder.addBlock("TORVCBM3", pattern(70000, 5));
        BvbFile file;
        QCOMPARE(loadBytes(file, builder.build(), -1, readLimit).message, QString());
    }

    void largeFilesAreRefused_data()
    {
        QTest::addColumn<qint64>("reportedSize");
        // 2^31 is the first size that no longer fits in a signed 32-bit integer.
        QTest::newRow("2^31") << (qint64(1) << 31);
        // Its low 32 bits equal the header's data length of 256.
        QTest::newRow("2^32 + 256") << ((qint64(1) << 32) + 256);
    }

    void largeFilesAreRefused()
    {
        QFETCH(qint64, reportedSize);
        QByteArray bytes = PackageBuilder().build();
        // The header gets the low 32 bits of the claimed size, so a comparison done in 32 bits
        // would find both lengths equal. For 2^32 + 256 that is 256, just what the storage really
        // holds; the refusal has to come from the full 64-bit size.
        fwup::test::putWord(bytes, PackageBuilder::dataLengthOffset, quint32(reportedSize & 0xFFFFFFFF));
        fwup::test::refreshMainHeaderCrc(bytes);
        BvbFile file;
        const LoadOutcome outcome = loadBytes(file, bytes, reportedSize);
        QCOMPARE(outcome.type, QString("out_of_range"));
        QCOMPARE(outcome.message, QString("BVB file too large for this implementation to handle"));
    }

    // Guards the cost per block: work that grew with the number of blocks already loaded would
    // break the time limit at 100000 blocks. The package comes from a real file, so the cost of
    // many small reads is included.
    void manyEmptyBlocksLoadQuickly()
    {
        PackageBuilder builder;
        for (int i = 0; i < 100000; ++i)
            builder.addBlock("TORVCBM1", QByteArray());
        QTemporaryDir folder;
        const QString path = folder.filePath("many.bvb");
        QVERIFY(builder.writeTo(path));

        auto storage = std::make_unique<QFileSource>(path);
        // The source does not get opened by load(), so the test opens its file first.
        QVERIFY(storage->file().open(QIODevice::ReadOnly));
        BvbFile file;
        QElapsedTimer timer;
        // Only the load is timed; building and writing the package are left out.
        timer.start();
        QCOMPARE(loadFrom(file, std::move(storage)).message, QString());
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(file.blockCount(), 100000u);
#if defined(__SANITIZE_ADDRESS__)
        // Builds with the address sanitizer run slower and get three times the limit.
        const qint64 limit = 3000;
#else
        const qint64 limit = 1000;
#endif
        QVERIFY2(elapsed < limit, qPrintable(QString("took %1 ms").arg(elapsed)));
        // Looking up the last block is the longest way for a search from the front; it lies
        // outside the timed part.
        QCOMPARE(file.indexOf(file.block(99999).get()), 99999u);
    }

    void scanOfMoreBlocksThanCountedStopsAtTheFirstExtraBlock_data()
    {
        QTest::addColumn<quint32>("counted");
        QTest::newRow("none counted") << 0u;
        QTest::newRow("three counted") << 3u;
    }

    void scanOfMoreBlocksThanCountedStopsAtTheFirstExtraBlock()
    {
        // A crafted package of empty blocks that claims fewer: memory for every header found
        // would grow with the file before the count is compared.
        QFETCH(quint32, counted);
        PackageBuilder builder;
        for (int i = 0; i < 2000; ++i)
            builder.addBlock("TORVCBM1", QByteArray());
        QByteArray bytes = builder.build();
        // The package stays whole but for its block count, so the scan meets correct headers all
        // the way and has only the count to stop it.
        fwup::test::putWord(bytes, PackageBuilder::blockCountOffset, counted);
        fwup::test::refreshMainHeaderCrc(bytes);

        // Counts the calls to read(), which shows how far the scan went before it gave up.
        struct CountingSource : MemoryFileSource
        {
            using MemoryFileSource::MemoryFileSource;
            int64_t read(void* buffer, int64_t count) override
            {
                ++reads;
                return MemoryFileSource::read(buffer, count);
            }
            int reads = 0;
        };
        auto source = std::make_unique<CountingSource>(bytes);
        // The source is moved into the file below, so this plain pointer is the way back to its
        // counter. It is valid only as long as the file keeps the source.
        CountingSource* counting = source.get();
        BvbFile file;
        const LoadOutcome outcome = loadFrom(file, std::move(source));
        QCOMPARE(outcome.message, QString("Block count mis-match"));
        // The main header, the counted block headers and the one beyond them.
        QCOMPARE(counting->reads, int(counted) + 2);
        QVERIFY(file.blockCount() <= counted);
    }

    // Covers raw reads without storage, at and beyond the end of a block, and with lengths whose
    // sum with the offset overflows 32 bits. An offset past the end yields 0 bytes, while a block
    // index past the end throws.
    void rawReads()
    {
        BvbFile file;
        // Without storage even a read of no bytes throws, before the null buffer matters.
        QVERIFY_EXCEPTION_THROWN(file.readRawBlock(0, 0, nullptr, 0), std::runtime_error);
        try {
            uint8_t b;
            file.readRawBlock(0, 0, &b, 1);
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()), QString("Cannot read raw blocks because there is no file storage"));
        }

        const PackageBuilder builder = smallPackage();
        QCOMPARE(loadBytes(file, builder.build()).message, QString());
        const QByteArray first = builder.blocks()[0].storedData;
        uint8_t buffer[200];
        QCOMPARE(file.readRawBlock(0, 100, buffer, 10), 0u);
        QCOMPARE(file.readRawBlock(0, 101, buffer, 10), 0u);
        // Offset and length together wrap around in 32 bits, so the offset has to be compared with
        // the block's length on its own.
        QCOMPARE(file.readRawBlock(0, 0xFFFFFFFFu, buffer, 0xFFFFFFFFu), 0u);
        // From offset 90 only 10 of the 100 bytes are left, so the request for 200 is cut down.
        QCOMPARE(file.readRawBlock(0, 90, buffer, 200), 10u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 10), first.mid(90));
        // The next block's bytes never leak into a read past the end.
        QCOMPARE(file.readRawBlock(1, 0, buffer, 10), 0u);
        // 40 + 0xFFFFFFF0 wraps to 24, which looks like a position inside the 50-byte block. The
        // length has to be cut to the remaining 10 bytes instead, or the read would run over the
        // 200-byte buffer.
        QCOMPARE(file.readRawBlock(2, 40, buffer, 0xFFFFFFF0u), 10u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 10), builder.blocks()[2].storedData.mid(40));
        try {
            file.readRawBlock(3, 0, buffer, 1);
            QFAIL("no exception");
        } catch (const std::out_of_range& error) {
            QCOMPARE(QString(error.what()), QString("Block index out of range."));
        }
        QVERIFY_EXCEPTION_THROWN(file.block(3), std::out_of_range);
    }

    // The second argument of findBlock counts among the blocks of the given type, not among all
    // blocks: TORVCBM2 number 0 is block 2 of the file. When there are too few of that type the
    // result is null, not an exception.
    void findAndIndexOf()
    {
        BvbFile file;
        QCOMPARE(loadBytes(file, smallPackage().build()).message, QString());
        const BlockTypeId torvik1("TORVCBM1");
        QCOMPARE(file.findBlock(torvik1, 0), file.block(0));
        QCOMPARE(file.findBlock(torvik1, 1), file.block(1));
        QVERIFY(!file.findBlock(torvik1, 2));
        QCOMPARE(file.findBlock(BlockTypeId("TORVCBM2"), 0), file.block(2));
        QVERIFY(!file.findBlock(torvik1, 3));
        QVERIFY(!file.findBlock(torvik1, 100));
        QVERIFY(!file.findBlock(BlockTypeId("TORVCBM9"), 0));
        QCOMPARE(file.indexOf(file.block(2).get()), 2u);

        BvbFile other;
        // This block belongs to another file, so indexOf must refuse it and not return some index.
        const auto stranger = other.createBlock();
        try {
            file.indexOf(stranger.get());
            QFAIL("no exception");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()), QString("Block not in file."));
        }
        try {
            // A block is tied to the file it was constructed with; adding it elsewhere is refused
            // as a logic_error.
            file.addBlock(std::make_shared<BvbBlock>(&other));
            QFAIL("no exception");
        } catch (const std::logic_error& error) {
            QCOMPARE(QString(error.what()), QString("Attempt to add a block that belongs to another BvbFile."));
        }
    }

    // The test's pointer keeps the old block object alive over the second load, but the block is
    // no longer part of the file. A raw read through it has to throw and not return bytes of the
    // block that took its place.
    void reloadForgetsEarlierBlocks()
    {
        BvbFile file;
        QCOMPARE(loadBytes(file, smallPackage().build()).message, QString());
        const auto old = file.block(1);
        QCOMPARE(loadBytes(file, smallPackage().build()).message, QString());
        uint8_t b;
        QVERIFY_EXCEPTION_THROWN(old->readRaw(0, &b, 1), std::runtime_error);
    }

    // The file holds its blocks, a block holds its data source, and that source reads from the
    // block. If the last link owned the block too, the two would keep each other alive; the weak
    // pointers show that both are gone once the file is.
    void blocksAndSourcesDoNotKeepEachOtherAlive()
    {
        std::weak_ptr<BvbBlock> watched;
        std::weak_ptr<BvbBlock::DataSource> watchedSource;
        {
            BvbFile file;
            QCOMPARE(loadBytes(file, smallPackage().build()).message, QString());
            watched = file.block(0);
            watchedSource = file.block(0)->dataSource();
            // A source stack over the block keeps working while the file lives.
            auto extra = std::make_shared<RawBlockDataSource>(file.block(0));
            extra->reset();
            uint8_t buffer[100];
            QCOMPARE(extra->read(buffer, 100), 100u);
            QVERIFY(extra->atEnd());
        }
        QVERIFY(watched.expired());
        QVERIFY(watchedSource.expired());
    }

    // Reads a large block through its data source with a 4096-byte buffer and notes the size of
    // each read, including the final empty one that ends the loop.
    void rawSourceInPieces()
    {
        PackageBuilder builder;
        const QByteArray image = pattern(984224, 3);
        builder.addBlock("TORVCBM1", image);
        BvbFile file;
        QCOMPARE(loadBytes(file, builder.build()).message, QString());
        std::shared_ptr<BvbBlock::DataSource> source = file.block(0)->dataSource();
        source->reset();
        QByteArray read;
        QVector<uint32_t> sizes;
        uint8_t buffer[4096];
        for (;;) {
            const uint32_t n = source->read(buffer, sizeof buffer);
            sizes << n;
            if (n == 0)
                break;
            read.append(reinterpret_cast<const char*>(buffer), int(n));
        }
        // 984224 bytes are 240 full buffers, 983040 bytes, and a rest of 1184; the read that
        // returns 0 makes it 242.
        QCOMPARE(sizes.size(), 242);
        QCOMPARE(sizes.count(4096u), 240);
        QCOMPARE(sizes[240], 1184u);
        QCOMPARE(sizes[241], 0u);
        QVERIFY(source->atEnd());
        QCOMPARE(source->sizeHint(), 0u);
        QVERIFY(read == image);
    }

    // readFully keeps reading until it has the count asked for, the source ends, or the source has
    // given nothing too often. The scripted source hands out at most 7 bytes per call and counts
    // the calls.
    void readFullyCollectsShortReads()
    {
        auto scripted = std::make_shared<fwup::test::BytesDataSource>(pattern(40, 9), 7);
        std::shared_ptr<BvbBlock::DataSource> source = scripted;
        uint8_t buffer[15];
        QCOMPARE(readFully(source, buffer, 15, 5), 15u);
        // 7 + 7 + 1 bytes make 15, hence three calls.
        QCOMPARE(scripted->readCalls, 3);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 15), pattern(40, 9).left(15));
        QCOMPARE(readFully(source, buffer, 0, 5), 0u);
        // The count is still 3: a request for no bytes does not touch the source.
        QCOMPARE(scripted->readCalls, 3);

        auto stalling = std::make_shared<fwup::test::BytesDataSource>(pattern(40, 9), 7, true);
        source = stalling;
        QCOMPARE(readFully(source, buffer, 15, 5), 0u);
        // A source that yields nothing without being at its end is asked five times, the limit
        // passed in, and then given up, so the call cannot hang.
        QCOMPARE(stalling->readCalls, 5);

        // At the end it stops at once.
        auto shortSource = std::make_shared<fwup::test::BytesDataSource>(pattern(4, 9), 7);
        source = shortSource;
        QCOMPARE(readFully(source, buffer, 15, 5), 4u);
        // The first call brings all 4 bytes and the second finds the end.
        QCOMPARE(shortSource->readCalls, 2);
    }

    // Reading a block between beginRead() and endRead() also fills in its header: length and CRCs
    // are taken from the bytes that passed through, so they are right only after endRead(). The
    // source hands out at most 33 bytes at a time, so the values have to add up over several
    // reads.
    void blockReadDescribesTheBytesRead()
    {
        BvbFile file;
        const auto block = file.createBlock();
        const QByteArray data = pattern(100, 4);
        auto source = std::make_shared<fwup::test::BytesDataSource>(data, 33);
        block->setDataSource(source);
        block->beginRead();
        uint8_t buffer[64];
        uint32_t total = 0;
        while (const uint32_t n = block->read(buffer, sizeof buffer))
            total += n;
        block->endRead();
        QCOMPARE(total, 100u);
        // endRead() finishes the source, and does so exactly once.
        QCOMPARE(source->finishCalls, 1);
        QCOMPARE(block->header().dataLength(), 100u);
        QCOMPARE(block->header().dataCrc(), fwup::test::zlibPackageCrc(data));
        // The header CRC covers the first 84 of the 88 header bytes.
        QCOMPARE(block->header().headerCrc(),
                 fwup::test::zlibPackageCrc(QByteArray(reinterpret_cast<const char*>(block->header().bytes().data()), 84)));

        // A block without a source behaves like an empty one: it reads nothing, and closing the
        // read leaves a length of 0.
        const auto bare = file.createBlock();
        bare->beginRead();
        QCOMPARE(bare->read(buffer, 10), 0u);
        QCOMPARE(bare->sizeHint(), 0u);
        bare->endRead();
        QCOMPARE(bare->header().dataLength(), 0u);

        // A validator made from a header alone has no data to look at, so its data checks answer
        // false, even though the claimed length of 0 is correct.
        const BlockValidator validator(&bare->header());
        QVERIFY(validator.magicValid());
        QVERIFY(!validator.dataSizeValid());
        QVERIFY(!validator.dataCrcValid());
        QVERIFY(!validator.hasDataSource());
    }

    // A description field holds 64 bytes and needs no terminator, so 64 characters fit exactly and
    // 65 are refused.
    void descriptions()
    {
        MainHeader main;
        QCOMPARE(main.magic(), fwup::test::wordAt("BVBF", 0));
        QCOMPARE(main.version(), 3u);
        main.setBuildDescription(std::string(64, 'd'));
        QCOMPARE(main.buildDescription()[63], uint8_t('d'));
        main.setBuildDescription(std::string("short"));
        // Byte 5 still held a 'd' from the longer text, so a shorter text has to clear what
        // follows it.
        QCOMPARE(main.buildDescription()[5], uint8_t(0));
        try {
            main.setBuildDescription(std::string(65, 'd'));
            QFAIL("no exception");
        } catch (const std::length_error& error) {
            QCOMPARE(QString(error.what()), QString("String longer than build description."));
        }
        // The refused text has changed nothing; the field still starts with the earlier one.
        QCOMPARE(main.buildDescription()[0], uint8_t('s'));

        BlockHeader block;
        QCOMPARE(block.magic(), fwup::test::wordAt("BVBB", 0));
        block.setDescription(std::string(64, 'b'));
        QVERIFY_EXCEPTION_THROWN(block.setDescription(std::string(65, 'b')), std::length_error);
        QCOMPARE(block.description()[63], uint8_t('b'));
        BlockHeader copy = block;
        QVERIFY(copy == block);
        copy.setDataLength(1);
        QVERIFY(copy != block);
    }

    // Saving a loaded package must reproduce it byte for byte. The additions make losses visible:
    // a description that fills all 64 bytes, and a trailer with non-zero content, which the CRC
    // would not miss if it were dropped.
    void saveAndReload()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath("source.bvb");
        const QString copy = folder.filePath("copy.bvb");
        PackageBuilder builder = smallPackage();
        builder.addBlock("TORVCBM2", pattern(5000, 8), QByteArray(64, 'x'));
        builder.setTrailer(QByteArray(64, char(0x5A)));
        QVERIFY(builder.writeTo(source));

        BvbFile file;
        file.load(source.toStdString());
        QVERIFY(file.save(copy.toStdString()));

        QFile original(source);
        QFile written(copy);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == original.readAll());

        BvbFile reloaded;
        reloaded.load(copy.toStdString());
        QCOMPARE(reloaded.blockCount(), 4u);
        QVERIFY(reloaded.mainHeader().bytes() == file.mainHeader().bytes());
        for (uint32_t i = 0; i < 4; ++i) {
            QVERIFY(reloaded.block(i)->header() == file.block(i)->header());
            QCOMPARE(storedBytes(reloaded, i), builder.blocks()[int(i)].storedData);
        }
        QCOMPARE(reloaded.block(3)->header().description()[63], uint8_t('x'));
    }

    // Builds a package in memory, where the test sets only type, descriptions and data. Block
    // count, lengths and CRCs have to be filled in by save(), and the reload proves them because
    // load() refuses a package in which they are wrong.
    void saveNewPackage()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("new.bvb");
        BvbFile file;
        const auto block = file.createBlock();
        block->header().setTypeId(BlockTypeId("YARLGPRS"));
        block->header().setDescription(std::string("made here"));
        const QByteArray data = pattern(9000, 6);
        // At most 5000 bytes come per read, so the 9000 bytes take at least two.
        block->setDataSource(std::make_shared<fwup::test::BytesDataSource>(data, 5000));
        file.mainHeader().setBuildDescription(std::string("builder"));
        QVERIFY(file.save(path.toStdString()));

        BvbFile reloaded;
        reloaded.load(path.toStdString());
        QCOMPARE(reloaded.blockCount(), 1u);
        QCOMPARE(storedBytes(reloaded, 0), data);
        QCOMPARE(reloaded.block(0)->header().typeId(), BlockTypeId("YARLGPRS"));
    }

    // save() reports a refusal or a failed write by returning false, without throwing.
    void saveRefusals()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("package.bvb");
        QVERIFY(smallPackage().writeTo(path));
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();

        auto storage = std::make_unique<QFileSource>(path);
        QVERIFY(storage->file().open(QIODevice::ReadOnly));
        BvbFile file;
        QCOMPARE(loadFrom(file, std::move(storage)).message, QString());
        // Not over the file it reads from, not even by another spelling of the path.
        QVERIFY(!file.save(path.toStdString()));
        QVERIFY(!file.save((folder.path() + "/./package.bvb").toStdString()));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QVERIFY(after.readAll() == original);

        QVERIFY(!file.save(folder.filePath("missing/out.bvb").toStdString()));
#ifdef Q_OS_WIN
        QSKIP(fwup::test::kNoFullDevice);
#else
        // /dev/full can be opened but fails every write for lack of space, so save() has to notice
        // errors that appear after opening.
        if (QFile::exists("/dev/full"))
            QVERIFY(!file.save("/dev/full"));
        QVERIFY(QFile::exists("/dev/full"));
#endif
    }

    void pathLoad()
    {
        BvbFile file;
        try {
            file.load(std::string("/nonexistent/package.bvb"));
            QFAIL("no exception");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()), QString("Could not open file"));
        }

        QTemporaryDir folder;
        const QString path = folder.filePath("p.bvb");
        QVERIFY(smallPackage().writeTo(path));
        StdIfstreamSource source(path.toStdString());
        QCOMPARE(source.size(), int64_t(smallPackage().build().size()));
        // A fresh source stands at the end of its file, so a reader has to seek before the first
        // read.
        QCOMPARE(source.tell(), source.size());
        source.seek(10);
        // Asking for the size must not move the read position: it is 10 before and after.
        QCOMPARE(source.size(), int64_t(smallPackage().build().size()));
        QCOMPARE(source.tell(), int64_t(10));
    }
};

// No application object is created, so the tests in this class must not rely on an event loop or
// on widgets.
QTEST_APPLESS_MAIN(TestBvbFile)
#include "tst_bvb_file.moc"
