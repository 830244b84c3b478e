/*
 * Registers itself with the logging library for just its own lifetime and copies each entry that
 * arrives in format(), so that texts() can pick from them later.
 */
#include "tests/support/bvbv3/log_entry_capture.h"

#include "bvsw/logging/log_entry.h"

namespace fwup::test {

LogEntryCapture::LogEntryCapture()
{
    bvsw::logging::registerFormatter(this);
}

LogEntryCapture::~LogEntryCapture()
{
    bvsw::logging::unregisterFormatter(this);
}

std::string LogEntryCapture::format(const bvsw::logging::LogEntry& entry)
{
    // A null file name is stored as empty text, because a std::string cannot be built from a null
    // pointer.
    entries.push_back({entry.level, entry.moduleId, entry.file ? entry.file : "", entry.message});
    return entry.message;
}

QStringList LogEntryCapture::texts(bvsw::logging::Level level) const
{
    QStringList result;
    for (const Entry& entry : entries) {
        if (entry.level == level && entry.moduleId == bvsw::logging::GLOBAL_MODULE_ID)
            result << QString::fromStdString(entry.message);
    }
    return result;
}

} // namespace fwup::test
