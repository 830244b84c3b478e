#pragma once

#include "bvsw/logging/logging.h"

#include <cstdint>

namespace bvsw::ucm {

// One argument of a compact log line. type bit 0 set: text of (type >> 1) bytes at value;
// otherwise kind (type >> 1) % 64: 1 signed, 2 unsigned (bit 7: hexadecimal), 3 flag,
// 4 character, 5 pointer. The value holds a whole pointer on 64-bit platforms.
struct LogArgument
{
    std::uint64_t value;
    std::uint8_t type;

    static LogArgument signedNumber(std::int64_t number);
    static LogArgument unsignedNumber(std::uint64_t number, bool hexadecimal = false);
    static LogArgument flag(bool value);
    static LogArgument character(char value);
    static LogArgument pointer(const void* address);
    // The first length (at most 127) bytes of text.
    static LogArgument text(const char* text, unsigned length);
};

// Writes "L|file:line|text" into a fixed buffer without allocating; an over-long line is cut
// and ends with "~".
class CompactLogFormatter
{
public:
    static constexpr unsigned LINE_SIZE = 200;

    explicit CompactLogFormatter(unsigned keep = 0) : keep(keep) {}

    // "%1" to "%9" stand for the arguments; one beyond argumentCount writes nothing.
    // "%%" writes "%". Returns out.
    char* format(char out[LINE_SIZE], logging::Level level, const char* file, unsigned line, const char* text,
                 const LogArgument* args, int argumentCount) const;

    // How many trailing path components ("\" separated) to keep besides the file name.
    unsigned keep;
};

// Formats the line (keep 0) and logs it through Qt with the given file and line as context:
// DBUG as debug, INFO, SUCC and EVENT as info, WARN and EROR as warning, FAIL as critical;
// any other level logs nothing. componentId is not used.
void logToQt(logging::Level level, int componentId, const char* file, unsigned line, const char* text,
             const LogArgument* args, int argumentCount);

} // namespace bvsw::ucm
