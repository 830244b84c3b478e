#pragma once

#include <QString>

namespace fwup::test {

// Makes the file system refuse, for this process, to let any file grow beyond the given size, as
// a full disk refuses to store more: a write past the limit fails (EFBIG, the signal that would
// end the process is ignored). Reading and smaller files are not affected. The previous limit
// comes back with the destructor. Available on Unix-like systems only; elsewhere isActive() is
// false and reason() tells why.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return m_active; }
    const QString& reason() const { return m_reason; }

private:
    bool m_active = false;
    QString m_reason;
    unsigned long long m_previousSoft = 0;
    unsigned long long m_previousHard = 0;
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace fwup::test
