#include "updater/core/regular_file.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

#ifndef Q_OS_WIN
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fwup {

bool pathIsTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isRegularFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

namespace {

const char* const notRegularFile = "Not a regular file";

#ifdef Q_OS_WIN
// Symbolic links, junctions and the other reparse points of Windows, whether Qt calls them links or not.
bool isReparsePoint(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(native.utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
#endif

bool isLink(const QFileInfo& info)
{
#ifdef Q_OS_WIN
    if (isReparsePoint(info.filePath()))
        return true;
#endif
    return info.isSymLink();
}

// A link, FIFO, device or empty folder at the path is removed, so that a new file can take its place.
bool clearPathOfNonRegularFile(const QString& path)
{
    const QFileInfo info(path);
    if (!isLink(info) && (!info.exists() || info.isFile()))
        return true;
    return QFile::remove(path) || QDir().rmdir(path);
}

// Qt's resources are files of the executable, not of the file system.
bool isResourcePath(const QString& path)
{
    return path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("qrc:"));
}

} // namespace

#ifndef Q_OS_WIN

namespace {

// The identity of a regular file opened without blocking, or false for anything else.
bool regularFileIdentity(int descriptor, dev_t& device, ino_t& inode)
{
    struct stat status{};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    device = status.st_dev;
    inode = status.st_ino;
    return regular;
}

// Opens the QFile by name and checks that it is the file seen before, so that nothing swapped in
// between is used.
bool openSameFile(QFile& file, QIODevice::OpenMode mode, dev_t device, ino_t inode)
{
    if (!file.open(mode))
        return false;
    struct stat status{};
    if (::fstat(file.handle(), &status) != 0 || status.st_dev != device || status.st_ino != inode) {
        file.close();
        return false;
    }
    return true;
}

} // namespace

bool openRegularFileForReading(QFile& file, QIODevice::OpenMode extraMode)
{
    if (isResourcePath(file.fileName()))
        return isRegularFile(file.fileName()) && file.open(QIODevice::ReadOnly | extraMode);
    const QByteArray name = QFile::encodeName(file.fileName());
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    dev_t device = 0;
    ino_t inode = 0;
    if (descriptor < 0 || !regularFileIdentity(descriptor, device, inode))
        return false;
    return openSameFile(file, QIODevice::ReadOnly | extraMode, device, inode);
}

bool openNewRegularFileForWriting(QFile& file, QIODevice::OpenMode extraMode)
{
    const QString path = file.fileName();
    if (!clearPathOfNonRegularFile(path))
        return false;
    const QByteArray name = QFile::encodeName(path);
    // Something put at the path meanwhile is refused, neither followed nor waited on.
    const int descriptor =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    dev_t device = 0;
    ino_t inode = 0;
    if (descriptor < 0 || !regularFileIdentity(descriptor, device, inode))
        return false;
    // Opened without truncation and emptied only once it is known to be the file just made, so
    // that a link swapped in meanwhile is not cut short.
    if (!openSameFile(file, QIODevice::WriteOnly | extraMode, device, inode))
        return false;
    return file.resize(0);
}

RegularFileOpening openRegularFileForWriting(QFile& file)
{
    RegularFileOpening opening;
    const QByteArray name = QFile::encodeName(file.fileName());
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // O_EXCL makes a new file, and refuses anything at the path, a dangling link included.
    int descriptor = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0644);
    opening.created = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST) {
        struct stat status{};
        // What is no regular file is refused before it is opened, so that no device is touched.
        if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            opening.failure = QString::fromLatin1(notRegularFile);
            return opening;
        }
        descriptor = ::open(name.constData(), flags);
    }
    if (descriptor < 0) {
        // ELOOP: a link put there since the check.
        opening.failure =
            errno == ELOOP ? QString::fromLatin1(notRegularFile) : QString::fromLocal8Bit(std::strerror(errno));
        return opening;
    }
    dev_t device = 0;
    ino_t inode = 0;
    // Opened by name once more, for appending so that nothing is cut before the file is known to
    // be the one checked; something swapped in meanwhile is refused.
    if (!regularFileIdentity(descriptor, device, inode)
        || !openSameFile(file, QIODevice::WriteOnly | QIODevice::Append, device, inode) || !file.resize(0)) {
        file.close();
        opening.failure = QString::fromLatin1(notRegularFile);
        return opening;
    }
    opening.opened = true;
    return opening;
}

bool pathNamesOpenFile(const QFile& file)
{
    struct stat opened{};
    struct stat named{};
    return file.isOpen() && ::fstat(file.handle(), &opened) == 0
           && ::lstat(QFile::encodeName(file.fileName()).constData(), &named) == 0 && S_ISREG(named.st_mode)
           && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

#else

namespace {

// Opens the QFile and keeps it open only when it is a file on a disk: a pipe, a console or
// another device that a name of the device namespace ("\\.\...") reaches is closed again.
bool openDiskFile(QFile& file, QIODevice::OpenMode mode)
{
    if (!file.open(mode))
        return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK)
        return true;
    file.close();
    return false;
}

} // namespace

RegularFileOpening openRegularFileForWriting(QFile& file)
{
    RegularFileOpening opening;
    const QFileInfo info(file.fileName());
    if (isLink(info) || (info.exists() && !info.isFile())) {
        opening.failure = QString::fromLatin1(notRegularFile);
        return opening;
    }
    opening.created = !info.exists();
    opening.opened = openDiskFile(file, QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opening.opened)
        opening.failure = file.error() == QFileDevice::NoError ? QString::fromLatin1(notRegularFile) : file.errorString();
    return opening;
}

bool pathNamesOpenFile(const QFile& file)
{
    const QFileInfo info(file.fileName());
    return file.isOpen() && info.isFile() && !isLink(info);
}

bool openRegularFileForReading(QFile& file, QIODevice::OpenMode extraMode)
{
    if (!isRegularFile(file.fileName()))
        return false;
    if (isResourcePath(file.fileName()))
        return file.open(QIODevice::ReadOnly | extraMode);
    return openDiskFile(file, QIODevice::ReadOnly | extraMode);
}

bool openNewRegularFileForWriting(QFile& file, QIODevice::OpenMode extraMode)
{
    const QString path = file.fileName();
    // A link that could not be removed is never written through.
    if (!clearPathOfNonRegularFile(path) || isReparsePoint(path))
        return false;
    return openDiskFile(file, QIODevice::WriteOnly | QIODevice::Truncate | extraMode);
}

#endif

#ifndef Q_OS_WIN

bool isPlainRegularFile(const QString& path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace {

// Renames the entry itself: a link is moved, not followed, and a dangling one moves too.
bool renameEntry(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// What the save file holds reaches the disk before it replaces the old file.
bool syncToDisk(QSaveFile& file, QString& reason)
{
    if (::fsync(file.handle()) == 0)
        return true;
    reason = qt_error_string(errno);
    return false;
}

} // namespace

void syncFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        const int error = errno;
        qWarning() << "Failed to sync the folder" << folder << "-" << qt_error_string(error);
    }
    if (descriptor >= 0)
        ::close(descriptor);
}

#else

namespace {

const wchar_t* nativePath(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

} // namespace

bool isPlainRegularFile(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const DWORD attributes = ::GetFileAttributesW(nativePath(native));
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & notPlain) == 0;
}

namespace {

// MoveFileEx moves a reparse point itself, not what it points to.
bool renameEntry(const QString& from, const QString& to)
{
    const QString nativeFrom = QDir::toNativeSeparators(from);
    const QString nativeTo = QDir::toNativeSeparators(to);
    return ::MoveFileExW(nativePath(nativeFrom), nativePath(nativeTo), 0) != 0;
}

// QSaveFile::commit flushes the file's buffers too, but does not look at the result.
bool syncToDisk(QSaveFile& file, QString& reason)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle))
        return true;
    reason = qt_error_string(int(::GetLastError()));
    return false;
}

} // namespace

void syncFolderOf(const QString&) {}

#endif

QString moveDamagedFileAside(const QString& path)
{
    QString asidePath = path + QStringLiteral(".damaged");
    for (int n = 1; pathIsTaken(asidePath); ++n)
        asidePath = path + QStringLiteral(".damaged-%1").arg(n);
    if (!renameEntry(path, asidePath))
        return QString();
    return asidePath;
}

bool setAsideNonRegularFile(const QString& path)
{
    if (!pathIsTaken(path) || isPlainRegularFile(path))
        return true;
    const QString asidePath = moveDamagedFileAside(path);
    if (asidePath.isEmpty()) {
        qWarning() << "Not a regular file, and it could not be set aside:" << path;
        return false;
    }
    qWarning() << "Not a regular file:" << path << "- set it aside as" << asidePath;
    return true;
}

bool openKeptFileForWriting(QSaveFile& file)
{
    const QString path = file.fileName();
    if (!setAsideNonRegularFile(path))
        return false;
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Failed to open" << path << "for saving -" << file.errorString();
        return false;
    }
    // QSaveFile writes to the target of a link found at the path when it opens.
    if (pathIsTaken(path) && !isPlainRegularFile(path)) {
        file.cancelWriting();
        qWarning() << "Not saving" << path << "- something other than a regular file took its place";
        return false;
    }
    return true;
}

bool writeKeptFile(QSaveFile& file, const QByteArray& data)
{
    // A block larger than the file's buffer goes straight to the disk, and a disk that takes only
    // part of it gives a short count with no error set.
    errno = 0;
    if (file.write(data) == data.size())
        return true;
    const QString reason = errno != 0 ? qt_error_string(errno) : file.errorString();
    file.cancelWriting();
    qWarning() << "Failed to save" << file.fileName() << "-" << reason << "- the previous file is kept";
    return false;
}

bool flushKeptFile(QSaveFile& file, QString& reason)
{
    // Qt's own text of a failed flush is often "Unknown error"; the system's reason is in errno.
    errno = 0;
    if (file.error() != QFileDevice::NoError || !file.flush()) {
        reason = errno != 0 ? qt_error_string(errno) : file.errorString();
        return false;
    }
    return syncToDisk(file, reason);
}

bool commitKeptFile(QSaveFile& file)
{
    const QString path = file.fileName();
    QString reason;
    if (!flushKeptFile(file, reason)) {
        file.cancelWriting();
        qWarning() << "Failed to save" << path << "-" << reason << "- the previous file is kept";
        return false;
    }
    if (!file.commit()) {
        qWarning() << "Failed to save" << path << "-" << file.errorString() << "- the previous file is kept";
        return false;
    }
    syncFolderOf(path);
    return true;
}

bool replaceKeptFile(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    return openKeptFileForWriting(file) && writeKeptFile(file, data) && commitKeptFile(file);
}

} // namespace fwup
