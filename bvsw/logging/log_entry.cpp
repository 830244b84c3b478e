/*
 * Builds log entries that deliver themselves when they are destroyed. A message is collected in a
 * stream while the entry lives, the subclass destructor moves it into the message field, and the
 * base destructor then dispatches the finished entry. Function tracers share a counter of running
 * traced functions, which gives entries their nesting depth. The first entry made through a tracer
 * causes the function's name to be dispatched ahead of it.
 */
#include "bvsw/logging/log_entry.h"

#include "bvsw/logging/formatter.h"

#include <chrono>
#include <ctime>

namespace bvsw::logging {

namespace {

std::int64_t currentTimestamp()
{
    const std::int64_t seconds = static_cast<std::int64_t>(std::time(nullptr));
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    return seconds * 1000 + milliseconds;
}

// Counts the live tracers: the outermost traced function gets depth 1 and one called inside it
// depth 2, while BVSW_LOG entries carry 0.
int& tracedFunctionsRunning()
{
    static int running = 0;
    return running;
}

// The name of a traced function, logged once before the first entry made inside it.
class FunctionLogEntry : public LogEntry
{
public:
    explicit FunctionLogEntry(const FunctionTracer& tracer)
        : LogEntry(Level::INFO, tracer.moduleId, tracer.file, tracer.line, tracer.depth)
    {
        // A null name becomes an empty message, because a std::string must not be assigned from a
        // null pointer.
        message = tracer.functionName != nullptr ? tracer.functionName : "";
    }
};

// Returns the tracer so that it can be called inside a constructor's initialiser list, which gets
// the name out before the new entry is even built.
const FunctionTracer& enterTracedFunction(const FunctionTracer& tracer)
{
    if (!tracer.entered) {
        // The flag lives in a tracer passed as const, hence the cast. The name entry is dispatched
        // when it leaves this block.
        const_cast<FunctionTracer&>(tracer).entered = true;
        FunctionLogEntry nameEntry(tracer);
    }
    return tracer;
}

} // namespace

LogEntry::LogEntry(Level level, int moduleId, const char* file, int line, int depth)
    : timestamp(currentTimestamp()), level(level), moduleId(moduleId), file(file), line(line), depth(depth)
{
}

LogEntry::~LogEntry()
{
    // Subclass destructors have already run here, so formatters see only the LogEntry part and its
    // filled message.
    if (dispatch)
        dispatchEntry(*this);
}

FunctionTracer::FunctionTracer(const char* file, int line, int moduleId, const char* functionName)
    : depth(++tracedFunctionsRunning()), file(file), line(line), moduleId(moduleId), functionName(functionName)
{
}

FunctionTracer::~FunctionTracer()
{
    --tracedFunctionsRunning();
}

MessageLogEntry::MessageLogEntry(Level level, int moduleId, const char* file, int line, int depth)
    : LogEntry(level, moduleId, file, line, depth)
{
}

MessageLogEntry::MessageLogEntry(const FunctionTracer& tracer, Level level, int line)
    : LogEntry(level, enterTracedFunction(tracer).moduleId, tracer.file, line, tracer.depth)
{
}

MessageLogEntry::~MessageLogEntry()
{
    // This is the last chance to fill the message, since the base destructor dispatches right
    // after this body.
    message = m_stream.str();
}

MessageLogEntry MessageLogEntry::DBUG(const FunctionTracer& tracer, int line)
{
    // Entries cannot be copied, so the result is built directly in the caller's storage and is
    // dispatched just once.
    return MessageLogEntry(tracer, Level::DBUG, line);
}

MessageLogEntry MessageLogEntry::INFO(const FunctionTracer& tracer, int line)
{
    return MessageLogEntry(tracer, Level::INFO, line);
}

MessageLogEntry MessageLogEntry::SUCC(const FunctionTracer& tracer, int line)
{
    return MessageLogEntry(tracer, Level::SUCC, line);
}

MessageLogEntry MessageLogEntry::WARN(const FunctionTracer& tracer, int line)
{
    return MessageLogEntry(tracer, Level::WARN, line);
}

MessageLogEntry MessageLogEntry::EROR(const FunctionTracer& tracer, int line)
{
    return MessageLogEntry(tracer, Level::EROR, line);
}

MessageLogEntry MessageLogEntry::FAIL(const FunctionTracer& tracer, int line)
{
    return MessageLogEntry(tracer, Level::FAIL, line);
}

EventLogEntry::EventLogEntry(Level level, int moduleId, const char* file, int line, int depth)
    : LogEntry(level, moduleId, file, line, depth)
{
}

EventLogEntry::~EventLogEntry()
{
    std::string text = m_stream.str();
    // Drops the separator left by the last argument: the text open("a", becomes open("a"), and a
    // bare close( becomes close().
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0)
        text.resize(text.size() - 2);
    text += ')';
    message = std::move(text);
}

std::ostringstream& EventLogEntry::appendArgument(const char* text)
{
    m_stream << '"';
    // A null text is written like an empty one, as a pair of quotes.
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c == '"')
            m_stream << '\\';
        m_stream << *c;
    }
    m_stream << "\", ";
    return m_stream;
}

} // namespace bvsw::logging
