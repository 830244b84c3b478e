/*
 * Tests the one-line log format, level letter, shortened file, line number and text with its
 * arguments, and its delivery to Qt's logging. The table in lines_data() feeds lines(), which runs
 * each row through formatted() so that a write outside the buffer or a missing terminator appears
 * as a mismatch. The logToQt test swaps in a message handler that stores what arrives in
 * captured(), a list shared across rows and therefore cleared before each call.
 */
#include "bvsw/ucm/compact_log_formatter.h"

#include <QtTest>

#include <cstring>
#include <vector>

using bvsw::ucm::CompactLogFormatter;
using bvsw::ucm::LogArgument;
using namespace bvsw::logging;

// QTest carries column values in QVariant, which needs these types declared as metatypes before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(bvsw::logging::Level)
Q_DECLARE_METATYPE(std::vector<bvsw::ucm::LogArgument>)

namespace {

// Holds ten letters, while the row for type 11 expects the first five. An output that ran on to
// the terminating null would fail there.
const char fiveLetters[] = "abcdefghij";

QByteArray formatted(const CompactLogFormatter& formatter, Level level, const char* file, unsigned line,
                     const char* text, const std::vector<LogArgument>& args)
{
    // Guard bytes around the line catch a write beyond its 200 bytes.
    std::vector<char> buffer(CompactLogFormatter::LINE_SIZE + 16, '#');
    // Eight guard bytes lie on either side of the line. A failed check returns a marker text,
    // which QCOMPARE then shows in place of the expected line.
    char* out = buffer.data() + 8;
    char* result = formatter.format(out, level, file, line, text, args.data(), int(args.size()));
    if (result != out || std::memcmp(buffer.data(), "########", 8) != 0
        || std::memcmp(out + CompactLogFormatter::LINE_SIZE, "########", 8) != 0)
        return "<written outside the line>";
    // Must come before the conversion below, which reads up to the first null and would run past
    // the line without one.
    if (std::memchr(out, '\0', CompactLogFormatter::LINE_SIZE) == nullptr)
        return "<not terminated>";
    return QByteArray(out);
}

struct CapturedMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray category;
    QString text;
};

std::vector<CapturedMessage>& captured()
{
    static std::vector<CapturedMessage> messages;
    return messages;
}

void captureWithContext(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The file and category are copied into byte arrays, so the record does not depend on the
    // context's pointers after the handler returns.
    captured().push_back({type, context.file, context.line, context.category, text});
}

} // namespace

class TestCompactLog : public QObject
{
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<unsigned>("keep");
        QTest::addColumn<Level>("level");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<LogArgument>>("args");
        QTest::addColumn<QByteArray>("expected");

        const std::vector<LogArgument> thirteen = {LogArgument::signedNumber(13)};
        // With keep at 0 just the part after the last backslash remains: "a\b\c" becomes "c".
        QTest::newRow("key warning") << 0u << WARN << QByteArray("a\\b\\c") << QByteArray("Key %1") << thirteen
                                     << QByteArray("W|c:88|Key 13");
        // Keep counts the folders left in front of the name, so 1 gives "b\c".
        QTest::newRow("keep one") << 1u << WARN << QByteArray("a\\b\\c") << QByteArray("Key %1") << thirteen
                                  << QByteArray("W|b\\c:88|Key 13");
        QTest::newRow("keep more than there are") << 5u << INFO << QByteArray("a\\b\\c") << QByteArray("x")
                                                  << std::vector<LogArgument>() << QByteArray("I|a\\b\\c:88|x");
        QTest::newRow("slashes do not separate") << 0u << EROR << QByteArray("bvsw/security/key") << QByteArray("x")
                                                 << std::vector<LogArgument>() << QByteArray("E|bvsw/security/key:88|x");
        QTest::newRow("letters") << 0u << SUCC << QByteArray("f") << QByteArray("") << std::vector<LogArgument>()
                                 << QByteArray("S|f:88|");
        // EVENT prints V, because E already stands for EROR.
        QTest::newRow("event letter") << 0u << EVENT << QByteArray("f") << QByteArray("e")
                                      << std::vector<LogArgument>() << QByteArray("V|f:88|e");
        // 7 lies outside the named levels; the formatter prints a question mark and still writes
        // the rest of the line.
        QTest::newRow("invalid level") << 0u << static_cast<Level>(7) << QByteArray("f") << QByteArray("x")
                                       << std::vector<LogArgument>() << QByteArray("?|f:88|x");
        // A doubled percent sign becomes one, while "%q" and a lone sign at the very end stay as
        // they are.
        QTest::newRow("percent signs") << 0u << DBUG << QByteArray("f") << QByteArray("100%% %q and %")
                                       << std::vector<LogArgument>() << QByteArray("D|f:88|100% %q and %");
        // Placeholders count from 1, so "%0" stays in the text although an argument is present.
        QTest::newRow("percent zero") << 0u << DBUG << QByteArray("f") << QByteArray("%0") << thirteen
                                      << QByteArray("D|f:88|%0");
        QTest::newRow("hexadecimal") << 0u << FAIL << QByteArray("f") << QByteArray("[%1]")
                                     << std::vector<LogArgument>{LogArgument::unsignedNumber(255, true)}
                                     << QByteArray("F|f:88|[0x000000FF]");
        // 4294967296 is 2 to the power 32; a value cut to 32 bits would print 0.
        QTest::newRow("unsigned") << 0u << FAIL << QByteArray("f") << QByteArray("%1")
                                  << std::vector<LogArgument>{LogArgument::unsignedNumber(4294967296ull)}
                                  << QByteArray("F|f:88|4294967296");
        QTest::newRow("negative") << 0u << FAIL << QByteArray("f") << QByteArray("%1")
                                  << std::vector<LogArgument>{LogArgument::signedNumber(-5)}
                                  << QByteArray("F|f:88|-5");
        QTest::newRow("flags and character")
            << 0u << INFO << QByteArray("f") << QByteArray("%1 %2 %3")
            << std::vector<LogArgument>{{0, 6}, LogArgument::flag(true), LogArgument::character('Z')}
            << QByteArray("I|f:88|false true Z");
        // 0x100 is not zero, but its low byte is, so the expected text is "false".
        QTest::newRow("flag reads the low byte") << 0u << INFO << QByteArray("f") << QByteArray("%1")
                                                 << std::vector<LogArgument>{{0x100, 6}} << QByteArray("I|f:88|false");
        QTest::newRow("text of type 11") << 0u << INFO << QByteArray("f") << QByteArray("<%1>")
                                         << std::vector<LogArgument>{{reinterpret_cast<std::uintptr_t>(fiveLetters), 11}}
                                         << QByteArray("I|f:88|<abcde>");
        QTest::newRow("unknown kind consumes the placeholder")
            << 0u << INFO << QByteArray("f") << QByteArray("a%1b") << std::vector<LogArgument>{{7, 12}}
            << QByteArray("I|f:88|ab");
        // One argument is given, so "%2" and "%9" vanish and the two spaces between the
        // placeholders remain after "13".
        QTest::newRow("placeholder beyond the arguments")
            << 0u << INFO << QByteArray("f") << QByteArray("%1 %2 %9") << thirteen << QByteArray("I|f:88|13  ");
        // A placeholder is a single digit that picks its argument by position, whatever the order
        // in the text: "%9%1" gives "n", then "13".
        QTest::newRow("ninth argument")
            << 0u << INFO << QByteArray("f") << QByteArray("%9%1")
            << std::vector<LogArgument>{thirteen[0], {}, {}, {}, {}, {}, {}, {}, LogArgument::character('n')}
            << QByteArray("I|f:88|n13");

        // The prefix "I|f:88|" has 7 characters.
        QTest::newRow("199 characters") << 0u << INFO << QByteArray("f") << QByteArray(192, 'x')
                                        << std::vector<LogArgument>() << "I|f:88|" + QByteArray(192, 'x');
        // 7 + 193 makes 200 characters, one too many beside the terminating null. The text is cut
        // to 191 and "~" marks the cut: 7 + 191 + 1 = 199.
        QTest::newRow("200 characters") << 0u << INFO << QByteArray("f") << QByteArray(193, 'x')
                                        << std::vector<LogArgument>() << "I|f:88|" + QByteArray(191, 'x') + "~";
        QTest::newRow("300 characters") << 0u << INFO << QByteArray("f") << QByteArray(300, 'y')
                                        << std::vector<LogArgument>() << "I|f:88|" + QByteArray(191, 'y') + "~";
        // 7 + 190 leaves room for two characters, so the number is cut after its first digit and
        // the mark takes the last place.
        QTest::newRow("argument crosses the end")
            << 0u << INFO << QByteArray("f") << QByteArray(190, 'z') + "%1"
            << std::vector<LogArgument>{LogArgument::unsignedNumber(123456789)}
            << "I|f:88|" + QByteArray(190, 'z') + "1~";
        // The cut can fall within the file name: 2 + 196 + 1 = 199, and neither the line number
        // nor the text appears.
        QTest::newRow("prefix fills the line") << 0u << WARN << QByteArray(250, 'p') << QByteArray("lost")
                                               << std::vector<LogArgument>() << "W|" + QByteArray(196, 'p') + "~";
    }

    void lines()
    {
        QFETCH(unsigned, keep);
        QFETCH(Level, level);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QFETCH(std::vector<LogArgument>, args);
        QFETCH(QByteArray, expected);
        // The line number is fixed at 88, which is why each expected text that gets that far
        // contains ":88|".
        QCOMPARE(formatted(CompactLogFormatter(keep), level, file.constData(), 88, text.constData(), args), expected);
    }

    void pointerPrintsAsPercentP()
    {
        const int object = 0;
        const void* address = &object;
        char expected[64];
        // The form of %p differs between C libraries, so the expected text comes from the same
        // platform's snprintf rather than from a literal.
        std::snprintf(expected, sizeof expected, "I|f:1|at %p", address);
        const std::vector<LogArgument> args = {LogArgument::pointer(address)};
        char out[CompactLogFormatter::LINE_SIZE];
        CompactLogFormatter().format(out, INFO, "f", 1, "at %1", args.data(), 1);
        QCOMPARE(QByteArray(out), QByteArray(expected));
        if (sizeof(void*) == 8) // the whole pointer survives, not its low 32 bits
            QVERIFY(LogArgument::pointer(address).value == reinterpret_cast<std::uintptr_t>(address));
    }

    void logToQtPicksTheLevelAndKeepsTheLocation_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<int>("type"); // -1: nothing logged
        QTest::newRow("DBUG") << DBUG << int(QtDebugMsg);
        QTest::newRow("INFO") << INFO << int(QtInfoMsg);
        QTest::newRow("SUCC") << SUCC << int(QtInfoMsg);
        QTest::newRow("EVENT") << EVENT << int(QtInfoMsg);
        QTest::newRow("WARN") << WARN << int(QtWarningMsg);
        QTest::newRow("EROR") << EROR << int(QtWarningMsg);
        QTest::newRow("FAIL") << FAIL << int(QtCriticalMsg);
        // The formatter prints "?" for this level, whereas logToQt is expected to send no message.
        QTest::newRow("7") << static_cast<Level>(7) << -1;
    }

    void logToQtPicksTheLevelAndKeepsTheLocation()
    {
        QFETCH(Level, level);
        QFETCH(int, type);
        captured().clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureWithContext);
        const LogArgument id = LogArgument::signedNumber(13);
        bvsw::ucm::logToQt(level, 51001, "bvsw/security/fixed_memory_block_key_defragmenter", 88,
                           "Providing Empty Key Id: %1 (100%%)", &id, 1);
        // Restored before the checks, since a failing QCOMPARE returns from the method at once and
        // would leave the capturing handler installed for later tests.
        qInstallMessageHandler(previous);

        if (type < 0) {
            QVERIFY(captured().empty());
            return;
        }
        QCOMPARE(captured().size(), std::size_t(1));
        const CapturedMessage& message = captured().front();
        QCOMPARE(int(message.type), type);
        // Indexed by the level's number, so the letters must follow the order of the enumeration.
        // Level 7 would pick the terminating null, but that row has returned above.
        const QString letter(QChar("DISWEFV"[int(level)]));
        QCOMPARE(message.text,
                 letter + "|bvsw/security/fixed_memory_block_key_defragmenter:88|Providing Empty Key Id: 13 (100%)");
        // The file and line passed to logToQt must also reach Qt's message context, not just the
        // text.
        QCOMPARE(message.file, QByteArray("bvsw/security/fixed_memory_block_key_defragmenter"));
        QCOMPARE(message.line, 88);
        QCOMPARE(message.category, QByteArray("default"));
    }
};

QTEST_GUILESS_MAIN(TestCompactLog)
#include "tst_compact_log.moc"
