/*
 * Counts how often the files directly in one folder are written, from the events inotify queues
 * for it. Nothing is processed as it happens: each query first runs collect(), which drains the
 * queue and passes named events to note(), where the counts are kept. Off Linux the constructor
 * only records a reason, and the counts stay empty.
 */
#include "tests/support/file_writes.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace fwup::test {

#ifdef Q_OS_LINUX

FileWrites::FileWrites(const QString& folder)
{
    // Non-blocking, so that collect() ends on an empty queue instead of hanging.
    m_descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_descriptor < 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        m_reason = QStringLiteral("file writes are counted through inotify, and inotify_init1 failed: %1").arg(error);
        return;
    }
    if (inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        // Taken before close(), which may overwrite errno.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        m_reason = QStringLiteral("file writes are counted through inotify, which cannot watch %1: %2").arg(folder, error);
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

FileWrites::~FileWrites()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// A file put in place by a rename, or created under its name, counts once. A file that was
// already there counts when it is closed after a change: opening it for writing alone (as a check
// of whether it could be written) is no write.
void FileWrites::note(const QString& name, quint32 mask)
{
    if (mask & (IN_MOVED_TO | IN_CREATE)) {
        ++m_counts[name];
        m_created.insert(name);
        return;
    }
    if (mask & IN_MODIFY)
        m_changed.insert(name);
    if (mask & IN_CLOSE_WRITE) {
        // remove() stands first so that the change mark goes even for a created file. Create,
        // change, close gives 1; a later change and close gives 2.
        if (m_changed.remove(name) && !m_created.contains(name))
            ++m_counts[name];
        m_created.remove(name);
    }
}

void FileWrites::collect()
{
    if (m_descriptor < 0)
        return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events about the folder itself carry no name.
            if (event->len > 0)
                note(QFile::decodeName(event->name), event->mask);
            // Records vary in size: len covers the name with its padding.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

#else

FileWrites::FileWrites(const QString&)
    : m_reason(QStringLiteral("file writes are counted through inotify, which only Linux has"))
{
}

FileWrites::~FileWrites() = default;

void FileWrites::note(const QString&, quint32) {}

void FileWrites::collect() {}

#endif

int FileWrites::of(const QString& fileName)
{
    collect();
    // Gives 0 for a name without writes, and adds no entry that names() would list.
    return m_counts.value(fileName);
}

QStringList FileWrites::names()
{
    collect();
    return m_counts.keys();
}

int FileWrites::total()
{
    collect();
    int sum = 0;
    for (const int count : qAsConst(m_counts))
        sum += count;
    return sum;
}

} // namespace fwup::test
