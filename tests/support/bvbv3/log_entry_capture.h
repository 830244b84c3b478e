#pragma once

#include "bvsw/logging/formatter.h"
#include "bvsw/logging/logging.h"

#include <QStringList>

#include <string>
#include <vector>

namespace fwup::test {

// Keeps every entry of the logging library made while it lives (registered as a formatter).
class LogEntryCapture : public bvsw::logging::Formatter
{
public:
    struct Entry
    {
        bvsw::logging::Level level;
        int moduleId;
        std::string file;
        std::string message;
    };

    LogEntryCapture();
    ~LogEntryCapture() override;

    std::string format(const bvsw::logging::LogEntry& entry) override;
    // The texts of the entries of one level in the module "global", in order.
    QStringList texts(bvsw::logging::Level level) const;

    std::vector<Entry> entries;
};

} // namespace fwup::test
