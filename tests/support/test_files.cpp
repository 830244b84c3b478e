/*
 * File helpers for tests that report failure through their result: one writes a whole file, the
 * other makes a symbolic link and, on Windows, checks that it really exists.
 */
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace fwup::test {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // QFile buffers, so write() can accept every byte and the disk still refuse them at the flush
    // in close(). The error is therefore read after closing.
    return written && file.error() == QFileDevice::NoError;
}

bool makeSymbolicLink(const QString& target, const QString& path, bool toFolder)
{
#ifdef Q_OS_WIN
    const QString link = QDir::toNativeSeparators(path);
    const QString to = QDir::toNativeSeparators(target);
    const auto wide = [](const QString& text) { return reinterpret_cast<const wchar_t*>(text.utf16()); };
    const DWORD kind = toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const DWORD allowUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // A Windows that does not know the unprivileged flag rejects the call, hence the second
    // attempt without it.
    if (!CreateSymbolicLinkW(wide(link), wide(to), kind | allowUnprivileged)
        && !CreateSymbolicLinkW(wide(link), wide(to), kind))
        return false;
    // Wine's CreateSymbolicLinkW reports success and makes nothing.
    const DWORD attributes = GetFileAttributesW(wide(link));
    // The attributes are those of the link itself, not of its target, so a link to a missing
    // target still passes.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    Q_UNUSED(toFolder)
    return QFile::link(target, path);
#endif
}

} // namespace fwup::test
