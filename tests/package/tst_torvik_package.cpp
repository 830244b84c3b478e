/*
 * Tests how firmware packages are read: the parser lists the firmware of a package as catalog
 * entries, and the extractor takes such an entry and writes the image of its block to a file.
 * PackageBuilder makes the packages with secrets of the development key set, in a temporary folder
 * the tests share. An entry names its block by an internal path, "BVBv3::" and the position among
 * all blocks of the package. Results are judged by the return value, the captured log messages and
 * the output file. initTestCase has to run first, as it registers the key issue factories and
 * fills in the secrets.
 */
#include "bvsw/bvbv3/key_issue_factories.h"
#include "keys/keyset.h"
#include "tests/support/development_keys.h"
#include "tests/support/message_capture.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "updater/package/torvik_firmware_file_parser.h"
#include "updater/package/torvik_qsu_firmware_image_extractor.h"
#include "tests/support/platform_skips.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using fwup::FirmwareCatalogEntry;
using fwup::test::BlockSecrets;
using fwup::test::MessageCapture;
using fwup::test::PackageBuilder;

namespace {

// The TORVCBM1 texts of the development key set (42 and 21 characters) and a package key.
BlockSecrets torvik1Secrets()
{
    return {fwup::test::developmentLabel("TORVCBM1", 42), fwup::test::developmentSecret("TORVCBM1", 21),
            fwup::test::developmentPackageKey(10)};
}

// The result points into the byte array, so the array has to stay alive and unchanged as long as
// the pointer is in use.
const uint8_t* keyBytes(const QByteArray& key)
{
    return reinterpret_cast<const uint8_t*>(key.constData());
}

// Makes test data that differ from byte to byte: with seed 7 they start 7, 36, 65. As 29 is odd,
// the pattern repeats only after 256 bytes, so shifted or missing pieces show up in a comparison.
QByteArray image(int length, int seed)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 29 + seed) & 0xFF);
    return data;
}

// An unreadable file gives a marker text instead of an empty array, which would otherwise pass for
// a correctly written empty image.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Fills in just the two paths; the detector type and the versions keep their defaults.
FirmwareCatalogEntry entryFor(const QString& packagePath, const QString& internalPath)
{
    FirmwareCatalogEntry entry;
    entry.filePath = packagePath;
    entry.internalPath = internalPath;
    return entry;
}

// QDebug prints a QString in quotes, so paths have to be quoted in the expected messages.
QString quoted(const QString& text)
{
    return '"' + text + '"';
}

} // namespace

class TestTorvikPackage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    BlockSecrets m_secrets;

    QString write(const QString& name, const PackageBuilder& builder)
    {
        const QString path = m_folder.filePath(name);
        // QVERIFY cannot be used in a function that returns a value, as it leaves with a plain
        // return; qFatal ends the whole run instead.
        if (!builder.writeTo(path))
            qFatal("cannot write a test package");
        return path;
    }

    // Uses the key in m_secrets, so it must not be called before initTestCase has filled that in.
    fwup::TorvikFirmwareFileParser parser() const
    {
        return fwup::TorvikFirmwareFileParser(fwup::TORVIK_MODEL_1, bvsw::bvbv3::BlockTypeId("TORVCBM1"),
                                              keyBytes(m_secrets.key));
    }

    // Built without a detector type, unlike the extractor in
    // extractorOfADetectorTypeTakesOnlyItsOwnEntries, so the type of an entry is no reason to pass
    // it over.
    fwup::TorvikQsuFirmwareImageExtractor extractor() const
    {
        return fwup::TorvikQsuFirmwareImageExtractor(bvsw::bvbv3::BlockTypeId("TORVCBM1"), keyBytes(m_secrets.key));
    }

private slots:
    void initTestCase()
    {
        // The packages are built with development secrets, which another key set could not read. A
        // skip in initTestCase skips all tests of the class.
        if (!fwup::keyset::isDevelopment())
            QSKIP("the package tests need the development key set");
        bvsw::bvbv3::registerKeyIssueFactories();
        QVERIFY(m_folder.isValid());
        m_secrets = torvik1Secrets();
    }

    void parserListsEveryHardwareVersion()
    {
        PackageBuilder builder;
        // The fifth number is a bit mask of hardware versions: bits 1 and 3 give the value 10 and
        // two entries for this one block. The last block has the mask 0 and gives none, so the
        // five blocks yield 2 + 1 + 1 = 4 entries.
        builder.addFirmwareBlock("TORVCBM1", m_secrets, 1, 2, 3, (1u << 1) | (1u << 3), image(5000, 1))
            .addBlock("TORVCBM2", fwup::test::encryptBlockData("other model", m_secrets))
            .addFirmwareBlock("TORVCBM1", m_secrets, 4, 5, 6, 1u << 2, image(100, 2))
            .addFirmwareBlock("TORVCBM1", m_secrets, 7, 8, 9, 1u << 31, image(10, 3))
            .addFirmwareBlock("TORVCBM1", m_secrets, 7, 8, 9, 0, image(10, 4));
        const QString path = write("models.bvb", builder);

        MessageCapture capture;
        const QVector<FirmwareCatalogEntry> entries = parser().parse(path);
        QCOMPARE(entries.size(), 4);
        // The block of the other type yields no entry but keeps its position, so the paths go from
        // 0 to 2. Version 31 is the highest bit of a 32-bit mask.
        const QVector<QPair<QString, int>> expected{{"BVBv3::0", 1}, {"BVBv3::0", 3}, {"BVBv3::2", 2}, {"BVBv3::3", 31}};
        for (int i = 0; i < entries.size(); ++i) {
            const FirmwareCatalogEntry& entry = entries[i];
            QCOMPARE(entry.internalPath, expected[i].first);
            QCOMPARE(int(entry.compatibleMdHardwareVersion), expected[i].second);
            QCOMPARE(entry.filePath, path);
            QCOMPARE(entry.detectorType, int(fwup::TORVIK_MODEL_1));
            // A package of this kind describes the detector alone; the fields for the other parts
            // must stay at zero.
            QCOMPARE(entry.gprVersion, fwup::SoftwareVersion{});
            QCOMPARE(entry.podVersion, fwup::SoftwareVersion{});
            QCOMPARE(int(entry.compatiblePodHardwareVersion), 0);
            QCOMPARE(int(entry.compatibleGprHardwareVersion), 0);
        }
        // Entries 0 and 1 come from the first block, so entry 2 is the first to carry the version
        // of the block at position 2.
        QCOMPARE(entries[0].detectorVersion, (fwup::SoftwareVersion{1, 2, 3}));
        QCOMPARE(entries[2].detectorVersion, (fwup::SoftwareVersion{4, 5, 6}));
        QCOMPARE(capture.texts(QtDebugMsg),
                 QStringList({"Adding block 0 from " + quoted(path) + " which supports HW version 1",
                              "Adding block 0 from " + quoted(path) + " which supports HW version 3",
                              "Adding block 2 from " + quoted(path) + " which supports HW version 2",
                              "Adding block 3 from " + quoted(path) + " which supports HW version 31"}));
        QVERIFY(capture.texts(QtInfoMsg).isEmpty());
    }

    void parserGivesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The level is a QtMsgType, or -1 when the parser must not log anything at all.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");

        const BlockSecrets secrets = torvik1Secrets();
        BlockSecrets wrongKey = secrets;
        // The block is built with package key 11 while the parser uses key 10. A wrong key and
        // damaged data end in the same message, as the row after this one shows.
        wrongKey.key = fwup::test::developmentPackageKey(11);
        QTest::newRow("only other types")
            << "others.bvb"
            << PackageBuilder().addFirmwareBlock("TORVCBM2", secrets, 1, 0, 0, 1, image(50, 1)).build() << -1
            << QString();
        QTest::newRow("wrong key") << "wrong-key.bvb"
                                   << PackageBuilder().addFirmwareBlock("TORVCBM1", wrongKey, 1, 0, 0, 1, image(50, 1)).build()
                                   << int(QtInfoMsg)
                                   << "Bad block: firmware metadata header could not be read. Skipping.";
        QTest::newRow("broken crypto header")
            << "broken.bvb" << PackageBuilder().addBlock("TORVCBM1", QByteArray(100, 'c')).build() << int(QtInfoMsg)
            << "Bad block: firmware metadata header could not be read. Skipping.";
        QTest::newRow("not a package") << "text.bvb" << QByteArray(300, 'x') << int(QtDebugMsg)
                                       << "Failed to load BVB for parsing: \"Main Header Magic Number Invalid\"";
        // The empty name tells the test to write no file.
        QTest::newRow("missing file") << QString() << QByteArray() << int(QtDebugMsg)
                                      << "Failed to load BVB for parsing: \"File does not exist\"";
    }

    void parserGivesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, level);
        QFETCH(QString, line);
        // No other test may create missing.bvb in the shared folder, or the row for the missing
        // file would fail.
        const QString path = m_folder.filePath(name.isEmpty() ? "missing.bvb" : name);
        if (!name.isEmpty())
            QVERIFY(fwup::test::writeFile(path, content));
        MessageCapture capture;
        QVERIFY(parser().parse(path).isEmpty());
        if (level < 0)
            QVERIFY(capture.messages().empty());
        else
            QCOMPARE(capture.texts(QtMsgType(level)), QStringList{line});
    }

    void packagePathsThatAreNoFilesAreRefused_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("folder") << false;
    }

    void packagePathsThatAreNoFilesAreRefused()
    {
        // Opening a FIFO for reading would wait for a writer for ever.
        QFETCH(bool, fifo);
        // Each row needs a name of its own, because what it creates stays in the shared folder.
        const QString path = m_folder.filePath(fifo ? "fifo.bvb" : "folder.bvb");
        if (fifo)
#ifdef Q_OS_WIN
            QSKIP(fwup::test::kNoFifo);
#else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        else
            QVERIFY(QDir().mkdir(path));
        MessageCapture capture;
        QVERIFY(parser().parse(path).isEmpty());
        QCOMPARE(capture.texts(QtDebugMsg), QStringList{"Failed to load BVB for parsing: \"File could not be opened\""});
        // The extractor must refuse the same path. It reports the failure as a warning, while the
        // parser logs it as a debug message, and it must not have created the output.
        const QString output = m_folder.filePath("from-no-file.img");
        QVERIFY(!extractor().extract(entryFor(path, "BVBv3::0"), output));
        QCOMPARE(capture.texts(QtWarningMsg).last(),
                 "Failed to load BVB @ " + quoted(path) + " - \"File could not be opened\"");
        QVERIFY(!QFile::exists(output));
    }

    void badBlocksAreLoggedUpToTenWithASummary_data()
    {
        QTest::addColumn<int>("badBlocks");
        QTest::addColumn<int>("lines");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("ten") << 10 << 10;
        // The first count above the limit: ten lines are logged for the blocks and a summary line
        // follows with the number 11.
        QTest::newRow("eleven") << 11 << 10;
        QTest::newRow("five hundred") << 500 << 10;
    }

    void badBlocksAreLoggedUpToTenWithASummary()
    {
        QFETCH(int, badBlocks);
        QFETCH(int, lines);
        PackageBuilder builder;
        for (int i = 0; i < badBlocks; ++i)
            builder.addBlock("TORVCBM1", QByteArray());
        // A sound block after them is still found.
        builder.addFirmwareBlock("TORVCBM1", m_secrets, 1, 6, 1, 1, image(50, 1));
        const QString path = write("bad-blocks.bvb", builder);
        MessageCapture capture;
        const auto entries = parser().parse(path);
        QCOMPARE(entries.size(), 1);
        // The bad blocks take the positions from 0 on, so the sound one comes right after them:
        // with 11 bad blocks its path is "BVBv3::11".
        QCOMPARE(entries.first().internalPath, QStringLiteral("BVBv3::%1").arg(badBlocks));
        const QStringList info = capture.texts(QtInfoMsg);
        QCOMPARE(info.filter(QStringLiteral("Bad block: firmware metadata header could not be read. Skipping.")).size(),
                 lines);
        const QStringList summary = info.filter(QStringLiteral("Skipped "));
        // The two numbers are equal as long as the limit of ten is not exceeded, and then there
        // must be no summary.
        if (badBlocks == lines) {
            QVERIFY(summary.isEmpty());
        } else {
            QCOMPARE(summary,
                     QStringList{QStringLiteral("Skipped %1 bad blocks in all; only the first 10 were logged").arg(badBlocks)});
        }
        // Together the two filters must account for all info messages, so no other text can slip
        // in unnoticed.
        QCOMPARE(info.size(), lines + summary.size());
    }

    void parserWithoutGenerator()
    {
        // The package does contain a block of the requested type, so the refusal below is due to
        // the unknown type and not to an empty search.
        const QString path = write("nope.bvb", PackageBuilder().addBlock("NOPECBM1", QByteArray(160, 'n')));
        fwup::TorvikFirmwareFileParser unknown(fwup::TORVIK_MODEL_1, bvsw::bvbv3::BlockTypeId("NOPECBM1"),
                                               keyBytes(m_secrets.key));
        MessageCapture capture;
        QVERIFY(unknown.parse(path).isEmpty());
        QCOMPARE(capture.texts(QtCriticalMsg), QStringList{"Misconfiguration to handle torvik firmware"});

        fwup::TorvikQsuFirmwareImageExtractor extractor(bvsw::bvbv3::BlockTypeId("NOPECBM1"), keyBytes(m_secrets.key));
        const QString output = m_folder.filePath("nope.img");
        // The extractor finds the same misconfiguration by itself, reports it as critical too and
        // creates no output file.
        QVERIFY(!extractor.extract(entryFor(path, "BVBv3::0"), output));
        QCOMPARE(capture.texts(QtCriticalMsg).last(), QString("App misconfig: can't process blocks of type \"NOPECBM1\""));
        QVERIFY(!QFile::exists(output));
    }

    void extractorWritesTheImage_data()
    {
        QTest::addColumn<int>("length");
        // A block that holds the metadata header and no image must give an empty file, which also
        // shows that the header is not part of the output.
        QTest::newRow("header only") << 0;
        QTest::newRow("one unit") << 17;
        QTest::newRow("100 kB") << 100000;
    }

    void extractorWritesTheImage()
    {
        QFETCH(int, length);
        const QByteArray original = image(length, 7);
        PackageBuilder builder;
        builder.addBlock("TORVCBM2", fwup::test::encryptBlockData("x", m_secrets))
            .addFirmwareBlock("TORVCBM1", m_secrets, 3, 1, 4, 2, original);
        const QString path = write("extract.bvb", builder);
        const QString output = m_folder.filePath("image.bin");
        // The old text is longer than the images of 0 and 17 bytes, so a file that was not
        // truncated would keep some of it behind the new image.
        QVERIFY(fwup::test::writeFile(output, "an older, longer image that must be replaced entirely"));

        MessageCapture capture;
        // Position 1 is the first block of the wanted type, since the block of the other type in
        // front of it counts as 0.
        QVERIFY(extractor().extract(entryFor(path, "BVBv3::1"), output));
        QVERIFY(fileBytes(output) == original);
        QVERIFY(capture.texts(QtWarningMsg).isEmpty());
    }

    // An extractor made for a detector type handles the entries of that type only, and leaves the
    // others to their own extractors without a word.
    void extractorOfADetectorTypeTakesOnlyItsOwnEntries_data()
    {
        QTest::addColumn<int>("entryType");
        QTest::addColumn<bool>("extracted");
        QTest::newRow("its own type") << int(fwup::TORVIK_MODEL_1) << true;
        QTest::newRow("another model") << int(fwup::TORVIK_MODEL_3) << false;
        // An entry without a type is not a wildcard: an extractor with a type passes it over as
        // well.
        QTest::newRow("no type") << int(fwup::NONE) << false;
    }

    void extractorOfADetectorTypeTakesOnlyItsOwnEntries()
    {
        QFETCH(int, entryType);
        QFETCH(bool, extracted);
        const QByteArray original = image(300, 3);
        PackageBuilder builder;
        builder.addFirmwareBlock("TORVCBM1", m_secrets, 3, 1, 4, 2, original);
        const QString path = write("typed.bvb", builder);
        const QString output = m_folder.filePath("typed-image.bin");
        // The rows share the output path, and the image written by the first row would make the
        // existence check fail in the next ones.
        QFile::remove(output);
        FirmwareCatalogEntry entry = entryFor(path, "BVBv3::0");
        entry.detectorType = entryType;

        MessageCapture capture;
        // The third argument ties the extractor to one detector type.
        fwup::TorvikQsuFirmwareImageExtractor typed(bvsw::bvbv3::BlockTypeId("TORVCBM1"), keyBytes(m_secrets.key),
                                                    fwup::TORVIK_MODEL_1);
        QCOMPARE(typed.extract(entry, output), extracted);
        QCOMPARE(QFile::exists(output), extracted);
        if (extracted)
            QVERIFY(fileBytes(output) == original);
        // Passing over an entry of another type is no failure, so there must be no warning even
        // when extract returns false.
        QVERIFY(capture.texts(QtWarningMsg).isEmpty());
    }

    // The package has the types TORVCBM2, TORVCBM1 and TORVCBM3 at the positions 0, 1 and 2, so
    // position 1 is the only one that can be extracted. The rows vary the spelling of the path,
    // the range of the number and the type of the block it points to.
    void internalPaths_data()
    {
        QTest::addColumn<QString>("internalPath");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");
        QTest::newRow("exact") << "BVBv3::1" << true << -1 << QString();
        QTest::newRow("lower case") << "bvbv3::1" << true << -1 << QString();
        QTest::newRow("upper case") << "BVBV3::1" << true << -1 << QString();
        QTest::newRow("leading zeros") << "BVBv3::001" << true << -1 << QString();
        QTest::newRow("letter among digits") << "BVBv3::1a" << false << int(QtWarningMsg)
                                             << "Firmware internal path \"BVBv3::1a\" is not valid for BVB";
        QTest::newRow("prefix") << "xBVBv3::1" << false << int(QtWarningMsg)
                                << "Firmware internal path \"xBVBv3::1\" is not valid for BVB";
        QTest::newRow("negative") << "BVBv3::-1" << false << int(QtWarningMsg)
                                  << "Firmware internal path \"BVBv3::-1\" is not valid for BVB";
        QTest::newRow("number too large") << "BVBv3::99999999999" << false << int(QtWarningMsg)
                                          << "Firmware internal path \"BVBv3::99999999999\" is not valid for BVB";
        // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1 and silently select the
        // sound block.
        QTest::newRow("4294967297 is not block 1") << "BVBv3::4294967297" << false << int(QtWarningMsg)
                                                   << "Firmware internal path \"BVBv3::4294967297\" is not valid for BVB";
        // No digits read as block 0, which is of another type here.
        QTest::newRow("no digits") << "BVBv3::" << false << int(QtDebugMsg)
                                   << "The index of the returned block does not match the index of the requested block.";
        // The search for the type starts at the requested position: from 0 it arrives at block 1,
        // and as 1 is not 0 the result is refused.
        QTest::newRow("block 0 of another type")
            << "BVBv3::0" << false << int(QtDebugMsg)
            << "The index of the returned block does not match the index of the requested block.";
        // From position 2 on there is no further block of the wanted type, so this search fails
        // outright instead of returning a different position.
        QTest::newRow("no block of the type after it")
            << "BVBv3::2" << false << int(QtWarningMsg)
            << "Failed to get index for block \"TORVCBM1\" - \"Block not in file.\"";
        QTest::newRow("beyond the blocks") << "BVBv3::3" << false << int(QtWarningMsg) << "BVB %1 does not have block 3";
    }

    void internalPaths()
    {
        QFETCH(QString, internalPath);
        QFETCH(bool, result);
        QFETCH(int, level);
        QFETCH(QString, line);
        PackageBuilder builder;
        builder.addBlock("TORVCBM2", fwup::test::encryptBlockData("x", m_secrets))
            .addFirmwareBlock("TORVCBM1", m_secrets, 3, 1, 4, 2, image(64, 1))
            .addBlock("TORVCBM3", fwup::test::encryptBlockData("y", m_secrets));
        const QString path = write("paths.bvb", builder);
        const QString output = m_folder.filePath("paths.img");
        // The rows share this path too, so the image of an earlier row has to go before the
        // existence check below means anything.
        QFile::remove(output);

        MessageCapture capture;
        QCOMPARE(extractor().extract(entryFor(path, internalPath), output), result);
        // A refused path must leave no output file, not even an empty one.
        QCOMPARE(QFile::exists(output), result);
        // Here a level of -1 means that the log is not checked, whereas in parserGivesNothing it
        // demands silence. The "%1" in a row stands for the package path, which is not known when
        // the table is built.
        if (level >= 0)
            QCOMPARE(capture.texts(QtMsgType(level)), QStringList{QString(line).replace("%1", quoted(path))});
    }

    void extractorFailures()
    {
        const QString path = write("fail.bvb", PackageBuilder().addFirmwareBlock("TORVCBM1", m_secrets, 1, 1, 1, 1,
                                                                                 image(1000, 2)));
        // One capture serves all steps of this test, so each check looks at the last warning.
        MessageCapture capture;

        const QString missing = m_folder.filePath("no-such.bvb");
        QVERIFY(!extractor().extract(entryFor(missing, "BVBv3::0"), m_folder.filePath("a.img")));
        QCOMPARE(capture.texts(QtWarningMsg).last(),
                 "Failed to load BVB @ " + quoted(missing) + " - \"File does not exist\"");

        const QString noFolder = m_folder.filePath("no/such/folder/image.img");
        QVERIFY(!extractor().extract(entryFor(path, "BVBv3::0"), noFolder));
        // Just the start is compared, as the reason that follows is the system's error text.
        QVERIFY(capture.texts(QtWarningMsg).last().startsWith("Could not open " + quoted(noFolder) + " - \""));

        // A wrong key: the block is refused and an existing file at the output path stays as it was.
        const QString kept = m_folder.filePath("kept.img");
        QVERIFY(fwup::test::writeFile(kept, "keep me"));
        // Held in a variable because keyBytes gives a pointer into it; a temporary would be gone
        // before extract runs.
        const QByteArray otherKey = fwup::test::developmentPackageKey(12);
        fwup::TorvikQsuFirmwareImageExtractor wrongKey(bvsw::bvbv3::BlockTypeId("TORVCBM1"), keyBytes(otherKey));
        QVERIFY(!wrongKey.extract(entryFor(path, "BVBv3::0"), kept));
        QCOMPARE(capture.texts(QtWarningMsg).last(), "Block 0 of " + quoted(path) + " is not a TORVIK block");
        // The header has to be accepted before the output is touched: a file opened for writing
        // too early would already have lost its content.
        QCOMPARE(fileBytes(kept), QByteArray("keep me"));
    }

    void brokenImageLeavesNoFile()
    {
        // The first units decrypt to a valid header, the stored data end in a partial unit.
        const QByteArray plain = fwup::test::qsuMetadataHeader(1, 0, 0, 1) + image(20000, 3);
        // The encrypted data come in units of 32 bytes; the four extra bytes of "tail" leave a
        // remainder that cannot be decrypted.
        const QByteArray stored = fwup::test::encryptBlockData(plain, m_secrets) + "tail";
        const QString path = write("broken.bvb", PackageBuilder().addBlock("TORVCBM1", stored));
        const QString output = m_folder.filePath("broken.img");
        MessageCapture capture;
        QVERIFY(!extractor().extract(entryFor(path, "BVBv3::0"), output));
        // The failure comes after the header was accepted, so whatever was written up to then has
        // to be removed again.
        QVERIFY(!QFile::exists(output));
        QCOMPARE(capture.texts(QtWarningMsg).last(),
                 "Failed to extract block 0 of " + quoted(path) + " - \"Input source not a multiple of 32 bytes.\"");
    }

    void fullDiskLeavesNoFile()
    {
        const QString path = write("full.bvb", PackageBuilder().addFirmwareBlock("TORVCBM1", m_secrets, 1, 1, 1, 1,
                                                                                 image(200000, 4)));
        // On Linux /dev/full can be opened for writing, but writes to it fail as if the disk were
        // full. Other systems may not have it, hence the check.
        if (QFileInfo("/dev/full").exists()) {
            MessageCapture capture;
            QVERIFY(!extractor().extract(entryFor(path, "BVBv3::0"), "/dev/full"));
            QVERIFY(capture.texts(QtWarningMsg).last().startsWith("Could not write \"/dev/full\""));
            // Cleaning up after the failure must not remove the output path when it is a device
            // and not a regular file.
            QVERIFY(QFileInfo("/dev/full").exists());
        }
#ifdef Q_OS_LINUX
        // A file size limit makes the disk look full to this process.
        const QString output = m_folder.filePath("limited.img");
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error that the extractor can handle.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Only the soft limit is lowered, to 50000 bytes for an image of 200000. The hard limit
        // stays as it is, so the process may raise the soft limit again afterwards.
        limited.rlim_cur = 50000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        MessageCapture capture;
        const bool result = extractor().extract(entryFor(path, "BVBv3::0"), output);
        // Limit and signal handler are put back before the checks. They apply to the whole
        // process, and a failing QVERIFY would return and leave them in force for everything after
        // it.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(!result);
        QVERIFY(!QFile::exists(output));
        // The whole list is compared, so a failed write must give exactly one warning.
        QCOMPARE(capture.texts(QtWarningMsg), QStringList{"Could not write " + quoted(output) + " - \"File too large\""});
#endif
    }
};

QTEST_GUILESS_MAIN(TestTorvikPackage)
#include "tst_torvik_package.moc"
