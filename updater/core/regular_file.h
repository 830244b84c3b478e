#pragma once

#include <QFile>
#include <QIODevice>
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

} // namespace fwup
