/*
 * Runs the firmware catalogue against real folders and checks its answers, its log messages and
 * the exact files it leaves on disk. A test usually writes small packages, adds entries for them,
 * then opens a second catalogue on the same folder to see what survived. Destroying a catalogue
 * saves its index too, so inner scopes and reset() calls decide which save a check looks at. The
 * tests share one temporary root, but init() gives each test row its own catalogue folder. Full
 * disks are imitated by a limit on file size, and damage by writing into the folder behind the
 * catalogue's back.
 */
#include "tests/support/file_size_limit.h"
#include "tests/support/file_writes.h"
#include "tests/support/message_capture.h"
#include "updater/workflow/filesystem_firmware_catalog.h"
#include "tests/support/platform_skips.h"

#include "updater/core/regular_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using fwup::FilesystemFirmwareCatalog;
using fwup::FirmwareCatalogEntry;
using fwup::SoftwareVersion;
using fwup::test::MessageCapture;

namespace {

// MD5 test vectors (RFC 1321 and the well-known pangram).
const QByteArray foxPackage = QByteArrayLiteral("The quick brown fox jumps over the lazy dog");
// The catalogue names its copy of a package by this lower-case hex digest, so the constant serves
// both as the checksum in the index and as the file name in the catalogue folder.
const QString foxDigest = QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
const QByteArray abcPackage = QByteArrayLiteral("abc");
const QString abcDigest = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");

// Must match the file name the catalogue itself uses. The tests plant, read and count the index
// under this name.
const QString indexName = QStringLiteral("firmware_file_catalog.json");

// Builds the standard entry that most tests start from. Tests change a single field of it to get a
// new identity or a changed value, so the numbers here are tied to findStandard(), indexElement()
// and the index text expected in the first add test.
FirmwareCatalogEntry entry(const QString& path, int type = fwup::TORVIK_MODEL_2)
{
    FirmwareCatalogEntry e;
    e.filePath = path;
    e.detectorType = type;
    e.detectorVersion = SoftwareVersion{1, 6, 1};
    e.podVersion = SoftwareVersion{0, 2, 3};
    e.gprVersion = SoftwareVersion{0, 0, 4};
    // The three hardware versions differ from one another, so a mix-up of MD, Pod and GPR in
    // saving, loading or searching makes a lookup fail instead of passing by luck.
    e.compatibleMdHardwareVersion = 1;
    e.compatiblePodHardwareVersion = 2;
    e.compatibleGprHardwareVersion = 3;
    e.internalPath = QStringLiteral("BVBv3::2");
    return e;
}

// Turns an entry into one line holding all the fields that entry() sets. Comparing these lines
// checks the whole entry at once, and a failed QCOMPARE prints both lines, so the differing field
// can be read off.
QString describe(const FirmwareCatalogEntry& e)
{
    return QStringLiteral("%1 type %2 det %3 pod %4 gpr %5 hw %6/%7/%8 %9")
        .arg(e.filePath)
        .arg(e.detectorType)
        .arg(fwup::formatSoftwareVersion(e.detectorVersion), fwup::formatSoftwareVersion(e.podVersion),
             fwup::formatSoftwareVersion(e.gprVersion))
        .arg(e.compatibleMdHardwareVersion)
        .arg(e.compatiblePodHardwareVersion)
        .arg(e.compatibleGprHardwareVersion)
        .arg(e.internalPath);
}

// Keeps the order of the entries, so comparing two of these lists also checks that a reload
// returns entries in the same order as before.
QStringList describe(const QVector<FirmwareCatalogEntry>& entries)
{
    QStringList result;
    for (const auto& e : entries)
        result.append(describe(e));
    return result;
}

// Index text of one entry of entry() with the given checksum text.
QByteArray indexElement(const QString& checksum)
{
    // The checksum goes in as it is, which lets tests plant malformed ones. Passing "%1" as the
    // checksum gives back a template with the marker still in it, to be filled in later. The
    // values are those of entry(), apart from the detector type, which is the name of the
    // enclosing member in the index.
    return QStringLiteral(R"({"compatibleGprHardwareVersion": 3, "compatibleMdHardwareVersion": 1,
        "compatiblePodHardwareVersion": 2, "detectorVersion": "1.6.1", "firmwareMd5Checksum": "%1",
        "gprVersion": "0.0.4", "internalPath": "BVBv3::2", "podVersion": "0.2.3"})")
        .arg(checksum)
        .toUtf8();
}

// Six entries of one package: two models, three versions each.
QVector<FirmwareCatalogEntry> packageEntries(const QString& path)
{
    QVector<FirmwareCatalogEntry> entries;
    for (int n = 0; n < 6; ++n) {
        // Even n gives model 2 and odd n model 1. With the version 1.n.0 set below, model 2 gets
        // 1.0.0, 1.2.0 and 1.4.0, and model 1 gets 1.1.0, 1.3.0 and 1.5.0, so no entry replaces
        // another.
        auto e = entry(path, n % 2 ? fwup::TORVIK_MODEL_1 : fwup::TORVIK_MODEL_2);
        e.detectorVersion = SoftwareVersion{1, quint8(n), 0};
        e.internalPath = QStringLiteral("BVBv3::%1").arg(n);
        entries.append(e);
    }
    return entries;
}

// The paths a CatalogStep may need. The steps are built in a data function, before the packages of
// the row are written, so they receive the paths when they run instead of capturing them.
struct ImportFiles
{
    QString fox;
    QString abc;
    QString catalogFolder;
};
// A step on a catalogue; its result is what the catalogue answered.
using CatalogStep = std::function<bool(FilesystemFirmwareCatalog&, const ImportFiles&)>;

} // namespace

// Qt Test stores column values in QVariant, so addColumn and QFETCH need the type declared here.
// The macro specializes a Qt template and therefore has to stand outside the unnamed namespace,
// after the alias.
Q_DECLARE_METATYPE(CatalogStep)

class TestFilesystemFirmwareCatalog : public QObject
{
    Q_OBJECT

private:
    // Shared by all test functions and removed with the test object. Files written under it by one
    // test are still there for the next, so paths that must be fresh need a name of their own.
    QTemporaryDir m_root;
    // The catalogue folder of the current test row, set by init(). It does not exist until a
    // catalogue or the test itself creates it.
    QString m_catalogPath;

    // Creates the packages folder if needed and overwrites a file that is already there. Tests
    // rely on that to put new contents under an old path. A failure ends the program through
    // qFatal, because a QVERIFY in a helper would return from the helper alone and let the test go
    // on.
    QString writePackage(const QString& name, const QByteArray& content)
    {
        const QString path = m_root.filePath(QStringLiteral("packages/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write a test package");
        return path;
    }
    // A file that is missing or cannot be opened reads as empty, so this cannot tell the two
    // apart. Where that matters, the tests check for existence or for a non-empty result as well.
    QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Does not create parent folders. Tests that plant files before a catalogue exists must call
    // mkpath on m_catalogPath first.
    void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write a test file");
    }
    QString indexPath() const { return QDir(m_catalogPath).filePath(indexName); }
    // Searches with the hardware versions of entry(). The order of the arguments is GPR, Pod, MD,
    // so 3, 2, 1 here matches MD 1, Pod 2 and GPR 3 there.
    QVector<FirmwareCatalogEntry> findStandard(FilesystemFirmwareCatalog& catalog, int type = fwup::TORVIK_MODEL_2)
    {
        return catalog.findFirmware(type, 3, 2, 1);
    }

private slots:
    // Qt Test calls this before each row of each test function. The function name and the row's
    // tag make up the folder name, so rows do not see each other's files: the row "MD 257" gets a
    // folder called catalog-MD_257.
    void init()
    {
        QVERIFY(m_root.isValid());
        // A folder whose parents do not exist yet.
        m_catalogPath = m_root.filePath(QStringLiteral("data/%1/catalog").arg(QTest::currentTestFunction()));
        if (QTest::currentDataTag())
            m_catalogPath += QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    }

    void jsonKeys_data()
    {
        // Rows -1, 0 and 15 lie around the real detector types and expect the placeholder key "_"
        // with a warning. The types 1 and 6 to 14 each expect a key of their own and no such
        // warning. These keys are the member names in the index, so changing one would hide
        // entries that are already saved.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("warns");
        QTest::newRow("none") << 0 << "_" << true;
        QTest::newRow("orin30") << 1 << "orin30" << false;
        QTest::newRow("vol") << 6 << "brisk60" << false;
        QTest::newRow("model 1") << 7 << "harrowel34" << false;
        QTest::newRow("model 2") << 8 << "harrowel44" << false;
        QTest::newRow("model 3") << 9 << "harrowel54" << false;
        QTest::newRow("yarl") << 10 << "tarn1" << false;
        QTest::newRow("yarl cb") << 11 << "tarn1CbNoApp" << false;
        QTest::newRow("yarl uim") << 12 << "tarn1UimNoApp" << false;
        QTest::newRow("cyclor") << 13 << "kv9" << false;
        QTest::newRow("cyclor bl") << 14 << "kv9NoApp" << false;
        QTest::newRow("past the end") << 15 << "_" << true;
        QTest::newRow("negative") << -1 << "_" << true;
    }
    void jsonKeys()
    {
        QFETCH(int, type);
        QFETCH(QString, key);
        QFETCH(bool, warns);
        // The capture has to exist before the key is asked for, since it is the call that logs.
        // Comparing with warns checks both directions: placeholders must warn and real types must
        // not.
        MessageCapture capture;
        QCOMPARE(fwup::detectorTypeJsonKey(type), key);
        QCOMPARE(capture.contains(QtWarningMsg,
                                  QStringLiteral("Handled request for JSON key for a sentinel / placeholder detector type")),
                 warns);
    }

    void addWritesTheIndexAndACopyNamedByTheDigest()
    {
        const QString package = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        QVERIFY(QFileInfo(m_catalogPath).isDir());
        // Opening a catalogue creates its folder but writes no index. The file appears with the
        // first add.
        QVERIFY(!QFile::exists(indexPath()));

        QVERIFY(catalog.addOrUpdateFirmware(entry(package)));
        const QByteArray expected = QByteArrayLiteral(
            "{\n"
            "    \"harrowel44\": [\n"
            "        {\n"
            "            \"compatibleGprHardwareVersion\": 3,\n"
            "            \"compatibleMdHardwareVersion\": 1,\n"
            "            \"compatiblePodHardwareVersion\": 2,\n"
            "            \"detectorVersion\": \"1.6.1\",\n"
            "            \"firmwareMd5Checksum\": \"9e107d9d372bb6826bd81d3542a419d6\",\n"
            "            \"gprVersion\": \"0.0.4\",\n"
            "            \"internalPath\": \"BVBv3::2\",\n"
            "            \"podVersion\": \"0.2.3\"\n"
            "        }\n"
            "    ]\n"
            "}\n");
        // Compares bytes, not parsed JSON, so the order of the members, the indent of four spaces
        // and the final newline are all fixed. A change in the format fails here even if the
        // content means the same.
        QCOMPARE(readFile(indexPath()), expected);
        QCOMPARE(readFile(QDir(m_catalogPath).filePath(foxDigest)), foxPackage);
        // The index and one copy, so no temporary file of either write remains.
        QCOMPARE(QDir(m_catalogPath).entryList(QDir::Files).size(), 2);

        const auto found = findStandard(catalog);
        QCOMPARE(found.size(), 1);
        // A search result names the catalogue's own copy, not the package that was imported. All
        // other fields come back as they were given.
        FirmwareCatalogEntry stored = entry(QDir(m_catalogPath).filePath(foxDigest));
        QCOMPARE(describe(found.first()), describe(stored));
    }

    void reloadGivesEqualEntries()
    {
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        const QString abc = writePackage(QStringLiteral("abc.bvb"), abcPackage);
        QStringList before;
        {
            // This catalogue is closed at the end of the block, so its final save is done before
            // the next one loads the folder.
            FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
            auto second = entry(abc);
            second.detectorVersion = SoftwareVersion{1, 10, 0};
            second.internalPath = QStringLiteral("BVBv3::7");
            auto otherHardware = entry(fox);
            // 200 fits an unsigned byte but not a signed one, so a load that went through a signed
            // type would lose this entry. It also keeps the entry out of the standard search,
            // which is why two entries are expected there although three were added for model 2.
            otherHardware.compatibleMdHardwareVersion = 200;
            QVERIFY(catalog.addOrUpdateFirmware(entry(fox)));
            QVERIFY(catalog.addOrUpdateFirmware(second));
            QVERIFY(catalog.addOrUpdateFirmware(otherHardware));
            QVERIFY(catalog.addOrUpdateFirmware(entry(abc, fwup::TORVIK_MODEL_1)));
            before = describe(findStandard(catalog));
            QCOMPARE(before.size(), 2);
        }
        FilesystemFirmwareCatalog reloaded{QDir(m_catalogPath)};
        QCOMPARE(describe(findStandard(reloaded)), before);
        QCOMPARE(findStandard(reloaded, fwup::TORVIK_MODEL_1).size(), 1);
        QCOMPARE(reloaded.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 200).size(), 1);
        QVERIFY(reloaded.findFirmware(fwup::TORVIK_MODEL_3, 3, 2, 1).isEmpty());
        QVERIFY(reloaded.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 2).isEmpty());
    }

    void sameIdentityReplacesTheEntry()
    {
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        QVERIFY(catalog.addOrUpdateFirmware(entry(fox)));
        const QByteArray firstIndex = readFile(indexPath());

        // The first add was made before the capture began, so the message can come from the second
        // one alone.
        MessageCapture capture;
        QVERIFY(catalog.addOrUpdateFirmware(entry(fox)));
        QVERIFY(capture.contains(QtDebugMsg,
                                 QStringLiteral("\"Updating catalogue entry for harrowel44 - HW: 1, PodHw: 2, GprHw: 3,"
                                                " DetSw: 1.6.1, PodSw: 0.2.3\"")));
        // Adding an identical entry leaves the index byte for byte the same: the entry is neither
        // doubled nor moved.
        QCOMPARE(readFile(indexPath()), firstIndex);

        // New contents with the same versions for the same hardware: a second copy, the entry
        // names it, the old copy stays.
        const QString abc = writePackage(QStringLiteral("abc.bvb"), abcPackage);
        // The identity is the detector type with its hardware and software versions. The internal
        // path and the package contents are not part of it, so this entry replaces the stored one
        // and brings its own values for both.
        auto renewed = entry(abc);
        renewed.internalPath = QStringLiteral("BVBv3::9");
        QVERIFY(catalog.addOrUpdateFirmware(renewed));
        const auto found = findStandard(catalog);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().filePath, QDir(m_catalogPath).filePath(abcDigest));
        QCOMPARE(found.first().internalPath, QStringLiteral("BVBv3::9"));
        QVERIFY(QFile::exists(QDir(m_catalogPath).filePath(foxDigest)));
    }

    void rewrittenPackageIsHashedAgain()
    {
        // Same path and size, new contents: the digest remembered for the old contents must not
        // be used.
        const QString package = writePackage(QStringLiteral("changing.bvb"), QByteArrayLiteral("abd"));
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        QVERIFY(catalog.addOrUpdateFirmware(entry(package)));
        writePackage(QStringLiteral("changing.bvb"), abcPackage);
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Both writes can fall within one tick of the file system's clock. Moving the time five
        // seconds ahead makes the modification time differ for certain, so this test covers the
        // case where the time does give the change away.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(catalog.addOrUpdateFirmware(entry(package)));
        QCOMPARE(findStandard(catalog).first().filePath, QDir(m_catalogPath).filePath(abcDigest));
        QCOMPARE(readFile(QDir(m_catalogPath).filePath(abcDigest)), abcPackage);
    }

    void replacedPackageWithSameSizeAndTimeIsHashedAgain()
    {
        // Another package of the same size put in place with the old modification time: only
        // its contents tell them apart.
        const QString package = writePackage(QStringLiteral("replaced.bvb"), QByteArrayLiteral("abd"));
        const QDateTime modified = QFileInfo(package).lastModified();
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        QVERIFY(catalog.addOrUpdateFirmware(entry(package)));
        writePackage(QStringLiteral("replaced.bvb"), abcPackage);
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        // Proves the setup: if the file system had not restored the time exactly, the time would
        // give the change away and the test would no longer show that the contents are looked at.
        QCOMPARE(QFileInfo(package).lastModified(), modified);
        QVERIFY(catalog.addOrUpdateFirmware(entry(package)));
        QCOMPARE(findStandard(catalog).first().filePath, QDir(m_catalogPath).filePath(abcDigest));
        QCOMPARE(readFile(QDir(m_catalogPath).filePath(abcDigest)), abcPackage);
    }

    void hardwareVersionsOutsideAByteAreDroppedOnLoad_data()
    {
        // Each row replaces one hardware version in an otherwise sound index. The last row writes
        // the standard value back, to show that the planted index loads when nothing is wrong with
        // it.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("MD 257") << QStringLiteral("compatibleMdHardwareVersion") << QStringLiteral("257") << false;
        QTest::newRow("Pod 258") << QStringLiteral("compatiblePodHardwareVersion") << QStringLiteral("258") << false;
        QTest::newRow("GPR 259") << QStringLiteral("compatibleGprHardwareVersion") << QStringLiteral("259") << false;
        QTest::newRow("MD -255") << QStringLiteral("compatibleMdHardwareVersion") << QStringLiteral("-255") << false;
        QTest::newRow("MD 1") << QStringLiteral("compatibleMdHardwareVersion") << QStringLiteral("1") << true;
    }

    void hardwareVersionsOutsideAByteAreDroppedOnLoad()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(bool, kept);
        QVERIFY(QDir().mkpath(m_catalogPath));
        // The copy is in place and sound, so an entry that goes missing was dropped for its
        // hardware version and not for a lost file.
        writeFile(QDir(m_catalogPath).filePath(foxDigest), foxPackage);
        // 257, 258 and 259 narrow to the 1, 2 and 3 of the standard hardware.
        QString element = QString::fromUtf8(indexElement(foxDigest));
        // The value that indexElement() writes for this member. The replacement below needs the
        // exact old text, for example "compatibleMdHardwareVersion": 1, which then becomes
        // "compatibleMdHardwareVersion": 257.
        const QString standard = member == QLatin1String("compatibleMdHardwareVersion")    ? QStringLiteral("1")
                                 : member == QLatin1String("compatiblePodHardwareVersion") ? QStringLiteral("2")
                                                                                           : QStringLiteral("3");
        element.replace(QStringLiteral("\"%1\": %2").arg(member, standard), QStringLiteral("\"%1\": %2").arg(member, value));
        // If the replacement matched nothing, the index would stay sound. This stops the rows with
        // unusual values before they go on with an unchanged index.
        QVERIFY(element.contains(value));
        writeFile(indexPath(), "{\"harrowel44\": [" + element.toUtf8() + "]}");
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        // Cut down to a byte, -255 would also become 1, as -255 + 256 = 1. An entry found here in
        // a row that must be dropped would mean the value had been narrowed before its range was
        // checked.
        QCOMPARE(findStandard(catalog).size(), kept ? 1 : 0);
        // Catches the other wrong way to force a value into range: an MD version of 257 held at
        // the largest byte would turn up under 255.
        QCOMPARE(catalog.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 255).size(), 0);
    }

    void pathsThatAreNoRegularFiles_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("index") << QStringLiteral("index");
        QTest::newRow("catalogue copy") << QStringLiteral("copy");
        QTest::newRow("package") << QStringLiteral("package");
    }

    void pathsThatAreNoRegularFiles()
    {
        // Opening a FIFO for reading would wait for a writer for ever.
        QFETCH(QString, where);
        QVERIFY(QDir().mkpath(m_catalogPath));
        const QString copy = QDir(m_catalogPath).filePath(foxDigest);
        // Puts the FIFO in one of the three places the catalogue reads from. In the package row it
        // lies outside the catalogue folder, so the load succeeds and the add has to refuse it.
        const QString fifoPath = where == QLatin1String("index") ? indexPath()
                                 : where == QLatin1String("copy") ? copy
                                                                  : m_root.filePath(QStringLiteral("packages/fifo.bvb"));
        QDir().mkpath(QFileInfo(fifoPath).absolutePath());
        QFile::remove(fifoPath);
#ifdef Q_OS_WIN
        QSKIP(fwup::test::kNoFifo);
#else
        // mkfifo fails if the path is taken, hence the removal above. No process opens the other
        // end, so code that opened the FIFO for reading in the blocking way would hang the test
        // instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifoPath).constData(), 0600), 0);
#endif
        // Without an entry that names the digest, the load would have no reason to look at the
        // copy's path.
        if (where == QLatin1String("copy"))
            writeFile(indexPath(), "{\"harrowel44\": [" + indexElement(foxDigest) + "]}");

        MessageCapture capture;
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        if (where == QLatin1String("index")) {
            // The name exists but is no regular file, so the FIFO itself was renamed. Its content
            // was not read into a new file.
            QVERIFY(!QFileInfo(indexPath() + QStringLiteral(".damaged")).isFile());
            QVERIFY(QFileInfo::exists(indexPath() + QStringLiteral(".damaged")));
        }
        // The entry of a FIFO in the copy's place is dropped as if the copy were missing.
        QVERIFY(findStandard(catalog).isEmpty());
        // This row ends here. The add must fail while reading the package, before anything appears
        // under the digest's name.
        if (where == QLatin1String("package")) {
            QVERIFY(!catalog.addOrUpdateFirmware(entry(fifoPath)));
            QVERIFY(!capture.texts(QtWarningMsg).filter(QStringLiteral("Failed to open")).isEmpty());
            QVERIFY(!QFile::exists(copy));
            return;
        }
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        // A FIFO named like the package's digest is never taken for its copy: it is set aside and
        // a true copy takes its place.
        QVERIFY(catalog.addOrUpdateFirmware(entry(fox)));
        QCOMPARE(findStandard(catalog).size(), 1);
        if (where == QLatin1String("copy")) {
            QCOMPARE(readFile(copy), foxPackage);
            QVERIFY(QFileInfo::exists(copy + QStringLiteral(".damaged")));
            QVERIFY(!QFileInfo(copy + QStringLiteral(".damaged")).isFile());
        }
    }

    void linksAtKeptPathsLeaveTheFileBehindThemUntouched_data()
    {
        // A dangling link is a case of its own because an existence check follows the link and
        // reports nothing there, while writing through it would create the target.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("index") << QStringLiteral("index") << false;
        QTest::newRow("index, dangling") << QStringLiteral("index") << true;
        QTest::newRow("catalogue copy") << QStringLiteral("copy") << false;
        QTest::newRow("catalogue copy, dangling") << QStringLiteral("copy") << true;
    }

    void linksAtKeptPathsLeaveTheFileBehindThemUntouched()
    {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made by the test on Unix-like systems only");
#endif
        QFETCH(QString, where);
        QFETCH(bool, dangling);
        QVERIFY(QDir().mkpath(m_catalogPath));
        const QString copy = QDir(m_catalogPath).filePath(foxDigest);
        const QString kept = where == QLatin1String("index") ? indexPath() : copy;
        // The user's own file, even one with the content the catalogue would write there.
        const QString userFile = m_root.filePath(QStringLiteral("user-%1.json").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')));
        const QByteArray userContent = where == QLatin1String("index") ? QByteArray("{\"mine\": [1, 2]}\n") : foxPackage;
        if (!dangling)
            writeFile(userFile, userContent);
        // The first argument is the target and the second the name of the link, so the link stands
        // where the catalogue expects its own file.
        QVERIFY(QFile::link(userFile, kept));
        if (where == QLatin1String("copy"))
            writeFile(indexPath(), "{\"harrowel44\": [" + indexElement(foxDigest) + "]}");

        {
            FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
            // A linked copy is never used, whatever it points to.
            QVERIFY(findStandard(catalog).isEmpty());
            QVERIFY(catalog.addOrUpdateFirmware(entry(writePackage(QStringLiteral("fox.bvb"), foxPackage))));
            QCOMPARE(findStandard(catalog).size(), 1);
        }

        // For a dangling link the target must still be missing: a write that followed the link
        // would have created it.
        QCOMPARE(QFileInfo::exists(userFile), !dangling);
        if (!dangling)
            QCOMPARE(readFile(userFile), userContent);
        // The catalogue's path now holds a real file, and the link itself was moved aside with its
        // target unchanged. Checking the content of the user's file alone would not show whether
        // the link was still in use.
        QVERIFY(fwup::isPlainRegularFile(kept));
        QVERIFY(QFileInfo(kept + QStringLiteral(".damaged")).isSymLink());
        QCOMPARE(QFileInfo(kept + QStringLiteral(".damaged")).symLinkTarget(), QFileInfo(userFile).absoluteFilePath());
        FilesystemFirmwareCatalog reloaded{QDir(m_catalogPath)};
        QCOMPARE(findStandard(reloaded).size(), 1);
    }

    void aFullDiskKeepsTheOldFiles_data()
    {
        // The three rows make three different writes fail: the index after an add, the index when
        // the catalogue is destroyed, and the copy of a package.
        QTest::addColumn<QString>("when");
        QTest::newRow("index saved by an add") << QStringLiteral("add");
        QTest::newRow("index saved at the end") << QStringLiteral("end");
        QTest::newRow("package copied by an add") << QStringLiteral("copy");
    }

    void aFullDiskKeepsTheOldFiles()
    {
        QFETCH(QString, when);
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        // Larger than the limit below, as a package is larger than the room left on a full disk.
        const QByteArray bigPackage(4096, 'p');
        const QString big = writePackage(QStringLiteral("big.bvb"), bigPackage);
        const QString bigDigest = QString::fromLatin1(QCryptographicHash::hash(bigPackage, QCryptographicHash::Md5).toHex());
        auto catalog = std::make_unique<FilesystemFirmwareCatalog>(QDir(m_catalogPath));
        QVERIFY(catalog->addOrUpdateFirmware(entry(fox)));
        const QByteArray savedIndex = readFile(indexPath());
        QVERIFY(!savedIndex.isEmpty());

        // The new version 2.0.0 makes this a second entry beside the first and not a replacement,
        // so the counts further down show whether it was kept.
        FirmwareCatalogEntry other = entry(when == QLatin1String("copy") ? big : fox);
        other.detectorVersion = SoftwareVersion{2, 0, 0};
        MessageCapture capture;
        {
            // 64 bytes leave room for the fox package of 43 bytes but not for the index or the
            // package of 4096. The limit lasts to the end of this block, and all later checks run
            // without it.
            fwup::test::FileSizeLimit fullDisk(64);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            // The destructor saves the index and has no return value, so in this row the failure
            // can be seen only in the log and on the disk.
            if (when == QLatin1String("end"))
                catalog.reset();
            else
                QVERIFY(!catalog->addOrUpdateFirmware(other));
        }
        QCOMPARE(readFile(indexPath()), savedIndex);
        // The warning must name the file that could not be written: the copy in the copy row, the
        // index in the other two.
        const QString failedPath = when == QLatin1String("copy") ? QDir(m_catalogPath).filePath(bigDigest) : indexPath();
        const QStringList warnings = capture.texts(QtWarningMsg).filter(failedPath);
        QVERIFY2(!warnings.isEmpty(), qPrintable(capture.texts(QtWarningMsg).join('\n')));
        // The file size limit makes a write fail with EFBIG, so the warning has to carry the
        // system's text for that error and not a general one.
        QVERIFY2(warnings.first().contains(qt_error_string(EFBIG)), qPrintable(warnings.first()));
        // Nothing half-written is left in the folder.
        QCOMPARE(QDir(m_catalogPath).entryList(QDir::Files), (QStringList{foxDigest, indexName}));

        // With room again, the next save writes everything the catalogue holds.
        if (when == QLatin1String("end"))
            catalog = std::make_unique<FilesystemFirmwareCatalog>(QDir(m_catalogPath));
        // In the add row the copy was fine and only the save failed, so the entry stays in memory
        // and makes two. In the copy row the entry was never taken in. In the end row the index
        // was loaded afresh from the old file.
        QCOMPARE(findStandard(*catalog).size(), when == QLatin1String("add") ? 2 : 1);
        if (when == QLatin1String("copy"))
            QVERIFY(catalog->addOrUpdateFirmware(other));
        // Destroying the catalogue saves it. In the add row this is what brings the entry kept in
        // memory to the disk, and the reload below then finds both.
        catalog.reset();
        FilesystemFirmwareCatalog reloaded{QDir(m_catalogPath)};
        QCOMPARE(findStandard(reloaded).size(), when == QLatin1String("end") ? 1 : 2);
    }

    // An index larger than the file buffer (some fifteen packages make one) that cannot be saved
    // is left as it was: the next load finds every entry, not a cut file to set aside.
    void aLargeIndexThatCannotBeSavedKeepsEveryEntry()
    {
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        for (int n = 0; n < 10; ++n) {
            const QString package = writePackage(QStringLiteral("p%1.bvb").arg(n), "package " + QByteArray::number(n));
            QVector<FirmwareCatalogEntry> entries = packageEntries(package);
            // Gives each package its own major version. Without it all ten packages would share
            // six identities and replace one another, leaving 6 entries instead of 60.
            for (FirmwareCatalogEntry& e : entries)
                e.detectorVersion.major = quint8(n + 1);
            QVERIFY(catalog.addPackageFirmware(entries));
        }
        const QByteArray savedIndex = readFile(indexPath());
        // Guards the setup: a shorter index could sit in the file buffer until the end, and the
        // failure would then come before any part of it reached the disk. The limit of 8192 below
        // lies well under this size.
        QVERIFY2(savedIndex.size() > 16 * 1024, qPrintable(QString::number(savedIndex.size())));

        MessageCapture capture;
        {
            fwup::test::FileSizeLimit fullDisk(8192);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            QVERIFY(!catalog.addOrUpdateFirmware(entry(writePackage(QStringLiteral("abc.bvb"), abcPackage))));
        }
        QCOMPARE(readFile(indexPath()), savedIndex);
        QVERIFY(!capture.texts(QtWarningMsg).filter(indexPath()).isEmpty());

        FilesystemFirmwareCatalog reloaded{QDir(m_catalogPath)};
        // Ten packages with three entries for each of the two models make 60, all with the
        // standard hardware. The entry whose save failed is not among them, since this catalogue
        // reads the disk.
        QCOMPARE(findStandard(reloaded, fwup::TORVIK_MODEL_1).size() + findStandard(reloaded).size(), 60);
        // The pattern also matches names that begin with the index name, so a leftover with a
        // suffix such as .damaged would show up here.
        QCOMPARE(QDir(m_catalogPath).entryList({indexName + QLatin1Char('*')}, QDir::Files), QStringList{indexName});
    }

    void damagedCopies_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("atLoad");
        // The damage is done either while no catalogue is open, so that the load must notice it,
        // or under an open catalogue, where confirmFirmware() must notice it.
        QTest::newRow("swapped, found at load") << abcPackage << true;
        QTest::newRow("truncated, found at load") << foxPackage.left(10) << true;
        QTest::newRow("swapped, found before use") << abcPackage << false;
        QTest::newRow("truncated, found before use") << foxPackage.left(10) << false;
    }

    void damagedCopies()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, atLoad);
        const QString copy = QDir(m_catalogPath).filePath(foxDigest);
        {
            FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
            QVERIFY(catalog.addOrUpdateFirmware(entry(writePackage(QStringLiteral("fox.bvb"), foxPackage))));
        }
        if (atLoad)
            writeFile(copy, content);

        MessageCapture capture;
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        if (!atLoad) {
            // The result is held by value, so the same entry can be confirmed before and after the
            // damage, although the catalogue drops its own entry in between.
            const auto found = findStandard(catalog);
            QCOMPARE(found.size(), 1);
            QVERIFY(catalog.confirmFirmware(found.first()));
            writeFile(copy, content);
            QVERIFY(!catalog.confirmFirmware(found.first()));
        }
        QVERIFY(findStandard(catalog).isEmpty());
        QVERIFY(!capture.texts(QtWarningMsg).filter(copy).isEmpty());
        QVERIFY(!QFile::exists(copy));
        // The damaged bytes are kept under a new name, and the digest's name is free again for a
        // true copy.
        QCOMPARE(readFile(copy + QStringLiteral(".damaged")), content);
        if (!atLoad) {
            // Dropped from the index on the disk at once.
            const QJsonObject saved = QJsonDocument::fromJson(readFile(indexPath())).object();
            QCOMPARE(saved.value(QStringLiteral("harrowel44")).toArray().size(), 0);
        }
    }

    void anImportSavesTheIndexOnceWithTheEntriesOfSingleAdds()
    {
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        const QString abc = writePackage(QStringLiteral("abc.bvb"), abcPackage);
        QVector<FirmwareCatalogEntry> entries;
        // Model 2 gets versions 1.0.0, 1.1.0, 1.2.0 and again 1.0.0, the last from the other
        // package, so n = 3 replaces n = 0 within the same import. The two entries for n = 4 and 5
        // are of type YARL, which the catalogue stores under three types.
        for (int n = 0; n < 6; ++n) {
            auto e = entry(n % 2 ? abc : fox, n < 4 ? fwup::TORVIK_MODEL_2 : fwup::YARL);
            e.detectorVersion = SoftwareVersion{1, quint8(n % 3), 0};
            e.internalPath = QStringLiteral("BVBv3::%1").arg(n);
            entries.append(e);
        }
        const QString singlePath = m_catalogPath + QStringLiteral("-single");
        const QString importPath = m_catalogPath + QStringLiteral("-import");
        QStringList singleLines;
        QStringList importLines;
        // The same entries go into two folders, once by single adds and once by an import,
        // starting from the same index. Whatever differs afterwards comes from the way of adding.
        for (const QString& folder : {singlePath, importPath}) {
            // An index with an entry of each kind already in it, and one with the identity of
            // a later entry.
            {
                FilesystemFirmwareCatalog catalog{QDir(folder)};
                QVERIFY(catalog.addOrUpdateFirmware(entries.at(2)));
            }
            MessageCapture capture;
            FilesystemFirmwareCatalog catalog{QDir(folder)};
            const QString index = QDir(folder).filePath(indexName);
            if (folder == singlePath) {
                for (const auto& e : entries)
                    QVERIFY(catalog.addOrUpdateFirmware(e));
                singleLines = capture.texts(QtDebugMsg);
            } else {
                const QByteArray before = readFile(index);
                FilesystemFirmwareCatalog::PackageImport import(catalog);
                for (const auto& e : entries)
                    QVERIFY(import.add(e));
                // Adding to an import changes the catalogue in memory but leaves the index on disk
                // alone. The one save happens in finish().
                QCOMPARE(readFile(index), before);
                QVERIFY(import.finish());
                importLines = capture.texts(QtDebugMsg);
            }
        }
        // The same debug lines in the same order show that the import decides between adding and
        // updating as single adds do. The comparison below then shows that the result is the same
        // to the byte.
        QCOMPARE(importLines, singleLines);
        QCOMPARE(readFile(QDir(importPath).filePath(indexName)), readFile(QDir(singlePath).filePath(indexName)));
        FilesystemFirmwareCatalog reloaded{QDir(importPath)};
        // The versions 1.0.0, 1.1.0 and 1.2.0. The two entries that share 1.0.0 count once.
        QCOMPARE(findStandard(reloaded).size(), 3);
    }

    // What one package import writes: one index save and one copy for a new package, whatever the
    // number of its entries, and nothing for a package that stands in the catalogue as it is.
    void packageImportWrites_data()
    {
        // "before" prepares the folder with a catalogue of its own, and "step" runs on a freshly
        // loaded one while writes are counted. The result is what the step must return, which can
        // be false even though something was saved.
        QTest::addColumn<CatalogStep>("before");
        QTest::addColumn<CatalogStep>("step");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("indexSaves");
        QTest::addColumn<QStringList>("copies");
        const CatalogStep nothing = [](FilesystemFirmwareCatalog&, const ImportFiles&) { return true; };
        const CatalogStep importFox = [](FilesystemFirmwareCatalog& catalog, const ImportFiles& files) {
            return catalog.addPackageFirmware(packageEntries(files.fox));
        };
        const CatalogStep addOneFox = [](FilesystemFirmwareCatalog& catalog, const ImportFiles& files) {
            return catalog.addOrUpdateFirmware(entry(files.fox));
        };
        QTest::newRow("new package") << nothing << importFox << true << 1 << QStringList{foxDigest};
        QTest::newRow("same package again") << importFox << importFox << true << 0 << QStringList();
        QTest::newRow("same entry again, alone") << addOneFox << addOneFox << true << 0 << QStringList();
        QTest::newRow("an entry of the package changed")
            << importFox
            << CatalogStep([](FilesystemFirmwareCatalog& catalog, const ImportFiles& files) {
                   auto entries = packageEntries(files.fox);
                   // The versions stay the same, so this replaces the entry for 1.4.0. The index
                   // changes and is saved once, while the package's copy is already there and is
                   // not written again.
                   entries[4].internalPath = QStringLiteral("BVBv3::40");
                   return catalog.addPackageFirmware(entries);
               })
            << true << 1 << QStringList();
        QTest::newRow("same versions in a new package")
            << importFox
            << CatalogStep([](FilesystemFirmwareCatalog& catalog, const ImportFiles& files) {
                   return catalog.addPackageFirmware(packageEntries(files.abc));
               })
            << true << 1 << QStringList{abcDigest};
        QTest::newRow("an entry cannot be added")
            << nothing
            << CatalogStep([](FilesystemFirmwareCatalog& catalog, const ImportFiles& files) {
                   auto entries = packageEntries(files.fox);
                   // The bad entry stands in the middle, so the row shows that the entries after
                   // it are still added. The call reports failure, yet the good entries are saved
                   // with one write.
                   entries.insert(2, entry(files.catalogFolder + QStringLiteral("/no-such-package")));
                   return catalog.addPackageFirmware(entries);
               })
            << false << 1 << QStringList{foxDigest};
        // The load dropped the entries of a lost copy: the index on disk still lists them.
        QTest::newRow("unchanged package after a lost copy")
            << CatalogStep([](FilesystemFirmwareCatalog& catalog, const ImportFiles& files) {
                   auto lost = entry(files.abc);
                   lost.detectorVersion = SoftwareVersion{3, 0, 0};
                   const bool added = catalog.addPackageFirmware(packageEntries(files.fox))
                       && catalog.addOrUpdateFirmware(lost);
                   // The copy is removed while the catalogue still holds its entry, so the save at
                   // its end keeps listing it. The next load drops the entry from memory, and
                   // importing an unchanged package must then still save once to bring the disk in
                   // line.
                   return added && QFile::remove(QDir(files.catalogFolder).filePath(abcDigest));
               })
            << importFox << true << 1 << QStringList();
        QTest::newRow("nothing") << nothing
                                 << CatalogStep([](FilesystemFirmwareCatalog& catalog, const ImportFiles&) {
                                        return catalog.addPackageFirmware({});
                                    })
                                 << false << 0 << QStringList();
    }

    void packageImportWrites()
    {
        QFETCH(CatalogStep, before);
        QFETCH(CatalogStep, step);
        QFETCH(bool, result);
        QFETCH(int, indexSaves);
        QFETCH(QStringList, copies);
        const ImportFiles files{writePackage(QStringLiteral("fox.bvb"), foxPackage),
                                writePackage(QStringLiteral("abc.bvb"), abcPackage), m_catalogPath};
        {
            // The block ends before the watch begins, so the save made by this catalogue's
            // destructor is not counted.
            FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
            QVERIFY(before(catalog, files));
        }
        // Loaded before the watch starts, so the numbers cover the step alone. For the same reason
        // they are read while this catalogue is still open.
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        fwup::test::FileWrites writes(m_catalogPath);
        if (!writes.isWatching())
            QSKIP(qPrintable(writes.reason()));
        QCOMPARE(step(catalog, files), result);
        QCOMPARE(writes.of(indexName), indexSaves);
        QStringList written = writes.names();
        written.removeAll(indexName);
        // QSaveFile's temporary files beside the index are no copies.
        written = written.filter(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")));
        QCOMPARE(written, copies);
        for (const QString& copy : qAsConst(copies))
            QCOMPARE(writes.of(copy), 1);

        // What the index holds on disk is what the catalogue answers.
        FilesystemFirmwareCatalog reloaded{QDir(m_catalogPath)};
        QCOMPARE(describe(findStandard(reloaded)), describe(findStandard(catalog)));
        QCOMPARE(describe(findStandard(reloaded, fwup::TORVIK_MODEL_1)),
                 describe(findStandard(catalog, fwup::TORVIK_MODEL_1)));
    }

    void anImportOfNothingSavesNothing()
    {
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        // One add that fails leaves the import empty. finish() must then report false and write
        // nothing, and no index appears in a folder that had none.
        FilesystemFirmwareCatalog::PackageImport import(catalog);
        QVERIFY(!import.add(entry(m_root.filePath(QStringLiteral("nothing-here.bvb")))));
        QVERIFY(!import.finish());
        QVERIFY(!QFile::exists(indexPath()));
    }

    // One add of this type makes three entries, each under its own type and index member. The two
    // extra ones keep the software versions but have 0 for hardware they do not depend on: GPR and
    // Pod for the control box type, GPR alone for the user interface type.
    void yarlEntriesStandThreeTimes()
    {
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        QVERIFY(catalog.addOrUpdateFirmware(entry(fox, fwup::YARL)));

        const auto yarl = catalog.findFirmware(fwup::YARL, 3, 2, 1);
        const auto controlBox = catalog.findFirmware(fwup::YARL_CB_NO_APP, 0, 0, 1);
        const auto userInterface = catalog.findFirmware(fwup::YARL_UIM_NO_APP, 0, 2, 1);
        QCOMPARE(yarl.size(), 1);
        QCOMPARE(controlBox.size(), 1);
        QCOMPARE(userInterface.size(), 1);
        QCOMPARE(controlBox.first().detectorType, int(fwup::YARL_CB_NO_APP));
        QCOMPARE(controlBox.first().detectorVersion, (SoftwareVersion{1, 6, 1}));
        QCOMPARE(userInterface.first().gprVersion, (SoftwareVersion{0, 0, 4}));
        // 0 is compared like any other value and does not stand for any hardware, so a search with
        // the real GPR and Pod versions finds nothing.
        QVERIFY(catalog.findFirmware(fwup::YARL_CB_NO_APP, 3, 2, 1).isEmpty());

        const QJsonObject index = QJsonDocument::fromJson(readFile(indexPath())).object();
        QCOMPARE(index.keys(), (QStringList{"tarn1", "tarn1CbNoApp", "tarn1UimNoApp"}));
    }

    void damagedIndexOnLoad_data()
    {
        QTest::addColumn<QByteArray>("index"); // %1 stands for the checksum of an existing copy
        QTest::addColumn<int>("found");        // standard entries found after the load
        QTest::addColumn<QString>("logged");   // a warning of the load
        QTest::addColumn<bool>("keptAside");

        // Keeps the marker in the text, and the test puts the digest of the existing copy in its
        // place.
        const QByteArray valid = indexElement(QStringLiteral("%1"));
        QTest::newRow("intact") << "{\"harrowel44\": [" + valid + "]}" << 1 << QString() << false;
        // A member that is no array is passed over without harm to the rest. The sound element
        // stands under model 1, so the standard search for model 2 finds 0.
        QTest::newRow("number as member")
            << "{\"harrowel44\": 5, \"harrowel34\": [" + valid + "]}" << 0 << QString() << false;
        QTest::newRow("non-object elements")
            << "{\"harrowel44\": [1, \"text\", null, " + valid + ", []]}" << 1 << QString() << false;
        QTest::newRow("deleted copy") << "{\"harrowel44\": [" + indexElement(abcDigest) + ", " + valid + "]}" << 1
                                      << QStringLiteral("No file for") << false;
        QTest::newRow("upper-case checksum")
            << "{\"harrowel44\": [" + indexElement(foxDigest.toUpper()) + "]}" << 0 << QString() << false;
        // The index file exists in the folder, so a check for existence alone would accept this
        // checksum as the name of a copy.
        QTest::newRow("checksum naming another file")
            << "{\"harrowel44\": [" + indexElement(indexName) + "]}" << 0 << QString() << false;
        QTest::newRow("empty checksum") << "{\"harrowel44\": [" + indexElement(QString()) + "]}" << 0 << QString()
                                        << false;
        // The cut at 120 bytes falls inside the element, before the checksum, which leaves JSON
        // that cannot be parsed. Such an index is set aside as a whole, unlike one with single bad
        // elements.
        QTest::newRow("truncated index") << ("{\"harrowel44\": [" + valid).left(120) << 0 << QString() << true;
        QTest::newRow("not an object") << "[" + valid + "]" << 0 << QString() << true;
    }
    void damagedIndexOnLoad()
    {
        QFETCH(QByteArray, index);
        QFETCH(int, found);
        QFETCH(QString, logged);
        QFETCH(bool, keptAside);

        QVERIFY(QDir().mkpath(m_catalogPath));
        const QString copy = QDir(m_catalogPath).filePath(foxDigest);
        writeFile(copy, foxPackage);
        // A copy under the upper-case name as well: only the form of the checksum can refuse it.
        writeFile(QDir(m_catalogPath).filePath(foxDigest.toUpper()), foxPackage);
        QString text = QString::fromUtf8(index);
        // Some rows hold no marker, and arg() without one would log a warning of its own.
        if (text.contains(QLatin1String("%1")))
            text = text.arg(foxDigest);
        const QByteArray original = text.toUtf8();
        writeFile(indexPath(), original);

        MessageCapture capture;
        auto catalog = std::make_unique<FilesystemFirmwareCatalog>(QDir(m_catalogPath));
        QCOMPARE(findStandard(*catalog).size(), found);
        if (!logged.isEmpty()) {
            const QStringList lines = capture.texts(QtWarningMsg).filter(logged);
            // Exactly one line, and it names the missing digest: the sound entry beside it must
            // not be reported.
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().contains(abcDigest));
        }
        const QString aside = indexPath() + QStringLiteral(".damaged");
        QCOMPARE(QFile::exists(aside), keptAside);
        if (keptAside) {
            // The file set aside holds the original bytes, so nothing that a person might still
            // recover from it is lost.
            QCOMPARE(readFile(aside), original);
            QVERIFY(!capture.texts(QtWarningMsg).filter(aside).isEmpty());
        }

        // The next add repairs the member and writes only the sound entries.
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        auto other = entry(fox);
        // A version that no planted entry has, so the add puts a new entry beside the sound ones
        // and the count rises by exactly one.
        other.detectorVersion = SoftwareVersion{2, 0, 0};
        QVERIFY(catalog->addOrUpdateFirmware(other));
        QCOMPARE(findStandard(*catalog).size(), found + 1);
        // Destroyed first, so the file read below is the catalogue's last word, including the save
        // made at its end.
        catalog.reset();

        const QJsonObject saved = QJsonDocument::fromJson(readFile(indexPath())).object();
        QVERIFY(saved.value(QStringLiteral("harrowel44")).isArray());
        const QJsonArray elements = saved.value(QStringLiteral("harrowel44")).toArray();
        QCOMPARE(elements.size(), found + 1);
        // Also shows that refused elements do not come back: the missing digest and the upper-case
        // one would both differ from this text.
        for (const QJsonValue& element : elements)
            QCOMPARE(element.toObject().value(QStringLiteral("firmwareMd5Checksum")).toString(), foxDigest);
        FilesystemFirmwareCatalog reloaded{QDir(m_catalogPath)};
        QCOMPARE(findStandard(reloaded).size(), found + 1);
    }

    void secondDamagedIndexGetsItsOwnName()
    {
        QVERIFY(QDir().mkpath(m_catalogPath));
        writeFile(indexPath() + QStringLiteral(".damaged"), "older");
        writeFile(indexPath(), "{ broken");
        { FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)}; }
        // The older file set aside is not overwritten. The new one gets the next free name, here
        // with "-1" added.
        QCOMPARE(readFile(indexPath() + QStringLiteral(".damaged")), QByteArray("older"));
        QCOMPARE(readFile(indexPath() + QStringLiteral(".damaged-1")), QByteArray("{ broken"));
        // The catalogue above was opened and closed at once. Its final save replaces the broken
        // index with an empty one.
        QCOMPARE(readFile(indexPath()), QByteArray("{\n}\n"));
    }

    void missingPackageIsRefused()
    {
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        MessageCapture capture;
        const QString missing = m_root.filePath(QStringLiteral("nothing-here.bvb"));
        QVERIFY(!catalog.addOrUpdateFirmware(entry(missing)));
        QVERIFY(capture.contains(QtWarningMsg, QStringLiteral("Cannot add non-existant file \"%1\" to catalog").arg(missing)));
        QVERIFY(findStandard(catalog).isEmpty());
    }

    void folderThatCannotBeCreated()
    {
        // A regular file where a parent folder should be.
        const QString blocker = m_root.filePath(QStringLiteral("blocker"));
        // A folder cannot be made below a regular file, whatever the user's rights, so this
        // failure also happens for a user to whom permissions do not apply.
        writeFile(blocker, "file");
        const QString folder = blocker + QStringLiteral("/catalog");
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);

        MessageCapture capture;
        FilesystemFirmwareCatalog catalog{QDir(folder)};
        QVERIFY(capture.contains(QtWarningMsg, QStringLiteral("Failed to create firmware catalog at \"%1\"").arg(folder)));
        // The constructor only warns, so the catalogue can still be called. The add then fails
        // when it tries to make its copy.
        QVERIFY(!catalog.addOrUpdateFirmware(entry(fox)));
        // The filter has to match the catalogue's message letter for letter, so the two texts must
        // be changed together.
        QVERIFY(!capture.texts(QtWarningMsg).filter(QStringLiteral("Faield to copy")).isEmpty());
    }

    void indexThatCannotBeWritten()
    {
        const QString fox = writePackage(QStringLiteral("fox.bvb"), foxPackage);
        FilesystemFirmwareCatalog catalog{QDir(m_catalogPath)};
        MessageCapture capture;
        {
            // Room for the package's copy, none for the index.
            fwup::test::FileSizeLimit fullDisk(64);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            QVERIFY(!catalog.addOrUpdateFirmware(entry(fox)));
        }
        QVERIFY(capture.contains(QtWarningMsg, QStringLiteral("Failed to write manifest")));
        // The entry is kept in memory, and nothing is left behind in the folder.
        QCOMPARE(findStandard(catalog).size(), 1);
        // Checked while the catalogue is still open and with the limit lifted. Its destructor will
        // save the index again, after which the folder would hold two files.
        QCOMPARE(QDir(m_catalogPath).entryList(QDir::Files), QStringList{foxDigest});
    }
};

// Makes a main function with a core application and no GUI. The moc output is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFilesystemFirmwareCatalog)
#include "tst_filesystem_firmware_catalog.moc"
