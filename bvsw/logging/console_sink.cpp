/*
 * Prints finished log lines on standard output through sinks built by one shared factory, which is
 * created on first use.
 */
#include "bvsw/logging/console_sink.h"

#include <cstdio>

namespace bvsw::logging {

const char* ConsoleSink::name() const
{
    return "console";
}

void ConsoleSink::write(const std::string& line)
{
    // Holding the lock across all three calls keeps another thread's line from landing between
    // text and newline.
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

ConsoleSinkFactory::ConsoleSinkFactory() : ManagedSinkFactory("console") {}

Sink* ConsoleSinkFactory::create(const FactoryArgument&)
{
    return new ConsoleSink;
}

ConsoleSinkFactory& consoleSinkFactory()
{
    static ConsoleSinkFactory factory;
    return factory;
}

} // namespace bvsw::logging
