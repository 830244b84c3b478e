#include "updater/app/application_environment.h"

#include "updater/app/ini_settings_format.h"
#include "updater/app/message_handler.h"
#include "updater/core/regular_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fwup {

namespace {

const char* const defaultUpdateServer = "https://updates.brevant.invalid/";
constexpr int logFileCount = 5;

QString applicationDataLocation()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    return locations.isEmpty() ? QString() : locations.first();
}

// The previous run's log is copied only when it is a plain file of our own data directory.
bool isLogFileOf(const QDir& dataDirectory, const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return false;
    return info.canonicalPath() == dataDirectory.canonicalPath();
}

void keepLogOfUncleanRun(QSettings& settings, const QDir& dataDirectory)
{
    if (settings.value(QStringLiteral("clean_shutdown"), true).toBool())
        return;
    const QString previousLog = settings.value(QStringLiteral("last_log_file_path"), QString()).toString();
    if (!isLogFileOf(dataDirectory, previousLog))
        return;
    // Never overwrites: the copy keeps the log of the first unclean run.
    QFile::copy(previousLog, dataDirectory.absoluteFilePath(QStringLiteral("last_crash.log")));
}

void openLogOutputs(const QString& logFilePath)
{
    QFile& out = stdoutFile();
    if (out.isOpen())
        out.close();
    out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);

    QFile& log = logFile();
    if (log.isOpen())
        log.close();
    log.setFileName(logFilePath);
    // A link, FIFO or device left at the path is replaced: never written through, never waited on.
    openNewRegularFileForWriting(log, QIODevice::Text);
}

// Chooses this run's log file and marks the run as started, in one write of the settings file,
// which is on disk before anything else can go wrong, or a crash during start-up goes unnoticed.
// Gives the log file's path.
QString startRun(QSettings& settings, const QDir& dataDirectory)
{
    const int logNumber = nextLogFileNumber(settings.value(QStringLiteral("log_file_number"), logFileCount));
    settings.setValue(QStringLiteral("log_file_number"), logNumber);
    const QString logFilePath = QStringLiteral("%1/log_%2").arg(dataDirectory.absolutePath()).arg(logNumber);
    settings.setValue(QStringLiteral("last_log_file_path"), logFilePath);
    settings.setValue(QStringLiteral("clean_shutdown"), false);
    if (!saveSettings(settings))
        qWarning() << "The start of this run is not recorded: a crash would go unnoticed at the next start";
    return logFilePath;
}

// The messages of the start-up steps before the log is open, kept until the log can take them:
// without a console, a Windows program shows them nowhere.
class EarlyMessages
{
public:
    EarlyMessages() : m_previous(qInstallMessageHandler(keep)) {}
    ~EarlyMessages() { deliver(); }
    EarlyMessages(const EarlyMessages&) = delete;
    EarlyMessages& operator=(const EarlyMessages&) = delete;

    // Gives the output back to the handler that had it before.
    void stopKeeping()
    {
        qInstallMessageHandler(m_previous);
        m_keeping = false;
    }

    // Hands the kept messages to the handler installed now.
    void deliver()
    {
        if (m_keeping)
            stopKeeping();
        std::vector<std::pair<QtMsgType, QString>> messages;
        {
            QMutexLocker locker(&mutex());
            messages.swap(kept());
        }
        for (const auto& [type, text] : messages)
            qt_message_output(type, QMessageLogContext(), text);
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<std::pair<QtMsgType, QString>>& kept()
    {
        static std::vector<std::pair<QtMsgType, QString>> messages;
        return messages;
    }
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // A fatal message ends the process as soon as this returns.
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return;
        }
        QMutexLocker locker(&mutex());
        kept().emplace_back(type, text);
    }

    QtMessageHandler m_previous;
    bool m_keeping = true;
};

const QString lockFileName = QStringLiteral("instance.lock");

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

// One running instance per data directory. A lock left by an instance that crashed names a
// process that is gone and is taken over, as is one left empty; a live instance's lock never
// goes stale with age.
std::unique_ptr<QLockFile> lockDataDirectory(const QDir& dataDirectory, bool& otherInstanceRunning)
{
    const QString path = dataDirectory.absoluteFilePath(lockFileName);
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

// The settings file of user scope in the INI format, as every default settings object opens it.
QString settingsFilePath()
{
    return QStringLiteral("%1/%2/%3.ini")
        .arg(settingsFolderFor(applicationDataLocation()), QCoreApplication::organizationName(),
             QCoreApplication::applicationName());
}

// True when the settings file can be read but not parsed by the application's own reader.
bool settingsFileIsUnparsable(const QString& path)
{
    QFile file(path);
    if (!openRegularFileForReading(file))
        return false;
    QSettings::SettingsMap settings;
    return !decodeIniSettings(file.readAll(), settings);
}

// A settings file that is no regular file (a link, a FIFO, a folder) or that cannot be parsed is
// kept aside as a damaged file before anything is read from it, so that the values it holds are
// not replaced by the defaults and a link's target is never written.
void keepDamagedSettingsAside(const QString& path)
{
    if (!pathIsTaken(path) || (isPlainRegularFile(path) && !settingsFileIsUnparsable(path)))
        return;
    const QString asidePath = moveDamagedFileAside(path);
    if (asidePath.isEmpty())
        qWarning() << "Failed to keep the damaged settings file aside:" << path;
    else
        qWarning() << "Settings file could not be read, kept it aside as" << asidePath;
}

} // namespace

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Brevant Update Utility"));
    QGuiApplication::setApplicationDisplayName(
        QCoreApplication::translate("Application Name", "Brevant Update Utility"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3").arg(3).arg(5).arg(1));
}

QString settingsFolderFor(const QString& dataLocation)
{
    const QString ending = QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
        + QCoreApplication::applicationName();
    if (dataLocation.endsWith(ending, Qt::CaseSensitive))
        return dataLocation.left(dataLocation.size() - ending.size());
    return dataLocation;
}

int nextLogFileNumber(const QVariant& storedNumber)
{
    const int stored = storedNumber.toInt();
    if (stored < 0 || stored >= logFileCount - 1)
        return 0;
    return stored + 1;
}

bool saveSettings(QSettings& settings)
{
    // A settings object keeps the first error it met: only a change tells of this save.
    const bool savedBefore = settings.status() == QSettings::NoError;
    settings.sync();
    syncFolderOf(settings.fileName());
    const bool saved = settings.status() == QSettings::NoError;
    if (savedBefore && !saved)
        qWarning() << "Failed to save the settings file" << settings.fileName();
    return saved;
}

ApplicationEnvironment::ApplicationEnvironment()
{
    EarlyMessages earlyMessages;

    // Qt's INI format, written by the application's own writer, which commits a save only when it
    // is on the disk whole.
    const QString settingsFolder = settingsFolderFor(applicationDataLocation());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
    QSettings::setPath(keptIniFormat(), QSettings::UserScope, settingsFolder);
    QSettings::setDefaultFormat(keptIniFormat());

    m_dataDirectory = QDir(applicationDataLocation());
    if (!m_dataDirectory.exists())
        m_dataDirectory.mkpath(m_dataDirectory.absolutePath());

    m_instanceLock = lockDataDirectory(m_dataDirectory, m_otherInstanceRunning);
    if (m_otherInstanceRunning)
        return;

    keepDamagedSettingsAside(settingsFilePath());
    m_settings = std::make_unique<QSettings>();
    keepLogOfUncleanRun(*m_settings, m_dataDirectory);
    m_logFilePath = startRun(*m_settings, m_dataDirectory);

    openLogOutputs(m_logFilePath);
    earlyMessages.stopKeeping();
    qDebug() << "Logging to:" << m_logFilePath;
    qInstallMessageHandler(messageHandler);
    earlyMessages.deliver();

    m_updateServerUrl = QUrl(m_settings->value(QStringLiteral("update_server"),
                                               QString::fromLatin1(defaultUpdateServer)).toString(),
                             QUrl::TolerantMode);
}

ApplicationEnvironment::~ApplicationEnvironment()
{
    if (m_settings)
        saveSettings(*m_settings);
}

void ApplicationEnvironment::markCleanShutdown()
{
    m_settings->setValue(QStringLiteral("clean_shutdown"), true);
}

} // namespace fwup
