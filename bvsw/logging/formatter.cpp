/*
 * Carries a log entry from the shared list of registered formatters to their sinks. Dispatching
 * calls log on a formatter, which formats the entry once and writes the same line to its sinks.
 * Both lists hold plain pointers, so a sink must be removed before it is destroyed, while a
 * formatter takes itself off the list in its destructor.
 */
#include "bvsw/logging/formatter.h"

#include "bvsw/logging/log_entry.h"

#include <algorithm>
#include <vector>

namespace bvsw::logging {

namespace {

// Being a function-local static, the list is ready even when a formatter registers during static
// initialisation.
std::vector<Formatter*>& formatters()
{
    static std::vector<Formatter*> registered;
    return registered;
}

} // namespace

Formatter::~Formatter()
{
    unregisterFormatter(this);
}

const char* Formatter::header()
{
    return nullptr;
}

void Formatter::addSink(Sink* sink)
{
    if (std::find(m_sinks.begin(), m_sinks.end(), sink) != m_sinks.end()) {
        detail::libraryMessage(WARN, __LINE__, "Attempt to add sink that has already been added");
        return;
    }
    m_sinks.push_back(sink);
    // Only the newly added sink gets the header; sinks added earlier already had it.
    if (const char* text = header())
        sink->write(text);
}

bool Formatter::removeSink(Sink* sink)
{
    const auto found = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (found == m_sinks.end())
        return false;
    m_sinks.erase(found);
    return true;
}

std::size_t Formatter::sinkCount() const
{
    return m_sinks.size();
}

void Formatter::log(const LogEntry& entry)
{
    writeToSinks(format(entry));
}

void Formatter::writeToSinks(const std::string& line)
{
    for (Sink* sink : m_sinks)
        sink->write(line);
}

void registerFormatter(Formatter* formatter)
{
    formatters().push_back(formatter);
}

void unregisterFormatter(Formatter* formatter)
{
    auto& registered = formatters();
    registered.erase(std::remove(registered.begin(), registered.end(), formatter), registered.end());
}

void dispatchEntry(const LogEntry& entry)
{
    // By index: a formatter may register another while it formats.
    for (std::size_t index = 0; index < formatters().size(); ++index)
        formatters()[index]->log(entry);
}

} // namespace bvsw::logging
