#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace fwup::test {

// Counts, per file name, how often files of one folder were written: created, put in place by a
// rename (as QSaveFile and QSettings replace a file), or changed and closed. Reads, and opening
// for writing without a change, do not count. Linux only (inotify); elsewhere isSupported() is false and nothing is counted.
class FileWrites
{
public:
    explicit FileWrites(const QString& folder);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    static bool isSupported();

    // Writes of the file of that name in the folder since the watch began.
    int of(const QString& fileName);
    // Every written name, each once, in no particular order.
    QStringList names();
    int total();

private:
    void note(const QString& name, quint32 mask);
    void collect();

    int m_descriptor = -1;
    QHash<QString, int> m_counts;
    QSet<QString> m_created;
    QSet<QString> m_changed;
};

} // namespace fwup::test
