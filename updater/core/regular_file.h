#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

namespace fwup {

// The files the application keeps or is given are opened only when they are regular files, so
// that a FIFO, a device or a folder at such a path can neither block an open() nor be read as
// data.

// True when something, a dangling symbolic link included, stands at the path.
bool pathIsTaken(const QString& path);

// True when the path names a regular file (or a link to one).
bool isRegularFile(const QString& path);

// Opens the file named by file.fileName() for reading (plus the extra mode flags) when it is a
// regular file; anything else is refused without waiting on it.
bool openRegularFileForReading(QFile& file, QIODevice::OpenMode extraMode = QIODevice::NotOpen);

// Opens the file named by file.fileName() for writing as a new, empty regular file: whatever else
// stands at the path (a symbolic link, a FIFO, a device, an empty folder) is removed first, and a
// link is never followed.
bool openNewRegularFileForWriting(QFile& file, QIODevice::OpenMode extraMode = QIODevice::NotOpen);

// What openRegularFileForWriting did.
struct RegularFileOpening
{
    bool opened = false;
    // True when no file stood at the path before: the caller made it.
    bool created = false;
    // Why the file was not opened.
    QString failure;
};

// Opens the file named by file.fileName() for writing, emptied, when nothing or a regular file
// stands at the path. A symbolic link (whatever it points to), a FIFO, a device or a folder is
// refused and left as it is: a link is never followed.
RegularFileOpening openRegularFileForWriting(QFile& file);

// True while the path still names the file open in `file`: it has not been removed, nor replaced
// by a link or another file, since it was opened.
bool pathNamesOpenFile(const QFile& file);

// Renames a damaged kept file aside as "<path>.damaged", or "<path>.damaged-1", "-2", ... when
// that name is taken. The new path, or an empty string when the rename failed.
QString moveDamagedFileAside(const QString& path);

// True when the path names a regular file itself: not a link (on Windows: no reparse point),
// not a folder, FIFO or device.
bool isPlainRegularFile(const QString& path);

// Files the application keeps between runs (catalogue index and copies, detector record file,
// settings) are only ever replaced by a complete new file, and never written through a link.

// Renames whatever stands at a kept path and is not a plain regular file (a link, a FIFO, a
// device, a folder) aside as a damaged file, with a warning; the file a link points to is left
// alone. True when the path is free or holds a plain regular file afterwards.
bool setAsideNonRegularFile(const QString& path);

// Opens the save file for a new version of the kept file at its path: anything but a plain
// regular file there is set aside first, and a link that appears meanwhile is refused. Logs a
// warning with the path and the reason on failure.
bool openKeptFileForWriting(QSaveFile& file);

// Writes the data into the save file, all of it: a write the disk takes only in part (a full
// disk) drops the new file, keeps the old one and logs a warning with the path and the system's
// reason. Every write into a kept file goes through here.
bool writeKeptFile(QSaveFile& file, const QByteArray& data);

// Flushes what was written to the save file and syncs it to the disk; false with the system's
// reason when either fails (a full disk).
bool flushKeptFile(QSaveFile& file, QString& reason);

// Flushes and syncs what was written and only then replaces the old file with it, then syncs the
// folder so that the replacement itself survives a power cut. On any failure before the
// replacement the new file is dropped, the old one stays as it was, and a warning names the path
// and the system's reason.
bool commitKeptFile(QSaveFile& file);

// Syncs the folder that holds the path, so that a rename into it reaches the disk (Unix; a
// no-op on Windows, whose file systems journal the rename). A failure is a warning.
void syncFolderOf(const QString& path);

// The data as the new content of the kept file at the path (both steps above).
bool replaceKeptFile(const QString& path, const QByteArray& data);

} // namespace fwup
