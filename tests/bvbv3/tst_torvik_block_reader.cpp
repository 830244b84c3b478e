/*
 * Exercises the block reader on packages built in memory. Each plain text, a 15-byte metadata
 * header followed by a payload, is encrypted with the test secrets, wrapped in a TORVCBM1 block
 * and loaded into a BvbFile, whose block is then handed to a reader. The tests cover header
 * queries, payload passes and the ways of failing: a bad header or wrong secrets give a negative
 * answer, while a truncated crypto header raises an exception. Log entries are captured to check
 * which failures are reported.
 */
#include "bvsw/bvbv3/bvb_file.h"
#include "bvsw/bvbv3/torvik_control_box_block_reader.h"
#include "tests/support/bvbv3/log_entry_capture.h"
#include "tests/support/bvbv3/memory_file_source.h"
#include "tests/support/bvbv3/test_response_generator.h"
#include "tests/support/package_builder.h"

#include <QtTest>

#include <stdexcept>

using namespace bvsw::bvbv3;
using fwup::test::BlockSecrets;
using fwup::test::LogEntryCapture;
using fwup::test::PackageBuilder;

namespace {

// Shared by encryption and, by default, by the reader, so the two sides match unless a test passes
// altered secrets.
const BlockSecrets secrets{"reader test label", "reader test secret", QByteArray(32, char(0x11))};

// Produces 3, 10, 17 and so on. As 7 is odd, all 256 byte values appear before the pattern
// repeats, so a lost or repeated 1000-byte chunk shifts the rest and is noticed: 1000 is not a
// multiple of 256.
QByteArray image(int length)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return data;
}

// A loaded package of blocks whose plain texts are given.
class Package
{
public:
    explicit Package(const QVector<QByteArray>& plainTexts)
    {
        PackageBuilder builder;
        for (const QByteArray& plain : plainTexts)
            builder.addBlock("TORVCBM1", fwup::test::encryptBlockData(plain, secrets));
        file.load(std::make_unique<fwup::test::MemoryFileSource>(builder.build()));
    }

    // The block comes from this package's own file, and each test keeps the package alive while it
    // uses the reader. The key is passed as a bare pointer to 32 bytes of the secrets given.
    TorvikControlBoxBlockReader reader(uint32_t index, const BlockSecrets& used = secrets)
    {
        return TorvikControlBoxBlockReader(file.block(index),
                                           std::make_shared<fwup::test::TestResponseGenerator>(used.label, used.secret),
                                           reinterpret_cast<const uint8_t*>(used.key.constData()));
    }

    BvbFile file;
};

QByteArray readPayload(BvbBlock::DataSource& source)
{
    QByteArray data;
    uint8_t buffer[1000];
    while (!source.atEnd()) {
        const uint32_t n = source.read(buffer, sizeof buffer);
        // Ends the loop for a source that delivers nothing yet does not report its end. The
        // shortened result then fails the caller's comparison instead of hanging the test.
        if (n == 0)
            break;
        data.append(reinterpret_cast<const char*>(buffer), int(n));
    }
    return data;
}

} // namespace

class TestTorvikBlockReader : public QObject
{
    Q_OBJECT

private slots:
    void validHeader()
    {
        // At 3000 bytes the payload needs at least three reads of the 1000-byte buffer in
        // readPayload().
        const QByteArray payload = image(3000);
        Package package({fwup::test::qsuMetadataHeader(1, 2, 3, 6) + payload});
        auto reader = package.reader(0);
        LogEntryCapture capture;
        QVERIFY(reader.isValid());

        QsuMetadataHeader header;
        QVERIFY(reader.metadata(header));
        QCOMPARE(header.format, 1u);
        QCOMPARE(header.major, quint8(1));
        QCOMPARE(header.minor, quint8(2));
        QCOMPARE(header.patch, quint8(3));
        QCOMPARE(header.hardwareMask, 6u);
        // The checksum covers the first 11 of the 15 header bytes; the remaining four hold the
        // checksum itself.
        QCOMPARE(header.crc, fwup::test::zlibPackageCrc(fwup::test::qsuMetadataHeader(1, 2, 3, 6).left(11)));

        quint8 major = 0, minor = 0, patch = 0;
        QVERIFY(reader.version(major, minor, patch));
        QCOMPARE(QVector<int>({major, minor, patch}), QVector<int>({1, 2, 3}));
        // The mask 6 is binary 110, so versions 1 and 2 are supported and 0 and 3 are not. Version
        // 33 counts as supported because the bit number wraps at 32: 33 mod 32 is 1.
        QVERIFY(!reader.supportsHardwareVersion(0));
        QVERIFY(reader.supportsHardwareVersion(1));
        QVERIFY(reader.supportsHardwareVersion(2));
        QVERIFY(!reader.supportsHardwareVersion(3));
        QVERIFY(reader.supportsHardwareVersion(33));
        QVERIFY(capture.entries.empty());

        // Queries before and between passes do not disturb the payload once it is reset.
        auto source = reader.payloadSource();
        QVERIFY(source);
        QVERIFY(reader.isValid());
        source->reset();
        QCOMPARE(readPayload(*source), payload);
        source->reset();
        QCOMPARE(readPayload(*source), payload);
        QVERIFY(source->atEnd());
        QCOMPARE(source->sizeHint(), 0u);
        source->finish();
    }

    void brokenHeaders_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("warnings");
        QByteArray flipped = fwup::test::qsuMetadataHeader(1, 2, 3, 6);
        // Byte 14 is the last of the checksum, so all the fields stay correct and nothing but the
        // checksum comparison can reject this header.
        flipped[14] = static_cast<char>(flipped.at(14) ^ 0x01);
        QTest::newRow("crc bit") << flipped << QStringList{"Header checksum mis-matched."};
        // Right CRC, but only format 1 defines the fields.
        QTest::newRow("format 2") << fwup::test::qsuMetadataHeader(1, 2, 3, 6, 2)
                                  << QStringList{"Unsupported metadata header format 2."};
        QTest::newRow("format 0") << fwup::test::qsuMetadataHeader(0, 0, 0, 0, 0)
                                  << QStringList{"Unsupported metadata header format 0."};
        // One byte short of a header. Truncated and empty data are refused without a warning,
        // unlike a complete header with wrong contents.
        QTest::newRow("14 bytes") << fwup::test::qsuMetadataHeader(1, 2, 3, 6).left(14) << QStringList();
        QTest::newRow("nothing") << QByteArray() << QStringList();
    }

    void brokenHeaders()
    {
        QFETCH(QByteArray, header);
        QFETCH(QStringList, warnings);
        // A payload follows complete headers only. Added to the 14-byte row, its first byte would
        // fill the missing place, and the row would test a wrong checksum instead of a short
        // header.
        Package package({header + (header.size() == 15 ? image(100) : QByteArray())});
        auto reader = package.reader(0);
        LogEntryCapture capture;
        QsuMetadataHeader untouched;
        // A marker value: a failed query must leave the caller's structure as it was.
        untouched.major = 77;
        QVERIFY(!reader.metadata(untouched));
        QCOMPARE(untouched.major, quint8(77));
        // Compared right after the single metadata() call, so that warnings from the queries below
        // cannot add to the list.
        QCOMPARE(capture.texts(bvsw::logging::WARN), warnings);
        QVERIFY(!reader.supportsHardwareVersion(1));
        QVERIFY(!reader.payloadSource());
    }

    void wrongSecretsDoNotGiveAValidHeader()
    {
        Package package({fwup::test::qsuMetadataHeader(1, 2, 3, 6) + image(64)});
        // Each variant changes one thing: the first key byte from 0x11 to 0x12, or one character
        // more in the secret. Either must make the header invalid without an exception.
        BlockSecrets wrongKey = secrets;
        wrongKey.key[0] = 0x12;
        BlockSecrets wrongSecret = secrets;
        wrongSecret.secret += "!";
        LogEntryCapture capture;
        QVERIFY(!package.reader(0, wrongKey).isValid());
        QVERIFY(!package.reader(0, wrongSecret).isValid());
    }

    // An empty payload is not an error: the source exists and is at its end at once, whereas a
    // broken header gives no source at all.
    void headerOnly()
    {
        Package package({fwup::test::qsuMetadataHeader(4, 5, 6, 1)});
        auto reader = package.reader(0);
        QVERIFY(reader.isValid());
        auto source = reader.payloadSource();
        QVERIFY(source);
        source->reset();
        QVERIFY(source->atEnd());
        uint8_t b;
        QCOMPARE(source->read(&b, 1), 0u);
    }

    // A null block is a permitted state in which the queries answer negatively and log nothing.
    void noBlock()
    {
        const QByteArray key(32, '\0');
        TorvikControlBoxBlockReader reader(nullptr, std::make_shared<fwup::test::TestResponseGenerator>("l", "s"),
                                           reinterpret_cast<const uint8_t*>(key.constData()));
        LogEntryCapture capture;
        QsuMetadataHeader header;
        QVERIFY(!reader.isValid());
        QVERIFY(!reader.metadata(header));
        QVERIFY(!reader.payloadSource());
        QVERIFY(capture.entries.empty());
    }

    // A crypto header cut to 100 bytes makes the query throw. The caller can thus tell a
    // decryption error from a header that was decrypted but is invalid, for which isValid()
    // returns false.
    void decryptionErrorsLeaveTheQuery()
    {
        PackageBuilder builder;
        builder.addBlock("TORVCBM1", fwup::test::cryptoHeader().left(100));
        BvbFile file;
        file.load(std::make_unique<fwup::test::MemoryFileSource>(builder.build()));
        const QByteArray key(32, '\0');
        TorvikControlBoxBlockReader reader(file.block(0), nullptr, reinterpret_cast<const uint8_t*>(key.constData()));
        LogEntryCapture capture;
        QVERIFY_EXCEPTION_THROWN(reader.isValid(), std::runtime_error);
    }
};

// No application object is created, so these tests must not depend on one.
QTEST_APPLESS_MAIN(TestTorvikBlockReader)
#include "tst_torvik_block_reader.moc"
