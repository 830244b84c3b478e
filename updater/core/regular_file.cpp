#include "updater/core/regular_file.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

QString moveDamagedFileAside(const QString& path)
{
    QString asidePath = path + QStringLiteral(".damaged");
    for (int n = 1; pathIsTaken(asidePath); ++n)
        asidePath = path + QStringLiteral(".damaged-%1").arg(n);
    if (!QFile::rename(path, asidePath))
        return QString();
    return asidePath;
}

} // namespace fwup
