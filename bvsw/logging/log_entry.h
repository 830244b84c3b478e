#pragma once

#include "bvsw/logging/logging.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace bvsw::logging {

// One log entry. When it is destroyed (after a subclass has filled message) it is handed to
// every registered formatter, unless dispatch was cleared.
class LogEntry
{
public:
    LogEntry(Level level, int moduleId, const char* file, int line, int depth);
    virtual ~LogEntry();
    LogEntry(const LogEntry&) = delete;
    LogEntry& operator=(const LogEntry&) = delete;

    bool dispatch = true;
    std::int64_t timestamp = 0; // milliseconds since 1970-01-01 UTC
    Level level;
    int moduleId;
    const char* file; // not copied: must outlive the entry
    int line;
    int depth;
    std::string message;
};

// Kept on the stack of a traced function for its duration; entries made through it carry its
// module, file and nesting depth, and the function's name is logged before its first entry.
struct FunctionTracer
{
    FunctionTracer(const char* file, int line, int moduleId, const char* functionName);
    ~FunctionTracer();
    FunctionTracer(const FunctionTracer&) = delete;
    FunctionTracer& operator=(const FunctionTracer&) = delete;

    bool entered = false;
    int depth;
    const char* file;
    int line;
    int moduleId;
    const char* functionName;
};

// An entry whose message is the whole text written into its stream.
class MessageLogEntry : public LogEntry
{
public:
    MessageLogEntry(Level level, int moduleId, const char* file, int line, int depth);
    MessageLogEntry(const FunctionTracer& tracer, Level level, int line);
    ~MessageLogEntry() override;

    static MessageLogEntry DBUG(const FunctionTracer& tracer, int line);
    static MessageLogEntry INFO(const FunctionTracer& tracer, int line);
    static MessageLogEntry SUCC(const FunctionTracer& tracer, int line);
    static MessageLogEntry WARN(const FunctionTracer& tracer, int line);
    static MessageLogEntry EROR(const FunctionTracer& tracer, int line);
    static MessageLogEntry FAIL(const FunctionTracer& tracer, int line);

    std::ostringstream& stream() { return m_stream; }

private:
    std::ostringstream m_stream;
};

// An entry for an event with quoted arguments: the creator writes the leading text into the
// stream, then the arguments; the message ends with ")".
class EventLogEntry : public LogEntry
{
public:
    EventLogEntry(Level level, int moduleId, const char* file, int line, int depth);
    ~EventLogEntry() override;

    std::ostringstream& stream() { return m_stream; }
    // Writes the text in double quotes (inner double quotes get a backslash) followed by ", ".
    std::ostringstream& appendArgument(const char* text);

private:
    std::ostringstream m_stream;
};

} // namespace bvsw::logging

// The usual statement: builds the entry only when the filters let it through.
//   BVSW_LOG(bvsw::logging::EROR, bvsw::logging::GLOBAL_MODULE_ID) << "text";
#define BVSW_LOG(level, moduleId)                                                  \
    if (!::bvsw::logging::shouldLog((level), (moduleId), __FILE__)) {              \
    } else                                                                         \
        ::bvsw::logging::MessageLogEntry((level), (moduleId), __FILE__, __LINE__, 0).stream()
