/*
 * Checks, row by row, the text that fwup::productTypeName gives for a product type number,
 * including numbers that have no name of their own and share one fallback text.
 */
#include "updater/link/product_type.h"

#include <QtTest>

class TestProductType : public QObject
{
    Q_OBJECT

private slots:
    void names_data()
    {
        QTest::addColumn<int>("productType");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "Reserved";
        QTest::newRow("78") << 78 << "Torvik Control Box";
        QTest::newRow("79") << 79 << "Torvik Control Box Bootloader";
        QTest::newRow("30") << 30 << "Invalid Product Type Id";
        QTest::newRow("120") << 120 << "Invalid Product Type Id";
        QTest::newRow("136") << 136 << "Invalid Product Type Id";
        QTest::newRow("65535") << 65535 << "Invalid Product Type Id";
    }

    void names()
    {
        QFETCH(int, productType);
        QFETCH(QString, name);
        QCOMPARE(fwup::productTypeName(quint16(productType)), name);
    }

    void otherRowsHaveNamesOfTheirOwn()
    {
        // Type 135 must have a real name, different from that of type 1 and from the fallback
        // text, while its neighbour 136 in the table above gets the fallback.
        QVERIFY(fwup::productTypeName(1) != fwup::productTypeName(135));
        QVERIFY(fwup::productTypeName(135) != QLatin1String("Invalid Product Type Id"));
    }
};

QTEST_GUILESS_MAIN(TestProductType)
#include "tst_product_type.moc"
