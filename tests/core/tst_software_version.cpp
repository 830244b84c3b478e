/*
 * Checks the conversion between "major.minor.patch" text and a version of three bytes, and the
 * ordering of such versions. Parsing has no separate failure result: text it rejects gives 0.0.0,
 * the value that also stands for an absent version. The parse test therefore captures log messages
 * as well, since only they tell a number that is too large from text of the wrong form. The format
 * test sends its text back through the parser, so the two functions are held to each other.
 */
#include "tests/support/message_capture.h"
#include "updater/core/software_version.h"

#include <QtTest>

using fwup::SoftwareVersion;

Q_DECLARE_METATYPE(fwup::SoftwareVersion)

namespace {

// The casts are needed because braces reject a narrowing from int. They also wrap silently, 256 to
// 0, so rows must keep to 0 through 255.
SoftwareVersion version(int major, int minor, int patch)
{
    return SoftwareVersion{quint8(major), quint8(minor), quint8(patch)};
}

} // namespace

class TestSoftwareVersion : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SoftwareVersion>("expected");
        // True where the form is right but a part exceeds 255. Malformed text gives the same 0.0.0
        // without a message.
        QTest::addColumn<bool>("outOfRange");

        QTest::newRow("empty") << "" << version(0, 0, 0) << false;
        QTest::newRow("plain") << "1.2.3" << version(1, 2, 3) << false;
        QTest::newRow("build suffix") << "1.2.3-7" << version(1, 2, 3) << false;
        QTest::newRow("text suffix") << "1.2.3-beta" << version(1, 2, 3) << false;
        QTest::newRow("empty suffix") << "1.2.3-" << version(1, 2, 3) << false;
        QTest::newRow("leading dash") << "-1.2.3" << version(0, 0, 0) << false;
        QTest::newRow("two dashes") << "1.2.3-4-5" << version(0, 0, 0) << false;
        QTest::newRow("256") << "1.2.256" << version(0, 0, 0) << true;
        QTest::newRow("largest") << "255.255.255" << version(255, 255, 255) << false;
        // This part does not fit into 32 bits, and the thirty digits below do not fit into 64.
        // Both must count as out of range, not as malformed.
        QTest::newRow("eleven digits") << "12345678901.0.0" << version(0, 0, 0) << true;
        QTest::newRow("thirty digits") << "0.123456789012345678901234567890.0" << version(0, 0, 0) << true;
        QTest::newRow("leading zeros") << "01.002.3" << version(1, 2, 3) << false;
        // The value decides, not the number of digits.
        QTest::newRow("many leading zeros") << "0000000000255.0.0" << version(255, 0, 0) << false;
        // Guards the literal dot: a pattern whose dot matched any character would accept this
        // text.
        QTest::newRow("other separators") << "1x2x3" << version(0, 0, 0) << false;
        QTest::newRow("one other separator") << "1x2.3" << version(0, 0, 0) << false;
        QTest::newRow("four parts") << "1.2.3.4" << version(0, 0, 0) << false;
        QTest::newRow("two parts") << "1.2" << version(0, 0, 0) << false;
        QTest::newRow("leading blank") << " 1.2.3" << version(0, 0, 0) << false;
        QTest::newRow("trailing blank") << "1.2.3 " << version(0, 0, 0) << false;
        // U+0661 is the Arabic-Indic digit one, which a Unicode-aware digit test would let
        // through.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661.2.3") << version(0, 0, 0) << false;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(SoftwareVersion, expected);
        QFETCH(bool, outOfRange);

        // Must exist before the call, or the message would be missed.
        fwup::test::MessageCapture capture;
        const SoftwareVersion parsed = fwup::parseSoftwareVersion(text);
        // Compared as text first, because a failure then shows both versions, while the QVERIFY
        // below shows only that they differ.
        QCOMPARE(fwup::formatSoftwareVersion(parsed), fwup::formatSoftwareVersion(expected));
        QVERIFY(parsed == expected);

        const QStringList expectedMessages = outOfRange ? QStringList{"Version out of range"} : QStringList{};
        QStringList all;
        for (const auto& message : capture.messages())
            all << message.text;
        // The whole list is compared, so an additional message fails the test just as a missing
        // one does.
        QCOMPARE(all, expectedMessages);
        if (outOfRange)
            QCOMPARE(capture.messages().front().type, QtDebugMsg);
    }

    void format_data()
    {
        QTest::addColumn<SoftwareVersion>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << version(0, 0, 0) << "0.0.0";
        QTest::newRow("no padding") << version(1, 10, 0) << "1.10.0";
        QTest::newRow("largest") << version(255, 255, 255) << "255.255.255";
    }

    void format()
    {
        QFETCH(SoftwareVersion, value);
        QFETCH(QString, text);
        QCOMPARE(fwup::formatSoftwareVersion(value), text);
        QVERIFY(fwup::parseSoftwareVersion(text) == value);
    }

    void ordering_data()
    {
        QTest::addColumn<SoftwareVersion>("older");
        QTest::addColumn<SoftwareVersion>("newer");
        // Compared as text, 1.10.0 would come before 1.9.255.
        QTest::newRow("minor above 9") << version(1, 9, 255) << version(1, 10, 0);
        QTest::newRow("major first") << version(1, 255, 255) << version(2, 0, 0);
        QTest::newRow("patch last") << version(3, 4, 5) << version(3, 4, 6);
        // In a signed byte 128 would become -128 and sort before 127.
        QTest::newRow("unsigned") << version(127, 0, 0) << version(128, 0, 0);
        QTest::newRow("absent is oldest") << version(0, 0, 0) << version(0, 0, 1);
    }

    void ordering()
    {
        QFETCH(SoftwareVersion, older);
        QFETCH(SoftwareVersion, newer);
        QVERIFY(older < newer);
        QVERIFY(newer > older);
        QVERIFY(!(newer < older));
        QVERIFY(older != newer);
        // A version compared with itself has to satisfy both inclusive operators.
        QVERIFY(older <= older && older >= older && older == older);
    }
};

QTEST_GUILESS_MAIN(TestSoftwareVersion)
#include "tst_software_version.moc"
