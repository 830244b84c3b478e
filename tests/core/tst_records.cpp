/*
 * Guards the plain data records: the size of a version at compile time, the empty state of a
 * default detector record, and the independence of copied catalogue entries.
 */
#include "updater/core/detector_info.h"
#include "updater/core/firmware_catalog_entry.h"

#include <QtTest>

// Records embed versions as three bytes in a row.
static_assert(sizeof(fwup::SoftwareVersion) == 3, "three bytes, no padding");

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaultDetectorInfoIsAbsent()
    {
        // The empty braces value-initialise the record, so number members without an initialiser
        // of their own would start at zero instead of holding indeterminate values.
        const fwup::DetectorInfo info{};
        QCOMPARE(info.detectorType, int(fwup::NONE));
        QVERIFY(info.serialNumber.isEmpty() && info.displayName.isEmpty() && info.recordFilePath.isEmpty());
        QVERIFY(info.detectorSoftwareVersion == fwup::SoftwareVersion{});
        QVERIFY(info.podSoftwareVersion == fwup::SoftwareVersion{});
        QVERIFY(info.gprSoftwareVersion == fwup::SoftwareVersion{});
        QCOMPARE(info.mdHardwareVersion + info.gprHardwareVersion + info.podHardwareVersion, 0);
        QCOMPARE(info.userVerificationCode, 0u);
        QVERIFY(!info.speculative);
    }

    void copiedEntriesAreIndependent()
    {
        fwup::FirmwareCatalogEntry original;
        original.filePath = QStringLiteral("/packages/a.bvb");
        original.detectorVersion = {1, 2, 3};
        // QString shares its data between copies until one is changed. The test therefore changes
        // the copy first and the original afterwards, and checks each time that the other side
        // keeps its text.
        fwup::FirmwareCatalogEntry copy = original;
        copy.filePath = QStringLiteral("/tmp/image");
        QCOMPARE(original.filePath, QStringLiteral("/packages/a.bvb"));
        original.filePath.append(QStringLiteral(".old"));
        QCOMPARE(copy.filePath, QStringLiteral("/tmp/image"));
        QVERIFY(copy.detectorVersion == original.detectorVersion);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
