/*
 * Turns a log text with numbered placeholders and its packed arguments into one line in a fixed
 * buffer and passes it to Qt. The LogArgument functions pack a value and its kind; format writes
 * the prefix, expands the text through LineWriter and closes the line; logToQt does this on a
 * stack buffer and picks the Qt severity. A text argument keeps only the address, so its
 * characters must stay alive until format returns.
 */
#include "bvsw/ucm/compact_log_formatter.h"

#include <QMessageLogger>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace bvsw::ucm {

namespace {

constexpr unsigned KIND_SIGNED = 1;
constexpr unsigned KIND_UNSIGNED = 2;
constexpr unsigned KIND_FLAG = 3;
constexpr unsigned KIND_CHARACTER = 4;
constexpr unsigned KIND_POINTER = 5;
constexpr std::uint8_t HEXADECIMAL = 0x80;

// Leaves bit 0 clear, which marks the argument as not being text: kind 2 gives type 4.
std::uint8_t kindType(unsigned kind)
{
    return static_cast<std::uint8_t>(kind << 1);
}

// The level's number picks the letter. The array size less one leaves out the terminating null, so
// numbers 0 to 6 have a letter and anything else gives '?'.
char levelLetter(logging::Level level)
{
    static const char letters[] = "DISWEFV";
    const unsigned index = static_cast<unsigned>(level);
    return index < sizeof(letters) - 1 ? letters[index] : '?';
}

// Walks back from the end and stops at the backslash that follows keep others: with keep 1,
// a\b\c.cpp gives b\c.cpp. A forward slash does not count as a separator, so bvsw/x.cpp comes back
// whole, as does a path with too few backslashes. The result points into file and is not a copy.
const char* keptFilePart(const char* file, unsigned keep)
{
    if (file == nullptr)
        return "";
    const char* cursor = file + std::strlen(file);
    unsigned passed = 0;
    while (cursor != file) {
        --cursor;
        if (*cursor == '\\') {
            if (passed == keep)
                return cursor + 1;
            ++passed;
        }
    }
    return file;
}

// Appends to a line of fixed capacity; counts what does not fit, so the caller can tell a cut line.
class LineWriter
{
public:
    LineWriter(char* out, unsigned length) : m_out(out), m_length(length) {}

    void put(char c)
    {
        // Index 199 stays free for the terminating null. The length goes on counting past it,
        // which is how format notices a cut.
        if (m_length < CompactLogFormatter::LINE_SIZE - 1)
            m_out[m_length] = c;
        ++m_length;
    }

    void put(const char* text, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            put(text[i]);
    }

    void put(const char* text) { put(text, std::strlen(text)); }

    unsigned length() const { return m_length; }

private:
    char* m_out;
    unsigned m_length;
};

void putArgument(LineWriter& writer, const LogArgument& argument)
{
    // For text the upper seven bits are the byte count, so the bytes need no terminating null; a
    // null address writes nothing.
    if (argument.type & 1) {
        if (argument.value != 0)
            writer.put(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(argument.value)), argument.type >> 1);
        return;
    }
    // The longest 64-bit decimal, sign included, takes 20 characters and a null.
    char number[32];
    // The remainder drops the hexadecimal bit: such an argument has type 0x84, 0x84 >> 1 is 66,
    // and 66 % 64 is 2, KIND_UNSIGNED again.
    switch ((argument.type >> 1) % 64) {
    case KIND_SIGNED:
        std::snprintf(number, sizeof number, "%" PRId64, static_cast<std::int64_t>(argument.value));
        break;
    case KIND_UNSIGNED:
        if (argument.type & HEXADECIMAL)
            std::snprintf(number, sizeof number, "0x%08" PRIX64, argument.value);
        else
            std::snprintf(number, sizeof number, "%" PRIu64, argument.value);
        break;
    case KIND_FLAG:
        std::snprintf(number, sizeof number, "%s", (argument.value & 0xFF) != 0 ? "true" : "false");
        break;
    case KIND_CHARACTER:
        writer.put(static_cast<char>(argument.value & 0xFF));
        return;
    case KIND_POINTER:
        std::snprintf(number, sizeof number, "%p",
                      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(argument.value)));
        break;
    default:
        return;
    }
    writer.put(number);
}

} // namespace

LogArgument LogArgument::signedNumber(std::int64_t number)
{
    return {static_cast<std::uint64_t>(number), kindType(KIND_SIGNED)};
}

LogArgument LogArgument::unsignedNumber(std::uint64_t number, bool hexadecimal)
{
    return {number, static_cast<std::uint8_t>(kindType(KIND_UNSIGNED) | (hexadecimal ? HEXADECIMAL : 0))};
}

LogArgument LogArgument::flag(bool value)
{
    return {value ? 1u : 0u, kindType(KIND_FLAG)};
}

LogArgument LogArgument::character(char value)
{
    // Going through unsigned char avoids sign extension where char is signed: the byte 0xE9 is
    // stored as 0xE9.
    return {static_cast<unsigned char>(value), kindType(KIND_CHARACTER)};
}

LogArgument LogArgument::pointer(const void* address)
{
    return {reinterpret_cast<std::uintptr_t>(address), kindType(KIND_POINTER)};
}

LogArgument LogArgument::text(const char* text, unsigned length)
{
    // Beside the text mark in bit 0, seven bits remain for the length, hence the limit of 127.
    // Five bytes give type 11.
    const unsigned kept = length > 127 ? 127 : length;
    return {reinterpret_cast<std::uintptr_t>(text), static_cast<std::uint8_t>(kept << 1 | 1)};
}

char* CompactLogFormatter::format(char out[LINE_SIZE], logging::Level level, const char* file, unsigned line,
                                  const char* text, const LogArgument* args, int argumentCount) const
{
    // snprintf returns the length the full prefix would have, which can exceed the buffer; the
    // text is then skipped and the line is closed as a cut one.
    const int prefix = std::snprintf(out, LINE_SIZE, "%c|%s:%u|", levelLetter(level), keptFilePart(file, keep), line);
    unsigned length = prefix < 0 ? 0 : static_cast<unsigned>(prefix);
    if (length < LINE_SIZE) {
        LineWriter writer(out, length);
        for (const char* c = text ? text : ""; *c != '\0'; ++c) {
            // A '%' that ends the text is written as it stands.
            if (*c != '%' || c[1] == '\0') {
                writer.put(*c);
            } else if (c[1] == '%') {
                writer.put('%');
                ++c;
            } else if (c[1] >= '1' && c[1] <= '9') {
                const int index = c[1] - '1';
                if (args != nullptr && index < argumentCount)
                    putArgument(writer, args[index]);
                // Skips the digit even when its argument is absent, so the placeholder leaves no
                // trace in the line.
                ++c;
            } else {
                // For "%x" or "%0" only the '%' is written here; the next round writes the
                // character after it.
                writer.put(*c);
            }
        }
        length = writer.length();
    }
    // Up to 199 characters fit with the null. From 200 on, '~' replaces the character at index
    // 198.
    if (length <= LINE_SIZE - 1) {
        out[length] = '\0';
    } else {
        out[LINE_SIZE - 2] = '~';
        out[LINE_SIZE - 1] = '\0';
    }
    return out;
}

void logToQt(logging::Level level, int, const char* file, unsigned line, const char* text, const LogArgument* args,
             int argumentCount)
{
    char buffer[CompactLogFormatter::LINE_SIZE];
    CompactLogFormatter(0).format(buffer, level, file, line, text, args, argumentCount);
    const QMessageLogger logger(file, static_cast<int>(line), "", "default");
    switch (level) {
    case logging::DBUG:
        // The line is passed as an argument because a '%' in it would be read as a conversion if
        // it were the format itself.
        logger.debug("%s", buffer);
        break;
    case logging::INFO:
    case logging::SUCC:
    case logging::EVENT:
        logger.info("%s", buffer);
        break;
    case logging::WARN:
    case logging::EROR:
        logger.warning("%s", buffer);
        break;
    case logging::FAIL:
        logger.critical("%s", buffer);
        break;
    default:
        break;
    }
}

} // namespace bvsw::ucm
