#include "updater/app/application_environment.h"

#include "updater/app/early_messages.h"
#include "updater/app/ini_settings_format.h"
#include "updater/app/instance_lock.h"
#include "updater/app/message_handler.h"
#include "updater/core/regular_file.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>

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
