/*
 * Exercises the helpers that open, replace, check and set aside paths where something other than a
 * regular file may stand. The central tests are tables over the kinds of thing a path can hold: a
 * row builds one kind, calls one helper, then checks both the answer and what is left on disk.
 * init() hands each row its own names inside one shared temporary folder, so leftovers of a row
 * cannot disturb the next. A kind that the system cannot make is skipped before it is built, so
 * that it does not count as a failure.
 */
#include "tests/support/platform_skips.h"
#include "tests/support/test_files.h"
#include "updater/core/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// What a test can put at a path. Apart from the free path and the regular file, these are entries
// that exist without being a regular file themselves, which is where "taken" and "may be opened"
// part ways.
enum class Thing { Nothing, RegularFile, Fifo, Folder, LinkToFile, DanglingLink };

#ifdef Q_OS_WIN
// Whether this system makes symbolic links for the tests (see makeSymbolicLink).
bool symbolicLinksCanBeMade(const QString& folder)
{
    // The target is never created: the probe needs only the link itself, which may dangle.
    const QString path = folder + QStringLiteral("/probe-link");
    const bool made = fwup::test::makeSymbolicLink(folder + QStringLiteral("/probe-target"), path);
    // Every probe uses the same name, so a link left here would be in the way of the next probe.
    QFile::remove(path);
    return made;
}
#endif

// Why this system makes no such thing for the test, or null when it does.
const char* whyThisSystemCannotMake(Thing thing, const QString& folder)
{
#ifdef Q_OS_WIN
    // make() returns false for a FIFO on Windows; answering here first turns that into a skip
    // instead of a failed check.
    if (thing == Thing::Fifo)
        return fwup::test::kNoFifo;
    // The kind is tested first, so the probe link is made only for rows that need a link.
    if ((thing == Thing::LinkToFile || thing == Thing::DanglingLink) && !symbolicLinksCanBeMade(folder))
        return fwup::test::kNoSymbolicLinks;
#else
    // Elsewhere FIFOs and links are taken for granted: the answer is always null, and a failure to
    // make one shows up as a failed make().
    Q_UNUSED(thing);
    Q_UNUSED(folder);
#endif
    return nullptr;
}

// Puts the thing at the path; a link points at target.
bool make(Thing thing, const QString& path, const QString& target)
{
    // There is no default case, so a compiler can warn when a new kind is added without saying how
    // to make it.
    switch (thing) {
    case Thing::Nothing: return true;
    case Thing::RegularFile: return fwup::test::writeFile(path, "contents");
#ifdef Q_OS_WIN
    case Thing::Fifo: return false;
#else
    // Mode 0600 lets the owner read and write, so a refusal to open the FIFO comes from its kind
    // and not from its permissions.
    case Thing::Fifo: return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
    case Thing::Folder: return QDir().mkdir(path);
    // The target gets known text, so a test can tell later whether something wrote or truncated
    // through the link.
    case Thing::LinkToFile: return fwup::test::writeFile(target, "target") && fwup::test::makeSymbolicLink(target, path);
    // The target stays missing; if it exists after a test, a helper has followed the link and
    // created it.
    case Thing::DanglingLink: return fwup::test::makeSymbolicLink(target, path);
    }
    return false;
}

// Text written in text mode, as the file holds it.
QByteArray asTextFile(QByteArray text)
{
#ifdef Q_OS_WIN
    // Qt's text mode stores each "\n" as "\r\n" on Windows, and contents() reads the raw bytes, so
    // the expected text has to be converted too.
    text.replace("\n", "\r\n");
#endif
    return text;
}

// Reads without text mode, so line endings appear as stored. A file that cannot be opened gives a
// marker instead of an empty array, so that it is not mistaken for an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Lets the enum travel through QVariant, which addColumn() and QFETCH need. The macro has to stand
// at global scope, hence outside the anonymous namespace.
Q_DECLARE_METATYPE(Thing)

class TestRegularFile : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and takes everything left in it along when it is destroyed.
    QTemporaryDir m_folder;
    // Goes up with each init() and is never reset; the names built from it are therefore unique
    // within the run.
    int m_case = 0;
    QString m_path;
    QString m_target;

private slots:
    // Qt Test calls this before each test function and, for a table, before each row. The third
    // call gives kept-3 and target-3; neither exists yet, so a test starts from a free path.
    void init()
    {
        QVERIFY(m_folder.isValid());
        ++m_case;
        m_path = m_folder.filePath(QStringLiteral("kept-%1").arg(m_case));
        m_target = m_folder.filePath(QStringLiteral("target-%1").arg(m_case));
    }

    void readingOpensOnlyRegularFiles_data()
    {
        // Two results are needed because a path can be occupied without being readable as a file:
        // a folder gives taken but not opened. A dangling link counts as taken too, although
        // QFileInfo::exists() would say no for it.
        QTest::addColumn<Thing>("thing");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("opened");
        QTest::newRow("nothing") << Thing::Nothing << false << false;
        QTest::newRow("regular file") << Thing::RegularFile << true << true;
        QTest::newRow("FIFO") << Thing::Fifo << true << false;
        QTest::newRow("folder") << Thing::Folder << true << false;
        // Reading follows a link to a regular file, unlike openRegularFileForWriting(), which
        // refuses the same link.
        QTest::newRow("link to a file") << Thing::LinkToFile << true << true;
        QTest::newRow("dangling link") << Thing::DanglingLink << true << false;
    }

    void readingOpensOnlyRegularFiles()
    {
        QFETCH(Thing, thing);
        QFETCH(bool, taken);
        QFETCH(bool, opened);
        if (const char* why = whyThisSystemCannotMake(thing, m_folder.path()))
            QSKIP(why);
        QVERIFY(make(thing, m_path, m_target));
        QCOMPARE(fwup::pathIsTaken(m_path), taken);
        QFile file(m_path);
        // A FIFO without a writer would block a plain open() here.
        QCOMPARE(fwup::openRegularFileForReading(file), opened);
        // The returned answer and the state of the QFile must agree; a refusal may not leave the
        // device open.
        QCOMPARE(file.isOpen(), opened);
        if (opened) {
            QCOMPARE(file.fileName(), m_path);
            QVERIFY(!file.readAll().isEmpty());
        }
    }

    void resourcesAreRead()
    {
        // A path that begins with ":/" names data compiled into the program, which the operating
        // system knows nothing about, so a check of the system's file type alone could not accept
        // it. A resource folder is refused like a folder on disk.
        QFile resource(QStringLiteral(":/regular_file/resource.txt"));
        QVERIFY(fwup::openRegularFileForReading(resource));
        QCOMPARE(resource.readAll().trimmed(), QByteArray("a resource"));
        QFile folder(QStringLiteral(":/regular_file"));
        QVERIFY(!fwup::openRegularFileForReading(folder));
    }

    void writingReplacesWhateverIsNoRegularFile_data()
    {
        // There is no column for the result, since each kind has to end the same way: as a new
        // regular file at the path.
        QTest::addColumn<Thing>("thing");
        QTest::newRow("nothing") << Thing::Nothing;
        QTest::newRow("regular file") << Thing::RegularFile;
        QTest::newRow("FIFO") << Thing::Fifo;
        // Only an empty folder gives way; aFolderWithFilesIsNotReplaced() covers one with content.
        QTest::newRow("empty folder") << Thing::Folder;
        QTest::newRow("link to a file") << Thing::LinkToFile;
        QTest::newRow("dangling link") << Thing::DanglingLink;
    }

    void writingReplacesWhateverIsNoRegularFile()
    {
        QFETCH(Thing, thing);
        if (const char* why = whyThisSystemCannotMake(thing, m_folder.path()))
            QSKIP(why);
        QVERIFY(make(thing, m_path, m_target));
        QFile file(m_path);
        QVERIFY(fwup::openNewRegularFileForWriting(file, QIODevice::Text));
        // write() counts the bytes handed in, so this is 9 on Windows as well, where the file then
        // holds 10.
        QCOMPARE(file.write("new line\n"), qint64(9));
        // Closing flushes QFile's buffer; the text might not be on disk yet if the path were read
        // before.
        file.close();
        const QFileInfo info(m_path);
        QVERIFY(info.isFile());
        // isFile() follows links, so a link to a regular file would pass the check above; this one
        // proves that the link itself is gone.
        QVERIFY(!info.isSymLink());
        QCOMPARE(contents(m_path), asTextFile("new line\n"));
        // A link's target is neither written nor truncated, nor created.
        if (thing == Thing::LinkToFile)
            QCOMPARE(contents(m_target), QByteArray("target"));
        if (thing == Thing::DanglingLink)
            QVERIFY(!QFileInfo::exists(m_target));
    }

#ifdef Q_OS_WIN
    // What Windows has in place of FIFOs and device files: device names, which exist in every
    // folder, and pipes. Reading from one would wait or read what is no file; none is a file the
    // application may keep, so reading and writing both refuse them.
    void windowsDevicesAndPipesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("NUL") << QStringLiteral("NUL");
        // The table is built before init() runs for its rows, so the path comes from m_folder and
        // not from m_path.
        QTest::newRow("NUL in a folder") << m_folder.filePath(QStringLiteral("NUL"));
        // Lower case and an extension: the refusal must not depend on the bare upper-case name.
        QTest::newRow("NUL with an extension") << m_folder.filePath(QStringLiteral("nul.txt"));
        QTest::newRow("device namespace") << QStringLiteral("\\\\.\\NUL");
        QTest::newRow("CON") << QStringLiteral("CON");
        QTest::newRow("COM1") << QStringLiteral("COM1");
        // The process id keeps two runs at the same time from sharing a pipe. The word "pipe" in
        // the path is also what tells the test to create the server end.
        QTest::newRow("pipe") << QStringLiteral("\\\\.\\pipe\\fwup-regular-file-%1").arg(GetCurrentProcessId());
    }

    void windowsDevicesAndPipesAreRefused()
    {
        QFETCH(QString, path);
        HANDLE pipe = INVALID_HANDLE_VALUE;
        if (path.contains(QLatin1String("pipe"))) {
            // The server end has to exist, or opening would fail merely because there is no such
            // pipe and the test would prove nothing.
            pipe = CreateNamedPipeW(reinterpret_cast<const wchar_t*>(path.utf16()), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 2, 512, 512, 0, nullptr);
            QVERIFY(pipe != INVALID_HANDLE_VALUE);
        }
        QFile reading(path);
        const bool opened = fwup::openRegularFileForReading(reading);
        QFile writing(path);
        const bool openedForWriting = fwup::openNewRegularFileForWriting(writing);
        // Closed ahead of the checks, because a failing QVERIFY leaves the function at once and
        // would leak the handle.
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        QVERIFY(!opened);
        QVERIFY(!openedForWriting);
    }

    // A link to a folder (a reparse point) is set aside for a new file; the folder stays as it was.
    void aLinkToAFolderIsReplacedAndTheFolderKept()
    {
        QVERIFY(QDir().mkdir(m_target));
        QVERIFY(fwup::test::writeFile(m_target + QStringLiteral("/inside"), "kept"));
        if (!symbolicLinksCanBeMade(m_folder.path()))
            QSKIP(fwup::test::kNoSymbolicLinks);
        QVERIFY(fwup::test::makeSymbolicLink(m_target, m_path, true));
        QFile reading(m_path);
        QVERIFY(!fwup::openRegularFileForReading(reading));
        QFile file(m_path);
        QVERIFY(fwup::openNewRegularFileForWriting(file));
        QCOMPARE(file.write("new"), qint64(3));
        file.close();
        QCOMPARE(contents(m_path), QByteArray("new"));
        // Only the link may be removed; a replacement that went through it would have hit this
        // file.
        QCOMPARE(contents(m_target + QStringLiteral("/inside")), QByteArray("kept"));
    }
#endif

    // A damaged file that another handle holds open (a virus scanner, an editor): Unix renames it
    // all the same; Windows refuses to rename a file opened without delete sharing, as Qt opens
    // files, and the caller then refuses its write rather than lose the file.
    void aDamagedFileHeldOpenElsewhere()
    {
        QVERIFY(fwup::test::writeFile(m_path, "held"));
        QFile holder(m_path);
        QVERIFY(holder.open(QIODevice::ReadOnly));
        const QString aside = fwup::moveDamagedFileAside(m_path);
#ifdef Q_OS_WIN
        // An empty result says that nothing was moved, so the text must still be under the old
        // name.
        QCOMPARE(aside, QString());
        QCOMPARE(contents(m_path), QByteArray("held"));
#else
        QCOMPARE(aside, m_path + QStringLiteral(".damaged"));
        QCOMPARE(contents(aside), QByteArray("held"));
#endif
        // On Unix an open handle belongs to the file and not to its name, so it reads on after the
        // rename.
        QCOMPARE(holder.readAll(), QByteArray("held"));
    }

    void aFolderWithFilesIsNotReplaced()
    {
        QVERIFY(QDir().mkdir(m_path));
        QVERIFY(fwup::test::writeFile(m_path + QStringLiteral("/inside"), "kept"));
        QFile file(m_path);
        // Making room would mean deleting the file inside, so the opening has to fail instead.
        QVERIFY(!fwup::openNewRegularFileForWriting(file));
        QCOMPARE(contents(m_path + QStringLiteral("/inside")), QByteArray("kept"));
    }

    void writingOnlyIntoRegularFiles_data()
    {
        QTest::addColumn<Thing>("thing");
        QTest::addColumn<bool>("opened");
        // True only where nothing stood at the path before: a free path gives opened and created,
        // an existing regular file gives opened alone.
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
        if (const char* why = whyThisSystemCannotMake(thing, m_folder.path()))
            QSKIP(why);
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
            // The existing file began as "contents". Overwriting without truncation would leave
            // "newtents", so "new" alone proves that it was emptied first.
            QCOMPARE(contents(m_path), QByteArray("new"));
            return;
        }
        // FIFO, folder and both links share this text; a system error, as in the missing folder
        // test, is passed on in the system's words.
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
        // The parent folders do not exist and are not created for the caller.
        QFile file(m_folder.filePath(QStringLiteral("no/such/folder")));
        const fwup::RegularFileOpening opening = fwup::openRegularFileForWriting(file);
        QVERIFY(!opening.opened);
#ifdef Q_OS_WIN
        QCOMPARE(opening.failure, QStringLiteral("Path not found.")); // the system's text for the error
#else
        QCOMPARE(opening.failure, QStringLiteral("No such file or directory"));
#endif
    }

    // Once the open file has been moved away or replaced, the path names it no longer.
    void pathStopsNamingAFileReplacedSinceOpening()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows renames no file that is open without shared deletion, and Qt opens none so");
#endif
        QFile file(m_path);
        QVERIFY(fwup::openRegularFileForWriting(file).opened);
        QVERIFY(fwup::pathNamesOpenFile(file));
        // The static rename leaves the QFile object alone: it keeps its handle on the moved file
        // and still carries the old name, which now leads nowhere.
        QVERIFY(QFile::rename(m_path, m_path + QStringLiteral(".moved")));
        QVERIFY(!fwup::pathNamesOpenFile(file));
        // The link leads back to the very file that is open, so only a check that does not follow
        // links can answer no.
        QVERIFY(QFile::link(m_path + QStringLiteral(".moved"), m_path));
        QVERIFY(!fwup::pathNamesOpenFile(file));
        // Removes the link, not the moved file. What is written next is a regular file under the
        // right name, so only its identity differs from the open one.
        QVERIFY(QFile::remove(m_path));
        QVERIFY(fwup::test::writeFile(m_path, "another"));
        QVERIFY(!fwup::pathNamesOpenFile(file));
        file.close();
        QVERIFY(!fwup::pathNamesOpenFile(file));
    }

    void damagedFilesMoveToTheNextFreeName()
    {
#ifdef Q_OS_WIN
        if (!symbolicLinksCanBeMade(m_folder.path()))
            QSKIP(fwup::test::kNoSymbolicLinks);
#endif
        QVERIFY(fwup::test::writeFile(m_path, "one"));
        QCOMPARE(fwup::moveDamagedFileAside(m_path), m_path + QStringLiteral(".damaged"));
        // The target was never written, so this link dangles. With ".damaged" taken by "one" and
        // ".damaged-1" by the link, "two" has to land at ".damaged-2".
        QVERIFY(fwup::test::makeSymbolicLink(m_target, m_path + QStringLiteral(".damaged-1")));
        QVERIFY(fwup::test::writeFile(m_path, "two"));
        // The dangling link takes its name as well.
        QCOMPARE(fwup::moveDamagedFileAside(m_path), m_path + QStringLiteral(".damaged-2"));
        QCOMPARE(contents(m_path + QStringLiteral(".damaged")), QByteArray("one"));
        QCOMPARE(contents(m_path + QStringLiteral(".damaged-2")), QByteArray("two"));
        QVERIFY(!QFileInfo::exists(m_path));
        // The path is free after the second move, and with nothing to set aside the result is
        // empty.
        QCOMPARE(fwup::moveDamagedFileAside(m_path), QString());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source file, which is why the moc output is included below.
QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regular_file.moc"
