/*
 * Pins down the texts belonging to each detector type, the way back from a key to a type, and the
 * splitting and joining of 16-bit values. Types travel as plain int, which lets the tables include
 * numbers outside the valid range 0 to 14. Data rows feed the text and key tests, and a message
 * capture checks what the lookups log. The two directions are not exact inverses, so each has its
 * own table.
 */
#include "tests/support/message_capture.h"
#include "updater/core/byte_helpers.h"
#include "updater/core/detector_type.h"

#include <QtTest>

class TestDetectorType : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("key");

        // The rows -1, 15 and INT_MIN lie outside the range and must give the fallback texts and
        // an empty key. A lookup that merely indexed a table would read out of bounds for them.
        QTest::newRow("-1") << -1 << "?INVALID?" << "Invalid Detector Type" << "";
        QTest::newRow("0") << 0 << "NONE" << "None" << "";
        QTest::newRow("1") << 1 << "ORIN30" << "ORIN 30" << "orin30";
        QTest::newRow("2") << 2 << "DELK70" << "DELK 70" << "delk70";
        QTest::newRow("3") << 3 << "SAVEL60" << "SAVEL 60" << "savel60";
        QTest::newRow("4") << 4 << "SAVEL80" << "SAVEL 80" << "savel80";
        QTest::newRow("5") << 5 << "ORIN30B" << "ORIN 30 B" << "orin30b";
        // The key cannot be derived by lowering the name: VOL has brisk60, and 13 and 14 have kv9.
        QTest::newRow("6") << 6 << "VOL" << "VOL" << "brisk60";
        QTest::newRow("7") << 7 << "TORVIK_MODEL_1" << "HARROWEL 34" << "harrowel34";
        QTest::newRow("8") << 8 << "TORVIK_MODEL_2" << "HARROWEL 44" << "harrowel44";
        QTest::newRow("9") << 9 << "TORVIK_MODEL_3" << "HARROWEL 54" << "harrowel54";
        // Types 10, 11 and 12 share display name and key; the internal name alone tells them
        // apart.
        QTest::newRow("10") << 10 << "YARL" << "TARN-1" << "tarn1";
        QTest::newRow("11") << 11 << "YARL_CB_NO_APP" << "TARN-1" << "tarn1";
        QTest::newRow("12") << 12 << "YARL_UIM_NO_APP" << "TARN-1" << "tarn1";
        QTest::newRow("13") << 13 << "CYCLOR" << "CYCLOR" << "kv9";
        QTest::newRow("14") << 14 << "CYCLOR_MD_BL" << "CYCLOR" << "kv9";
        QTest::newRow("15") << 15 << "?INVALID?" << "Invalid Detector Type" << "";
        QTest::newRow("INT_MIN") << std::numeric_limits<int>::min() << "?INVALID?" << "Invalid Detector Type" << "";
    }

    void texts()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, displayName);
        QFETCH(QString, key);

        fwup::test::MessageCapture capture;
        QCOMPARE(fwup::detectorTypeName(type), name);
        QCOMPARE(fwup::detectorTypeDisplayName(type), displayName);
        QCOMPARE(fwup::detectorTypeKey(type), key);

        // Only NONE is announced, and only as a debug line.
        const QStringList expected = type == fwup::NONE ? QStringList{"Detector type NONE selected"} : QStringList{};
        QCOMPARE(capture.texts(QtDebugMsg), expected);
        // Counts messages of every severity, so a warning for an invalid type would fail too. NONE
        // must give one line in total although three lookups run, so just one of them may announce
        // it.
        QCOMPARE(int(capture.messages().size()), expected.size());
    }

    void fromKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("type");
        QTest::newRow("orin30") << "orin30" << 1;
        QTest::newRow("orin30b") << "orin30b" << 5;
        QTest::newRow("delk70") << "delk70" << 2;
        QTest::newRow("savel60") << "savel60" << 3;
        QTest::newRow("savel80") << "savel80" << 4;
        QTest::newRow("brisk60") << "brisk60" << 6;
        // Types 13 and 14 both have this key, and the lookup settles on 13. Type 14 therefore does
        // not survive a round trip: 14 gives "kv9", which gives 13.
        QTest::newRow("kv9 is never 14") << "kv9" << 13;
        // This is the key of type 9, yet it leads to 0, as do tarn1 and unknown texts. A result of
        // 0 thus does not prove that the key is unknown.
        QTest::newRow("product family") << "harrowel54" << 0;
        QTest::newRow("tarn1") << "tarn1" << 0;
        QTest::newRow("case matters") << "ORIN30" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void fromKey()
    {
        QFETCH(QString, key);
        QFETCH(int, type);
        QCOMPARE(fwup::detectorTypeFromKey(key), type);
    }

    void byteHelpers()
    {
        // The first argument becomes the high byte: 0x12 * 256 + 0x34 = 0x1234.
        QCOMPARE(fwup::combineBytes(0x12, 0x34), quint16(0x1234));
        QCOMPARE(fwup::combineBytes(0xFF, 0xFF), quint16(0xFFFF));
        quint8 high = 0;
        quint8 low = 0;
        fwup::splitBytes(0x1234, high, low);
        QCOMPARE(high, quint8(0x12));
        QCOMPARE(low, quint8(0x34));
        // Unequal halves reveal swapped outputs, and the zero low byte must overwrite the 0x34
        // left by the previous call.
        fwup::splitBytes(0xFF00, high, low);
        QCOMPARE(high, quint8(0xFF));
        QCOMPARE(low, quint8(0x00));
    }
};

QTEST_GUILESS_MAIN(TestDetectorType)
#include "tst_detector_type.moc"
