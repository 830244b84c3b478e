/*
 * Checks how package files reach a firmware catalog, both from a whole folder tree and from a
 * single path. Two fake parsers, registered once before the tests, recognise a package by its
 * content and return the entries prepared for it, so short texts serve as firmware. The tests
 * share one temporary folder, but each opens a catalog in a subfolder of its own and compares
 * query results, stored copies or captured log messages. A catalog folder outlives its catalog
 * object, which lets a second object read the index back.
 */
#include "tests/support/fake_components.h"
#include "tests/support/message_capture.h"
#include "updater/core/registry.h"
#include "updater/workflow/filesystem_firmware_catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using fwup::FirmwareCatalogEntry;
using fwup::SoftwareVersion;
using namespace fwup::test;

namespace {

// The minor version also goes into the internal path: minor 4 gives version 1.4.0 and path
// BVBv3::4. filePath stays unset here.
FirmwareCatalogEntry firmware(int type, quint8 detectorMinor, quint8 md)
{
    FirmwareCatalogEntry entry;
    entry.detectorType = type;
    entry.detectorVersion = SoftwareVersion{1, detectorMinor, 0};
    entry.compatibleMdHardwareVersion = md;
    entry.internalPath = QStringLiteral("BVBv3::%1").arg(detectorMinor);
    return entry;
}

} // namespace

class TestPackageImport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    RegistryReset m_reset;
    QSharedPointer<FakeFirmwareFileParser> m_first;
    QSharedPointer<FakeFirmwareFileParser> m_second;

    // Parent folders come first because QFile does not create them. A failure ends the process,
    // since a QVERIFY in this helper would only return from the helper and let the test go on. The
    // file is closed on return, before a parser reads it.
    void write(const QString& relativePath, const QByteArray& content)
    {
        const QString path = m_root.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write a test file");
    }
    int copiesIn(const QString& folder) const
    {
        // Only names of exactly 32 lowercase hex digits count as stored copies, which leaves out
        // the index file beside them. A folder that does not exist counts as 0.
        return QDir(folder).entryList(QDir::Files).filter(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))).size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The order of registration matters: folderTree() expects this parser's 1.3.0 entry ahead
        // of the second parser's 1.4.0 for the package that both recognise.
        m_first = fwup::registerComponent<fwup::FirmwareFileParser, FakeFirmwareFileParser>();
        m_second = fwup::registerComponent<fwup::FirmwareFileParser, FakeFirmwareFileParser>();
        m_first->addPackage("package A", {firmware(fwup::TORVIK_MODEL_2, 1, 1), firmware(fwup::TORVIK_MODEL_2, 1, 2)});
        m_first->addPackage("package B", {firmware(fwup::TORVIK_MODEL_1, 2, 1)});
        m_first->addPackage("package for both", {firmware(fwup::TORVIK_MODEL_3, 3, 1)});
        m_second->addPackage("package for both", {firmware(fwup::TORVIK_MODEL_3, 4, 1)});
    }

    void folderTree()
    {
        write("tree/a.bvb", "package A");
        write("tree/sub/deeper/b.bvb", "package B");
        write("tree/sub/readme.txt", "not a package");
        write("tree/sub/picture.png", "\x89PNG not a package either");
        write("tree/again/a-copy.bvb", "package A");
        write("tree/both.bvb", "package for both");
        write("tree/.hidden/c.bvb", "package B");
        QVERIFY(QDir().mkpath(m_root.filePath("tree/empty/folder")));
        const QString catalogFolder = m_root.filePath("catalog");
        // The parsers live as long as the test object, so their lists are emptied to keep the
        // exact counts below independent of other tests.
        m_first->parsed.clear();
        m_second->parsed.clear();

        MessageCapture capture;
        {
            // The inner scope destroys this catalog before the reload at the end, so the reloaded
            // one has to take its entries from the folder.
            fwup::FilesystemFirmwareCatalog catalog{QDir(catalogFolder)};
            fwup::scanBundledFirmware(m_root.filePath("tree"), catalog);

            QCOMPARE(catalog.findFirmware(fwup::TORVIK_MODEL_2, 0, 0, 1).size(), 1);
            QCOMPARE(catalog.findFirmware(fwup::TORVIK_MODEL_2, 0, 0, 2).size(), 1);
            QCOMPARE(catalog.findFirmware(fwup::TORVIK_MODEL_1, 0, 0, 1).size(), 1);
            const auto both = catalog.findFirmware(fwup::TORVIK_MODEL_3, 0, 0, 1);
            QCOMPARE(both.size(), 2);
            QCOMPARE(both.at(0).detectorVersion, (SoftwareVersion{1, 3, 0}));
            QCOMPARE(both.at(1).detectorVersion, (SoftwareVersion{1, 4, 0}));
            QCOMPARE(both.at(0).filePath, both.at(1).filePath);
        }
        // Every visible file was offered to both parsers; hidden folders are not walked.
        QCOMPARE(m_first->parsed.size(), 6);
        QCOMPARE(m_second->parsed, m_first->parsed);
        QVERIFY(m_first->parsed.filter(".hidden").isEmpty());
        // Six files hold three distinct packages. a-copy.bvb has the same content as a.bvb and
        // adds no copy.
        QCOMPARE(copiesIn(catalogFolder), 3);
        QCOMPARE(capture.texts(QtDebugMsg).filter("Attempting to parse").size(), 6);
        // The two files that are no packages leave a warning each.
        const QStringList refused = capture.texts(QtWarningMsg).filter("No firmware found in package file");
        QCOMPARE(refused.size(), 2);
        QVERIFY(!refused.filter("readme.txt").isEmpty());
        QVERIFY(!refused.filter("picture.png").isEmpty());
        QVERIFY(capture.contains(QtDebugMsg, QStringLiteral("Looking for 'bundled' firmware in \"%1\"")
                                                 .arg(m_root.filePath("tree"))));
        // The first entry of a new detector type is inserted and then found by the walk; the
        // duplicate package updates its two entries in place.
        QCOMPARE(capture.texts(QtDebugMsg).filter("Appending catalogue entry").size(), 2);
        // Three updates come from the first entry of each detector type and two from the second
        // sight of package A.
        QCOMPARE(capture.texts(QtDebugMsg).filter("Updating catalogue entry").size(), 3 + 2);

        // The index kept across runs holds each entry once.
        fwup::FilesystemFirmwareCatalog reloaded{QDir(catalogFolder)};
        QCOMPARE(reloaded.findFirmware(fwup::TORVIK_MODEL_2, 0, 0, 1).size(), 1);
        QCOMPARE(reloaded.findFirmware(fwup::TORVIK_MODEL_3, 0, 0, 1).size(), 2);
    }

    void singleFile()
    {
        write("single/unknown.bin", "unknown");
        write("single/b.bvb", "package B");
        const QString catalogFolder = m_root.filePath("single-catalog");
        fwup::FilesystemFirmwareCatalog catalog{QDir(catalogFolder)};

        fwup::addPackageFileToCatalog(m_root.filePath("single/unknown.bin"), catalog);
        QCOMPARE(copiesIn(catalogFolder), 0);
        // Neither opening the catalog nor refusing a file writes an index.
        QVERIFY(!QFile::exists(QDir(catalogFolder).filePath("firmware_file_catalog.json")));

        fwup::addPackageFileToCatalog(m_root.filePath("single/b.bvb"), catalog);
        QCOMPARE(copiesIn(catalogFolder), 1);
        const auto found = catalog.findFirmware(fwup::TORVIK_MODEL_1, 0, 0, 1);
        QCOMPARE(found.size(), 1);
        QFile copy(found.first().filePath);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("package B"));
    }

    void missingFolder()
    {
        fwup::FilesystemFirmwareCatalog catalog{QDir(m_root.filePath("missing-catalog"))};
        MessageCapture capture;
        fwup::scanBundledFirmware(m_root.filePath("no-such-folder"), catalog);
        // The announcement is the only message, so a missing folder passes without a warning.
        QCOMPARE(capture.messages().size(), size_t(1));
        QVERIFY(capture.texts(QtDebugMsg).first().startsWith("Looking for 'bundled' firmware in"));
    }
};

// The tests get an event loop without a GUI, so they also run where no display exists.
QTEST_GUILESS_MAIN(TestPackageImport)
#include "tst_package_import.moc"
