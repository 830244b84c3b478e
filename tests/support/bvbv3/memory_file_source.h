#pragma once

#include "bvsw/bvbv3/file_source.h"

#include <QByteArray>

namespace fwup::test {

// Package storage held in memory. It can pretend to be larger than it is and can hand out fewer
// bytes per read than asked, to reach the loader's size and short-read checks.
class MemoryFileSource : public bvsw::bvbv3::FileSource
{
public:
    explicit MemoryFileSource(QByteArray bytes);

    void setReportedSize(qint64 size) { m_reportedSize = size; }
    // Every read hands out at most this many bytes (0: no limit).
    void setReadLimit(qint64 limit) { m_readLimit = limit; }

    int64_t size() override;
    void skip(int64_t count) override;
    void seek(int64_t position) override;
    int64_t tell() override;
    int64_t read(void* buffer, int64_t count) override;

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
    qint64 m_reportedSize = -1;
    qint64 m_readLimit = 0;
};

} // namespace fwup::test
