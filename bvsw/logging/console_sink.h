#pragma once

#include "bvsw/logging/formatter.h"
#include "bvsw/logging/sink_factory.h"

#include <mutex>

namespace bvsw::logging {

// Writes each line and a newline to standard output and flushes it, one line at a time.
class ConsoleSink : public Sink
{
public:
    const char* name() const override;
    void write(const std::string& line) override;

private:
    std::mutex m_mutex;
};

// The library's sink factory "console"; its argument is ignored.
class ConsoleSinkFactory : public detail::ManagedSinkFactory
{
public:
    ConsoleSinkFactory();
    Sink* create(const FactoryArgument& argument) override;
};

// The library's own console sink factory, built during static initialisation.
ConsoleSinkFactory& consoleSinkFactory();

} // namespace bvsw::logging
