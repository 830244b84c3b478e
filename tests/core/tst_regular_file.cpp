#include "tests/support/test_files.h"
#include "updater/core/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

enum class Thing { Nothing, RegularFile, Fifo, Folder, LinkToFile, DanglingLink };

// Puts the thing at the path; a link points at target.
bool make(Thing thing, const QString& path, const QString& target)
{
    switch (thing) {
    case Thing::Nothing: return true;
    case Thing::RegularFile: return fwup::test::writeFile(path, "contents");
    case Thing::Fifo: return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case Thing::Folder: return QDir().mkdir(path);
    case Thing::LinkToFile: return fwup::test::writeFile(target, "target") && QFile::link(target, path);
    case Thing::DanglingLink: return QFile::link(target, path);
    }
    return false;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

Q_DECLARE_METATYPE(Thing)

class TestRegularFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    int m_case = 0;
    QString m_path;
    QString m_target;

private slots:
    void init()
    {
        QVERIFY(m_folder.isValid());
        ++m_case;
        m_path = m_folder.filePath(QStringLiteral("kept-%1").arg(m_case));
        m_target = m_folder.filePath(QStringLiteral("target-%1").arg(m_case));
    }

    void readingOpensOnlyRegularFiles_data()
    {
        QTest::addColumn<Thing>("thing");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("opened");
        QTest::newRow("nothing") << Thing::Nothing << false << false;
        QTest::newRow("regular file") << Thing::RegularFile << true << true;
        QTest::newRow("FIFO") << Thing::Fifo << true << false;
        QTest::newRow("folder") << Thing::Folder << true << false;
        QTest::newRow("link to a file") << Thing::LinkToFile << true << true;
        QTest::newRow("dangling link") << Thing::DanglingLink << true << false;
    }

    void readingOpensOnlyRegularFiles()
    {
        QFETCH(Thing, thing);
        QFETCH(bool, taken);
        QFETCH(bool, opened);
        QVERIFY(make(thing, m_path, m_target));
        QCOMPARE(fwup::pathIsTaken(m_path), taken);
        QFile file(m_path);
        // A FIFO without a writer would block a plain open() here.
        QCOMPARE(fwup::openRegularFileForReading(file), opened);
        QCOMPARE(file.isOpen(), opened);
        if (opened) {
            QCOMPARE(file.fileName(), m_path);
            QVERIFY(!file.readAll().isEmpty());
        }
    }

    void resourcesAreRead()
    {
        QFile resource(QStringLiteral(":/regular_file/resource.txt"));
        QVERIFY(fwup::openRegularFileForReading(resource));
        QCOMPARE(resource.readAll().trimmed(), QByteArray("a resource"));
        QFile folder(QStringLiteral(":/regular_file"));
        QVERIFY(!fwup::openRegularFileForReading(folder));
    }

    void writingReplacesWhateverIsNoRegularFile_data()
    {
        QTest::addColumn<Thing>("thing");
        QTest::newRow("nothing") << Thing::Nothing;
        QTest::newRow("regular file") << Thing::RegularFile;
        QTest::newRow("FIFO") << Thing::Fifo;
        QTest::newRow("empty folder") << Thing::Folder;
        QTest::newRow("link to a file") << Thing::LinkToFile;
        QTest::newRow("dangling link") << Thing::DanglingLink;
    }

    void writingReplacesWhateverIsNoRegularFile()
    {
        QFETCH(Thing, thing);
        QVERIFY(make(thing, m_path, m_target));
        QFile file(m_path);
        QVERIFY(fwup::openNewRegularFileForWriting(file, QIODevice::Text));
        QCOMPARE(file.write("new line\n"), qint64(9));
        file.close();
        const QFileInfo info(m_path);
        QVERIFY(info.isFile());
        QVERIFY(!info.isSymLink());
        QCOMPARE(contents(m_path), QByteArray("new line\n"));
        // A link's target is neither written nor truncated, nor created.
        if (thing == Thing::LinkToFile)
            QCOMPARE(contents(m_target), QByteArray("target"));
        if (thing == Thing::DanglingLink)
            QVERIFY(!QFileInfo::exists(m_target));
    }

    void aFolderWithFilesIsNotReplaced()
    {
        QVERIFY(QDir().mkdir(m_path));
        QVERIFY(fwup::test::writeFile(m_path + QStringLiteral("/inside"), "kept"));
        QFile file(m_path);
        QVERIFY(!fwup::openNewRegularFileForWriting(file));
        QCOMPARE(contents(m_path + QStringLiteral("/inside")), QByteArray("kept"));
    }

    void writingOnlyIntoRegularFiles_data()
    {
        QTest::addColumn<Thing>("thing");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("created");
        QTest::newRow("nothing") << Thing::Nothing << true << true;
        QTest::newRow("regular file") << Thing::RegularFile << true << false;
        QTest::newRow("FIFO") << Thing::Fifo << false << false;
        QTest::newRow("folder") << Thing::Folder << false << false;
        QTest::newRow("link to a file") << Thing::LinkToFile << false << false;
        QTest::newRow("dangling link") << Thing::DanglingLink << false << false;
    }

    // Nothing but a regular file is written, emptied first; whatever else stands at the path is
    // refused and left as it is, and a link is not followed.
    void writingOnlyIntoRegularFiles()
    {
        QFETCH(Thing, thing);
        QFETCH(bool, opened);
        QFETCH(bool, created);
        QVERIFY(make(thing, m_path, m_target));
        const QFileInfo before(m_path);
        QFile file(m_path);
        const fwup::RegularFileOpening opening = fwup::openRegularFileForWriting(file);
        QCOMPARE(opening.opened, opened);
        QCOMPARE(file.isOpen(), opened);
        QCOMPARE(opening.created, created);
        if (opened) {
            QVERIFY(opening.failure.isEmpty());
            QCOMPARE(file.fileName(), m_path);
            QVERIFY(fwup::pathNamesOpenFile(file));
            QCOMPARE(file.write("new"), qint64(3));
            file.close();
            QCOMPARE(contents(m_path), QByteArray("new"));
            return;
        }
        QCOMPARE(opening.failure, QStringLiteral("Not a regular file"));
        QCOMPARE(QFileInfo(m_path).isSymLink(), before.isSymLink());
        QCOMPARE(QFileInfo(m_path).isDir(), thing == Thing::Folder);
        if (thing == Thing::LinkToFile)
            QCOMPARE(contents(m_target), QByteArray("target"));
        if (thing == Thing::DanglingLink)
            QVERIFY(!QFileInfo::exists(m_target));
    }

    void writingIntoAMissingFolderSaysWhy()
    {
        QFile file(m_folder.filePath(QStringLiteral("no/such/folder")));
        const fwup::RegularFileOpening opening = fwup::openRegularFileForWriting(file);
        QVERIFY(!opening.opened);
        QCOMPARE(opening.failure, QStringLiteral("No such file or directory"));
    }

    // Once the open file has been moved away or replaced, the path names it no longer.
    void pathStopsNamingAFileReplacedSinceOpening()
    {
        QFile file(m_path);
        QVERIFY(fwup::openRegularFileForWriting(file).opened);
        QVERIFY(fwup::pathNamesOpenFile(file));
        QVERIFY(QFile::rename(m_path, m_path + QStringLiteral(".moved")));
        QVERIFY(!fwup::pathNamesOpenFile(file));
        QVERIFY(QFile::link(m_path + QStringLiteral(".moved"), m_path));
        QVERIFY(!fwup::pathNamesOpenFile(file));
        QVERIFY(QFile::remove(m_path));
        QVERIFY(fwup::test::writeFile(m_path, "another"));
        QVERIFY(!fwup::pathNamesOpenFile(file));
        file.close();
        QVERIFY(!fwup::pathNamesOpenFile(file));
    }

    void damagedFilesMoveToTheNextFreeName()
    {
        QVERIFY(fwup::test::writeFile(m_path, "one"));
        QCOMPARE(fwup::moveDamagedFileAside(m_path), m_path + QStringLiteral(".damaged"));
        QVERIFY(QFile::link(m_target, m_path + QStringLiteral(".damaged-1")));
        QVERIFY(fwup::test::writeFile(m_path, "two"));
        // The dangling link takes its name as well.
        QCOMPARE(fwup::moveDamagedFileAside(m_path), m_path + QStringLiteral(".damaged-2"));
        QCOMPARE(contents(m_path + QStringLiteral(".damaged")), QByteArray("one"));
        QCOMPARE(contents(m_path + QStringLiteral(".damaged-2")), QByteArray("two"));
        QVERIFY(!QFileInfo::exists(m_path));
        QCOMPARE(fwup::moveDamagedFileAside(m_path), QString());
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
