// Takes the data folder's lock file as a run of the application does, for the tests of the
// lock at start-up:
//   lock_holder crash PATH          takes the lock and ends without giving it back, as a run
//                                   that crashed
//   lock_holder hold PATH           takes the lock and holds it until its input ends
//   lock_holder hold-empty PATH     makes the lock file and holds it, open and locked, with
//                                   nothing written, as a run in the moment it takes the lock;
//                                   until its input ends
//   lock_holder fill-later PATH MS  makes the lock file empty, and only after MS milliseconds
//                                   locks it and writes its process into it, as a run that is
//                                   slow to take the lock; holds it until its input ends
// It writes "ready" on its output once the file is made, and "filled" once it is written.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

void say(const char* word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

void waitForTheEndOfInput()
{
    while (std::getchar() != EOF) {
    }
}

// The lock file's contents as Qt writes them: process id, program name, host name.
QByteArray lockContents()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n';
}

#ifdef Q_OS_WIN

using LockFileHandle = HANDLE;

// Made as Qt makes it: open for writing, others may only read, and so nobody may delete it.
bool makeLockFile(const QString& path, bool /*lockNow*/, LockFileHandle& file)
{
    file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
}

bool lockAndFill(LockFileHandle file)
{
    const QByteArray contents = lockContents();
    DWORD written = 0;
    return ::WriteFile(file, contents.constData(), DWORD(contents.size()), &written, nullptr)
        && written == DWORD(contents.size());
}

void closeLockFile(LockFileHandle file)
{
    ::CloseHandle(file);
}

#else

using LockFileHandle = int;

bool lockRegion(LockFileHandle file)
{
    struct flock region{};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    return ::flock(file, LOCK_EX | LOCK_NB) == 0 && ::fcntl(file, F_SETLK, &region) == 0;
}

// Made as Qt makes it; Qt locks it right after it is made.
bool makeLockFile(const QString& path, bool lockNow, LockFileHandle& file)
{
    file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return file >= 0 && (!lockNow || lockRegion(file));
}

bool lockAndFill(LockFileHandle file)
{
    const QByteArray contents = lockContents();
    return lockRegion(file) && ::write(file, contents.constData(), size_t(contents.size())) == contents.size();
}

void closeLockFile(LockFileHandle file)
{
    ::close(file);
}

#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 2;
    const QString mode = arguments.at(1);
    const QString path = arguments.at(2);

    if (mode == QLatin1String("crash") || mode == QLatin1String("hold")) {
        QLockFile lock(path);
        if (!lock.tryLock(0))
            return 1;
        say("ready");
        if (mode == QLatin1String("crash"))
            std::_Exit(0); // no destructor gives the lock back
        waitForTheEndOfInput();
        return 0;
    }

    LockFileHandle file{};
    const bool fillLater = mode == QLatin1String("fill-later");
    if ((!fillLater && mode != QLatin1String("hold-empty")) || !makeLockFile(path, !fillLater, file))
        return 1;
    say("ready");
    if (fillLater) {
        QThread::msleep(ulong(arguments.value(3).toInt()));
        if (!lockAndFill(file))
            return 1;
        say("filled");
    }
    waitForTheEndOfInput();
    closeLockFile(file);
    QFile::remove(path);
    return 0;
}
