#include "tests/support/peak_memory.h"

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
};

QTEST_APPLESS_MAIN(TestTestSupport)
#include "tst_test_support.moc"
