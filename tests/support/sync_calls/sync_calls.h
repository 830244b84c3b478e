#pragma once

#include <QString>
#include <QStringList>

namespace fwup::test {

// Notes, while it lives, the calls of this process that put files on the disk for good: each
// sync of a file or folder ("sync <path>"), each rename ("rename <from> -> <to>") and each link
// ("link <from> -> <to>"), in the order made, with absolute paths; linkat's folder arguments are
// not looked at (Qt passes the working folder). Linux only (paths of open files come from /proc); elsewhere
// isSupported() is false and nothing is noted. Not nestable.
class SyncCalls
{
public:
    SyncCalls();
    ~SyncCalls();
    SyncCalls(const SyncCalls&) = delete;
    SyncCalls& operator=(const SyncCalls&) = delete;

    static bool isSupported();

    QStringList calls() const;

    // What the calls show wrong about how the file at the path was last put in place, or an
    // empty text when it was done so that a power cut leaves the old file or the new one whole:
    // the new file synced before it was renamed or linked into place, the folder synced after.
    QString faultOfPlacing(const QString& path) const;
};

} // namespace fwup::test
