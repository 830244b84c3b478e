#include "tests/support/sync_calls/sync_calls.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fwup::test {

namespace {

QMutex& mutex()
{
    static QMutex m;
    return m;
}

// The calls noted, or null while no recorder lives.
QStringList*& noted()
{
    static QStringList* calls = nullptr;
    return calls;
}

[[maybe_unused]] void note(const QString& call)
{
    QMutexLocker locker(&mutex());
    if (noted())
        noted()->append(call);
}

} // namespace

SyncCalls::SyncCalls()
{
    QMutexLocker locker(&mutex());
    noted() = new QStringList;
}

SyncCalls::~SyncCalls()
{
    QMutexLocker locker(&mutex());
    delete noted();
    noted() = nullptr;
}

QStringList SyncCalls::calls() const
{
    QMutexLocker locker(&mutex());
    return noted() ? *noted() : QStringList();
}

QString SyncCalls::faultOfPlacing(const QString& path) const
{
    const QFileInfo file(path);
    const QString folder = QDir(file.absolutePath()).canonicalPath();
    const QString target = folder + QLatin1Char('/') + file.fileName();
    const QStringList made = calls();
    const QString all = QStringLiteral(":\n") + made.join(QLatin1Char('\n'));
    const QRegularExpression placing(QStringLiteral("^(rename|link) .* -> %1$").arg(QRegularExpression::escape(target)));
    const int placed = made.lastIndexOf(placing);
    if (placed < 0)
        return QStringLiteral("nothing was put in place at ") + target + all;
    // The new file may have no name while it is written (Linux's O_TMPFILE).
    const QRegularExpression fileSync(QStringLiteral("^sync %1/.+").arg(QRegularExpression::escape(folder)));
    const int synced = made.lastIndexOf(fileSync, placed);
    if (synced < 0 || made.at(synced) == QStringLiteral("sync ") + target)
        return QStringLiteral("the new file was not synced before it was put in place") + all;
    if (made.indexOf(QStringLiteral("sync ") + folder, placed) < 0)
        return QStringLiteral("the folder was not synced after the file was put in place") + all;
    return QString();
}

#ifdef Q_OS_LINUX

bool SyncCalls::isSupported()
{
    return true;
}

namespace {

QString pathOfDescriptor(int descriptor)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(descriptor)).symLinkTarget();
}

QString absolute(const char* path)
{
    return QDir::cleanPath(QFileInfo(QFile::decodeName(path)).absoluteFilePath());
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

} // namespace fwup::test

extern "C" int fsync(int descriptor)
{
    static const auto real = fwup::test::next<int (*)(int)>("fsync");
    fwup::test::note(QStringLiteral("sync ") + fwup::test::pathOfDescriptor(descriptor));
    return real(descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    static const auto real = fwup::test::next<int (*)(int)>("fdatasync");
    fwup::test::note(QStringLiteral("sync ") + fwup::test::pathOfDescriptor(descriptor));
    return real(descriptor);
}

extern "C" int rename(const char* from, const char* to)
{
    static const auto real = fwup::test::next<int (*)(const char*, const char*)>("rename");
    // Noted before it is made: the paths name the files as they are now.
    fwup::test::note(QStringLiteral("rename %1 -> %2").arg(fwup::test::absolute(from), fwup::test::absolute(to)));
    return real(from, to);
}

// Qt puts a new file made without a name (O_TMPFILE) in place with a link.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static const auto real = fwup::test::next<int (*)(int, const char*, int, const char*, int)>("linkat");
    fwup::test::note(QStringLiteral("link %1 -> %2").arg(fwup::test::absolute(from), fwup::test::absolute(to)));
    return real(fromFolder, from, toFolder, to, flags);
}

#else

bool SyncCalls::isSupported()
{
    return false;
}

} // namespace fwup::test

#endif
