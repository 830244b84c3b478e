/*
 * Test doubles for the logging library: a formatter that stores what it is asked to format, and a
 * sink that stores the lines it receives. Tests register the formatter or attach the sink to it,
 * log something and compare the stored data in the order of arrival.
 */
#pragma once

#include "bvsw/logging/formatter.h"
#include "bvsw/logging/log_entry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// A formatter that keeps a copy of every entry it is given and formats it as
// "LEVEL|module|file|line|depth|message".
class RecordingFormatter : public bvsw::logging::Formatter
{
public:
    struct Record
    {
        bvsw::logging::Level level;
        int moduleId;
        // Just the pointer is copied, so the file name must outlive the record; string literals
        // do.
        const char* file;
        int line;
        int depth;
        std::int64_t timestamp;
        std::string message;
    };

    std::string format(const bvsw::logging::LogEntry& entry) override
    {
        records.push_back({entry.level, entry.moduleId, entry.file, entry.line, entry.depth, entry.timestamp,
                           entry.message});
        // A null file becomes "(null)", because appending a null pointer to a std::string is
        // undefined behaviour.
        return std::string(bvsw::logging::levelName(entry.level)) + "|" + std::to_string(entry.moduleId) + "|"
            + (entry.file ? entry.file : "(null)") + "|" + std::to_string(entry.line) + "|"
            + std::to_string(entry.depth) + "|" + entry.message;
    }

    QStringList messages() const
    {
        QStringList result;
        for (const Record& record : records)
            result << QString::fromStdString(record.message);
        return result;
    }

    std::vector<Record> records;
};

// A sink that keeps the lines written to it.
class RecordingSink : public bvsw::logging::Sink
{
public:
    const char* name() const override { return "recording"; }
    void write(const std::string& line) override { lines << QString::fromStdString(line); }

    QStringList lines;
};
