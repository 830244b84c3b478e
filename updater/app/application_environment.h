#pragma once

#include <QDir>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace fwup {

// Name, organisation, version and translated display name of the application.
void setApplicationIdentity();

// The folder that holds the settings file: the data location less its trailing
// "/<organisation>/<application>".
QString settingsFolderFor(const QString& dataLocation);

// The number of this run's log file from the stored "log_file_number": one more, cycling 0..4.
// A stored value outside 0..4 counts as no log yet.
int nextLogFileNumber(const QVariant& storedNumber);

// Writes the settings' pending changes to their file now and syncs the folder that holds it, so
// that the new file is in place after a power cut. False when this or an earlier save of the
// settings object failed; a warning tells of the first.
bool saveSettings(QSettings& settings);

// The start-up steps that give the run its settings, data directory and log file, in the
// order the application takes them, and the end-of-run marker.
class ApplicationEnvironment
{
public:
    // Settings location, data directory, the instance lock, crash copy, log rotation, log
    // outputs, message handler, "clean_shutdown" = false (on disk before this returns),
    // update-service URL. When another instance holds the data directory, it stops after the
    // lock: none of the other instance's files is touched.
    ApplicationEnvironment();
    // Saves the settings, the end-of-run marker among them.
    ~ApplicationEnvironment();
    ApplicationEnvironment(const ApplicationEnvironment&) = delete;
    ApplicationEnvironment& operator=(const ApplicationEnvironment&) = delete;

    // Another running instance holds the lock of the data directory.
    bool otherInstanceRunning() const { return m_otherInstanceRunning; }

    const QDir& dataDirectory() const { return m_dataDirectory; }
    QSettings& settings() { return *m_settings; }
    const QUrl& updateServerUrl() const { return m_updateServerUrl; }
    const QString& logFilePath() const { return m_logFilePath; }

    // Called once the event loop has returned.
    void markCleanShutdown();

private:
    // Released last, once everything of the run has written its files.
    std::unique_ptr<QLockFile> m_instanceLock;
    bool m_otherInstanceRunning = false;
    QDir m_dataDirectory;
    QString m_logFilePath;
    std::unique_ptr<QSettings> m_settings;
    QUrl m_updateServerUrl;
};

} // namespace fwup
