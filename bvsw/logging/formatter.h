#pragma once

#include <deque>
#include <string>

namespace bvsw::logging {

class LogEntry;

// Receives formatted lines.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual const char* name() const = 0;
    virtual void write(const std::string& line) = 0;
};

// Turns entries into lines and writes them to its sinks, in the order the sinks were added.
// It refers to its sinks but does not own them.
class Formatter
{
public:
    Formatter() = default;
    virtual ~Formatter();
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    virtual std::string format(const LogEntry& entry) = 0;
    // A text written as the first line to every sink this formatter is given; null for none.
    virtual const char* header();

    // Refuses (with a warning) a sink that has been added already.
    void addSink(Sink* sink);
    bool removeSink(Sink* sink);
    std::size_t sinkCount() const;
    void log(const LogEntry& entry);
    void writeToSinks(const std::string& line);

private:
    std::deque<Sink*> m_sinks;
};

// The formatters that every entry is handed to, in registration order; one formatter may be
// registered more than once.
void registerFormatter(Formatter* formatter);
// Removes every registration of the formatter.
void unregisterFormatter(Formatter* formatter);
// Hands the entry to every registered formatter.
void dispatchEntry(const LogEntry& entry);

} // namespace bvsw::logging
