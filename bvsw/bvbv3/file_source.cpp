/*
 * Gives package loading one positioned byte reader over either a QFile or a std::ifstream. The Qt
 * variant turns failed seeks and reads into std::runtime_error itself, while the stream variant
 * relies on the exception mask set through stream().
 */
#include "bvsw/bvbv3/file_source.h"

#include <stdexcept>

namespace bvsw::bvbv3 {

QFileSource::QFileSource(const QString& path)
    : m_file(path)
{
}

int64_t QFileSource::size()
{
    return m_file.size();
}

void QFileSource::skip(int64_t count)
{
    if (!m_file.seek(m_file.pos() + count))
        throw std::runtime_error("Failed to seek forward");
}

void QFileSource::seek(int64_t position)
{
    if (!m_file.seek(position))
        throw std::runtime_error("Failed to seek to exact position");
}

int64_t QFileSource::tell()
{
    return m_file.pos();
}

// Returns fewer bytes than asked, down to 0, at the end of the file; only a negative result is an
// error.
int64_t QFileSource::read(void* buffer, int64_t count)
{
    const qint64 n = m_file.read(static_cast<char*>(buffer), count);
    if (n < 0)
        throw std::runtime_error("Failed to read");
    return n;
}

std::string QFileSource::filePath() const
{
    return m_file.fileName().toStdString();
}

StdIfstreamSource::StdIfstreamSource(const std::string& path)
    : m_path(path)
    , m_stream(path, std::ios::in | std::ios::binary)
{
}

int64_t StdIfstreamSource::size()
{
    // -1 means not measured yet. Measuring moves the position, so callers must seek before they
    // read.
    if (m_size == -1) {
        m_stream.seekg(0, std::ios::end);
        m_size = static_cast<int64_t>(m_stream.tellg());
    }
    return m_size;
}

void StdIfstreamSource::skip(int64_t count)
{
    m_stream.seekg(count, std::ios::cur);
}

void StdIfstreamSource::seek(int64_t position)
{
    m_stream.seekg(position, std::ios::beg);
}

int64_t StdIfstreamSource::tell()
{
    return static_cast<int64_t>(m_stream.tellg());
}

int64_t StdIfstreamSource::read(void* buffer, int64_t count)
{
    // Once failbit is set to throw, a read cut short by the end of the file throws here and no
    // count is returned.
    m_stream.read(static_cast<char*>(buffer), count);
    return static_cast<int64_t>(m_stream.gcount());
}

} // namespace bvsw::bvbv3
