#include "tests/support/file_writes.h"
#include "tests/support/peak_memory.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

class TestTestSupport : public QObject
{
    Q_OBJECT

private slots:
    // The downloader and locator tests bound their memory through this on Linux and on Windows
    // alike: it must read the peak there, and see memory that was touched.
    void peakResidentBytesSeesTouchedMemory()
    {
        constexpr qint64 touched = 48 * 1024 * 1024;
        const fwup::test::PeakGrowth peak;
        QVERIFY(fwup::test::peakResidentBytes() > 0);
        std::vector<char> block(touched);
        std::memset(block.data(), 1, block.size());
        const qint64 growth = peak.bytes();
        QCOMPARE(block[block.size() / 2], char(1));
        QVERIFY2(growth >= touched * 3 / 4, qPrintable(QString::number(growth)));
    }

    void fileWritesCountsAFileThatIsReplaced()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        fwup::test::FileWrites writes(folder.path());
#ifdef Q_OS_LINUX
        QVERIFY2(writes.isWatching(), qPrintable(writes.reason()));
        QVERIFY(writes.reason().isEmpty());
#else
        QVERIFY(!writes.isWatching());
        QCOMPARE(writes.reason(), QStringLiteral("file writes are counted through inotify, which only Linux has"));
#endif
        QSaveFile file(folder.filePath(QStringLiteral("kept")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("content"), qint64(7));
        QVERIFY(file.commit());
        QCOMPARE(writes.of(QStringLiteral("kept")), writes.isWatching() ? 1 : 0);
    }

    // A watch that fails says so, and why, instead of counting no writes.
    void fileWritesOfAMissingFolderIsNoWatch()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString missing = folder.filePath(QStringLiteral("missing"));
        fwup::test::FileWrites writes(missing);
        QVERIFY(!writes.isWatching());
#ifdef Q_OS_LINUX
        QVERIFY2(writes.reason().contains(missing), qPrintable(writes.reason()));
#endif
        QVERIFY(!writes.reason().isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestTestSupport)
#include "tst_test_support.moc"
