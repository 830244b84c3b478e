#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace fwup::test {

// Counts, per file name, how often files of one folder were written: created, put in place by a
// rename (as QSaveFile and QSettings replace a file), or changed and closed. Reads, and opening
// for writing without a change, do not count. Linux only (inotify). Where the folder cannot be
// watched (another system, a missing folder, no inotify instance or watch left), isWatching() is
// false, reason() tells why, and nothing is counted: a test then skips with that reason.
class FileWrites
{
public:
    explicit FileWrites(const QString& folder);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    bool isWatching() const { return m_descriptor >= 0; }
    const QString& reason() const { return m_reason; }

    // Writes of the file of that name in the folder since the watch began.
    int of(const QString& fileName);
    // Every written name, each once, in no particular order.
    QStringList names();
    int total();

private:
    void note(const QString& name, quint32 mask);
    void collect();

    int m_descriptor = -1;
    QString m_reason;
    QHash<QString, int> m_counts;
    QSet<QString> m_created;
    QSet<QString> m_changed;
};

} // namespace fwup::test
