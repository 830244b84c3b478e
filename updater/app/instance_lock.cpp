#include "updater/app/instance_lock.h"

#include "updater/core/regular_file.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fwup {

namespace {

// How long a new lock file may stand empty: an instance that is taking the lock this moment
// writes its process into it well within this time.
constexpr int lockCreationGraceMs = 1000;

// True when the lock file names a process, as every lock file holds once its maker has written it.
bool lockNamesProcess(const QLockFile& lock)
{
    qint64 pid = 0;
    QString hostName;
    QString applicationName;
    return lock.getLockInfo(&pid, &hostName, &applicationName);
}

#ifdef Q_OS_WIN

// An instance keeps its lock file open, and Windows removes no file that is open without
// leave to delete it.
bool removeUnlessHeld(const QString& path)
{
    return QFile::remove(path);
}

#else

// An instance holds a lock on its lock file as long as it runs (Qt takes flock and fcntl locks);
// the file is removed while those locks are ours, so that nobody takes it meanwhile.
bool removeUnlessHeld(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct flock region{};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    const bool removed = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fcntl(descriptor, F_SETLK, &region) == 0
        && ::unlink(name.constData()) == 0;
    ::close(descriptor);
    return removed;
}

#endif

// Takes the lock over from a lock file that names no process (a crash or power cut between
// its creation and its first write leaves it empty) once no running instance holds it and it has
// stood so for longer than an instance takes to write it. A lock file that names a process is
// left to Qt's rules.
bool takeOverAbandonedLock(QLockFile& lock, const QString& path)
{
    if (lockNamesProcess(lock))
        return false;
    const QDateTime modified = QFileInfo(path).lastModified();
    const qint64 age = modified.isValid() ? modified.msecsTo(QDateTime::currentDateTime()) : lockCreationGraceMs;
    if (age < lockCreationGraceMs)
        QThread::msleep(ulong(lockCreationGraceMs - qBound<qint64>(0, age, lockCreationGraceMs)));
    // Qt's own stale-lock removal takes this lock too: one remover at a time.
    QLockFile removal(path + QStringLiteral(".rmlock"));
    if (!removal.tryLock(0) || lockNamesProcess(lock))
        return false;
    // Gone meanwhile: the instance that held it has ended.
    const bool abandoned = pathIsTaken(path);
    if ((abandoned && !removeUnlessHeld(path)) || !lock.tryLock(0))
        return false;
    if (abandoned)
        qWarning() << "The lock file" << path << "named no process and no instance held it: took it over";
    return true;
}

} // namespace

std::unique_ptr<QLockFile> lockDataDirectory(const QDir& dataDirectory, bool& otherInstanceRunning)
{
    const QString path = dataDirectory.absoluteFilePath(QStringLiteral("instance.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    otherInstanceRunning = false;
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError && takeOverAbandonedLock(*lock, path))
        return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        otherInstanceRunning = true;
        qWarning() << "Another instance of the application is running on" << dataDirectory.absolutePath();
    } else {
        qWarning() << "Could not lock the data folder" << dataDirectory.absolutePath();
    }
    return nullptr;
}

} // namespace fwup
