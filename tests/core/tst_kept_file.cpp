#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "tests/support/sync_calls/sync_calls.h"
#include "tests/support/test_files.h"
#include "updater/core/regular_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Bytes that differ from one position to the next, so that a piece missing anywhere shows.
QByteArray countingBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

} // namespace

class TestKeptFile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_folder;

    QString keptPath() const { return m_folder->filePath(QStringLiteral("kept.json")); }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    // Qt's file buffer holds 16 KiB: a smaller save fails at the flush, a larger one is handed to
    // the disk at once, which takes what it has room for and answers with a short count.
    void aSaveTheDiskTakesOnlyInPartKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("fits") << 3000;
        QTest::newRow("a few KiB") << 8000;
        QTest::newRow("the buffer's size") << 16384;
        QTest::newRow("one byte over the buffer") << 16385;
        QTest::newRow("40,000 bytes") << 40000;
        QTest::newRow("a few hundred KiB") << 300000;
    }

    void aSaveTheDiskTakesOnlyInPartKeepsTheOldFile()
    {
        QFETCH(int, size);
        constexpr int room = 4096;
        const QByteArray old = "{\"the\": \"previous file\"}";
        QVERIFY(fwup::test::writeFile(keptPath(), old));
        const QByteArray data = countingBytes(size);

        fwup::test::MessageCapture capture;
        bool saved = false;
        {
            fwup::test::FileSizeLimit fullDisk(room);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            saved = fwup::replaceKeptFile(keptPath(), data);
        }
        const bool fits = size <= room;
        QCOMPARE(saved, fits);
        QCOMPARE(readFile(keptPath()), fits ? data : old);
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.json")});
        const QStringList warnings = capture.texts(QtWarningMsg).filter(keptPath());
        if (fits) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().contains(qt_error_string(EFBIG)), qPrintable(warnings.first()));
        }
    }

    // The same through a save file written in pieces, as the catalogue copies packages.
    void aShortPieceCancelsTheWholeSave()
    {
        const QByteArray old = "previous";
        QVERIFY(fwup::test::writeFile(keptPath(), old));
        fwup::test::MessageCapture capture;
        {
            fwup::test::FileSizeLimit fullDisk(20000);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            QSaveFile file(keptPath());
            QVERIFY(fwup::openKeptFileForWriting(file));
            QVERIFY(fwup::writeKeptFile(file, countingBytes(17000)));
            QVERIFY(!fwup::writeKeptFile(file, countingBytes(17000)));
            QVERIFY(!fwup::commitKeptFile(file));
        }
        QCOMPARE(readFile(keptPath()), old);
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.json")});
        QVERIFY(!capture.texts(QtWarningMsg).filter(keptPath()).isEmpty());
    }

    // After a power cut the disk holds the new file whole, or the old one: the new file reaches
    // the disk before it is renamed (or, the first time, linked) into place, and the folder,
    // which records that, after.
    void aReplacementReachesTheDiskInOrder_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("first save") << false;
        QTest::newRow("replacing a file") << true;
    }

    void aReplacementReachesTheDiskInOrder()
    {
        QFETCH(bool, replacing);
        if (!fwup::test::SyncCalls::isSupported())
            QSKIP("the calls are noted on Linux only");
        if (replacing)
            QVERIFY(fwup::test::writeFile(keptPath(), "old"));
        fwup::test::SyncCalls recorder;
        QVERIFY(fwup::replaceKeptFile(keptPath(), "new"));
        QCOMPARE(readFile(keptPath()), QByteArray("new"));
        const QString fault = recorder.faultOfPlacing(keptPath());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A folder that cannot be synced costs no data: the caller's save stands, a warning tells.
    void aFolderThatCannotBeSyncedIsAWarning()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows syncs no folders");
#endif
        const QString missing = m_folder->filePath(QStringLiteral("gone/kept.json"));
        fwup::test::MessageCapture capture;
        fwup::syncFolderOf(missing);
        const QStringList warnings = capture.texts(QtWarningMsg).filter(m_folder->filePath(QStringLiteral("gone")));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(qt_error_string(ENOENT)), qPrintable(warnings.first()));
    }
};

QTEST_GUILESS_MAIN(TestKeptFile)
#include "tst_kept_file.moc"
