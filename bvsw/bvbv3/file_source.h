#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <fstream>
#include <string>

namespace bvsw::bvbv3 {

// Random-access storage of a package with a current position. Positions, counts and sizes are
// 64-bit so that a large file is judged by its real size, never by its low 32 bits.
class FileSource
{
public:
    virtual ~FileSource() = default;
    virtual int64_t size() = 0;
    virtual void skip(int64_t count) = 0;
    virtual void seek(int64_t position) = 0;
    virtual int64_t tell() = 0;
    // Reads up to count bytes at the position and advances past them.
    virtual int64_t read(void* buffer, int64_t count) = 0;
    // The path of the file behind the storage, empty when there is none.
    virtual std::string filePath() const { return {}; }
};

// Storage over a Qt file. Its creator checks that the file exists and opens it read-only.
class QFileSource : public FileSource
{
public:
    explicit QFileSource(const QString& path);

    QFile& file() { return m_file; }

    int64_t size() override;
    void skip(int64_t count) override;
    void seek(int64_t position) override;
    int64_t tell() override;
    int64_t read(void* buffer, int64_t count) override;
    std::string filePath() const override;

private:
    QFile m_file;
};

// Storage over a standard input stream. It checks nothing itself: its creator sets the stream to
// throw std::ios_base::failure on any failed operation.
class StdIfstreamSource : public FileSource
{
public:
    explicit StdIfstreamSource(const std::string& path);

    std::ifstream& stream() { return m_stream; }

    // The first call leaves the stream at its end; later calls return the cached size.
    int64_t size() override;
    void skip(int64_t count) override;
    void seek(int64_t position) override;
    int64_t tell() override;
    int64_t read(void* buffer, int64_t count) override;
    std::string filePath() const override { return m_path; }

private:
    std::string m_path;
    std::ifstream m_stream;
    int64_t m_size = -1;
};

} // namespace bvsw::bvbv3
