/*
 * Lowers the soft RLIMIT_FSIZE of the process and ignores SIGXFSZ while the object lives, then
 * puts both back. Both are process-wide, so overlapping objects must be destroyed in reverse order
 * of creation.
 */
#include "tests/support/file_size_limit.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#endif

namespace fwup::test {

#ifdef Q_OS_UNIX

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    struct rlimit previous{};
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) {
        m_reason = QStringLiteral("getrlimit failed: %1").arg(qt_error_string(errno));
        return;
    }
    m_previousSoft = previous.rlim_cur;
    m_previousHard = previous.rlim_max;
    if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < rlim_t(bytes)) {
        m_reason = QStringLiteral("the hard file size limit is below %1 bytes").arg(bytes);
        return;
    }
    // The signal is ignored before the limit drops, or a write in between could end the process.
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = previous;
    // Only the soft limit is lowered, as an unprivileged process couldn't raise the hard one
    // again.
    limit.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        m_reason = QStringLiteral("setrlimit failed: %1").arg(qt_error_string(errno));
        std::signal(SIGXFSZ, m_previousHandler);
        return;
    }
    m_active = true;
}

FileSizeLimit::~FileSizeLimit()
{
    // After a constructor that gave up there is nothing to undo.
    if (!m_active)
        return;
    struct rlimit previous{};
    previous.rlim_cur = rlim_t(m_previousSoft);
    previous.rlim_max = rlim_t(m_previousHard);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, m_previousHandler);
}

#else

FileSizeLimit::FileSizeLimit(qint64)
    : m_reason(QStringLiteral("file size limits (RLIMIT_FSIZE) exist on Unix-like systems only"))
{
}

FileSizeLimit::~FileSizeLimit() = default;

#endif

} // namespace fwup::test
