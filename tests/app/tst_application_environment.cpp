#include "tests/support/file_size_limit.h"
#include "tests/support/file_writes.h"
#include "tests/support/platform_skips.h"
#include "tests/support/temporary_home.h"
#include "tests/support/test_files.h"
#include "updater/app/application_environment.h"
#include "updater/app/message_handler.h"

#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestApplicationEnvironment : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<fwup::test::TemporaryHome> m_home;

    // One start of the application up to its event loop; a clean run also ends it cleanly.
    QString run(bool clean, const QString& message = QString())
    {
        QString logPath;
        {
            fwup::ApplicationEnvironment environment;
            logPath = environment.logFilePath();
            if (!message.isEmpty())
                qInfo().noquote() << message;
            if (clean)
                environment.markCleanShutdown();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        return QFileInfo(logPath).fileName();
    }

    QString crashCopyPath() const { return m_home->applicationDataPath() + QStringLiteral("/last_crash.log"); }

private slots:
    void initTestCase() { fwup::setApplicationIdentity(); }

    void init()
    {
        m_home = std::make_unique<fwup::test::TemporaryHome>();
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        // The run's log file stays open after it; Windows removes no open file with the home.
        fwup::logFile().close();
        m_home.reset();
    }

    void identity()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Brevant Update Utility"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Brevant"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("3.5.1"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Brevant Update Utility"));
    }

    void settingsFolder_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("folder");
        QTest::newRow("usual") << "/home/u/.local/share/Brevant/Brevant Update Utility" << "/home/u/.local/share";
        QTest::newRow("other case kept") << "/d/brevant/Brevant Update Utility" << "/d/brevant/Brevant Update Utility";
        QTest::newRow("no ending") << "/d/data" << "/d/data";
    }

    void settingsFolder()
    {
        QFETCH(QString, location);
        QFETCH(QString, folder);
        QCOMPARE(fwup::settingsFolderFor(location), folder);
    }

    void firstRun()
    {
        const QString settingsPath = m_home->settingsFilePath();
        QVERIFY(!QFile::exists(settingsPath));
        {
            fwup::ApplicationEnvironment environment;
            QCOMPARE(environment.dataDirectory().absolutePath(), m_home->applicationDataPath());
            QVERIFY(environment.dataDirectory().exists());
            QCOMPARE(environment.logFilePath(), m_home->applicationDataPath() + QStringLiteral("/log_0"));
            QCOMPARE(environment.updateServerUrl(), QUrl(QStringLiteral("https://updates.brevant.invalid/")));

            // While the application runs the marker is already on disk, beside the data folder.
            const QByteArray written = readFile(settingsPath);
            QVERIFY2(written.contains("clean_shutdown=false"), written.constData());
            QVERIFY(written.contains("log_file_number=0"));
            QVERIFY(written.contains("last_log_file_path=" + QFile::encodeName(environment.logFilePath())));
            QVERIFY(QFile::exists(environment.logFilePath()));
            environment.markCleanShutdown();
        }
        qInstallMessageHandler(nullptr);
        QVERIFY(readFile(settingsPath).contains("clean_shutdown=true"));
        QVERIFY(!QFile::exists(crashCopyPath()));
    }

    // The log rotation and the run marker reach the settings file in one write; the end of a clean
    // run is one more.
    void settingsAreWrittenOncePerStart_data()
    {
        QTest::addColumn<int>("earlierRuns");
        QTest::addColumn<bool>("earlierRunClean");
        QTest::newRow("first run") << 0 << true;
        QTest::newRow("after a clean run") << 1 << true;
        QTest::newRow("after an unclean run") << 1 << false;
    }

    void settingsAreWrittenOncePerStart()
    {
        QFETCH(int, earlierRuns);
        QFETCH(bool, earlierRunClean);
        for (int i = 0; i < earlierRuns; ++i)
            run(earlierRunClean);
        const QFileInfo settingsFile(m_home->settingsFilePath());
        QVERIFY(QDir().mkpath(settingsFile.absolutePath()));
        fwup::test::FileWrites writes(settingsFile.absolutePath());
        if (!writes.isWatching())
            QSKIP(qPrintable(writes.reason()));
        {
            fwup::ApplicationEnvironment environment;
            QCOMPARE(writes.of(settingsFile.fileName()), 1);
            QVERIFY(readFile(settingsFile.filePath()).contains("clean_shutdown=false"));
            environment.markCleanShutdown();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        QCOMPARE(writes.of(settingsFile.fileName()), 2);
    }

    void logFilesRotateThroughFive()
    {
        QStringList names;
        for (int i = 0; i < 7; ++i)
            names << run(true);
        QCOMPARE(names, (QStringList{"log_0", "log_1", "log_2", "log_3", "log_4", "log_0", "log_1"}));
    }

    void whateverStandsAtTheLogPathIsReplaced_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::newRow("link to a file") << QStringLiteral("link");
        QTest::newRow("dangling link") << QStringLiteral("dangling");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("empty folder") << QStringLiteral("folder");
    }

    void whateverStandsAtTheLogPathIsReplaced()
    {
        QFETCH(QString, thing);
        const QString data = m_home->applicationDataPath();
        QVERIFY(QDir().mkpath(data));
        const QString logPath = data + QStringLiteral("/log_0");
        const QString target = m_home->path() + QStringLiteral("/precious.txt");
        if (thing == QLatin1String("link") || thing == QLatin1String("dangling")) {
            if (thing == QLatin1String("link"))
                writeFile(target, "precious");
            if (!fwup::test::makeSymbolicLink(target, logPath)) {
#ifdef Q_OS_WIN
                QSKIP(fwup::test::kNoSymbolicLinks);
#endif
                QFAIL("no symbolic link was made");
            }
        } else if (thing == QLatin1String("fifo")) {
            // Opening it for writing would wait for a reader before the first log line.
#ifdef Q_OS_WIN
            QSKIP(fwup::test::kNoFifo);
#else
            QCOMPARE(::mkfifo(QFile::encodeName(logPath).constData(), 0600), 0);
#endif
        } else {
            QVERIFY(QDir().mkdir(logPath));
        }
        QCOMPARE(run(true, QStringLiteral("Ready")), QStringLiteral("log_0"));
        const QFileInfo log(logPath);
        QVERIFY(log.isFile());
        QVERIFY(!log.isSymLink());
        QVERIFY(readFile(logPath).contains("I - Ready"));
        if (thing == QLatin1String("link"))
            QCOMPARE(readFile(target), QByteArray("precious"));
        if (thing == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(target));
    }

    // A settings file that cannot be used is kept aside before anything reads or writes it: its
    // bytes, or the file behind a link, stay as they were, and a fresh file takes its place.
    void aDamagedSettingsFileIsKeptAside_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("link to the user's file") << QStringLiteral("link");
        QTest::newRow("dangling link") << QStringLiteral("dangling");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
    }

    void aDamagedSettingsFileIsKeptAside()
    {
        QFETCH(QString, thing);
#ifdef Q_OS_WIN
        if (thing == QLatin1String("fifo"))
            QSKIP(fwup::test::kNoFifo);
        if (thing != QLatin1String("garbage"))
            QSKIP(fwup::test::kNoSymbolicLinks);
#endif
        const QString settingsPath = m_home->settingsFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).absolutePath()));
        const QString target = m_home->path() + QStringLiteral("/users-own.ini");
        // Settings of the right form in the user's file, so that only the link gives it away.
        const QByteArray userContent = "[General]\nlog_file_number=2\n";
        const QByteArray garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        if (thing == QLatin1String("garbage")) {
            QFile file(settingsPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(garbage), qint64(garbage.size()));
        } else if (thing == QLatin1String("link")) {
            writeFile(target, userContent);
            QVERIFY(QFile::link(target, settingsPath));
        } else if (thing == QLatin1String("dangling")) {
            QVERIFY(QFile::link(target, settingsPath));
        } else {
#ifndef Q_OS_WIN
            QCOMPARE(::mkfifo(QFile::encodeName(settingsPath).constData(), 0600), 0);
#endif
        }

        QCOMPARE(run(true), QStringLiteral("log_0"));

        const QFileInfo aside(settingsPath + QStringLiteral(".damaged"));
        QVERIFY(aside.exists() || aside.isSymLink());
        if (thing == QLatin1String("garbage"))
            QCOMPARE(readFile(aside.filePath()), garbage);
        if (thing == QLatin1String("link"))
            QCOMPARE(readFile(target), userContent);
        if (thing == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFileInfo(settingsPath).isFile());
        QVERIFY(!QFileInfo(settingsPath).isSymLink());
        QSettings fresh(settingsPath, QSettings::IniFormat);
        QCOMPARE(fresh.status(), QSettings::NoError);
        QCOMPARE(fresh.value(QStringLiteral("log_file_number")).toInt(), 0);
        QVERIFY(readFile(m_home->applicationDataPath() + QStringLiteral("/log_0")).contains("Settings file could not be read"));
    }

    // A full disk when the run ends: the settings file keeps what it held, it is not emptied.
    void aFullDiskAtTheEndKeepsTheSettings()
    {
        QCOMPARE(run(true), QStringLiteral("log_0"));
        auto environment = std::make_unique<fwup::ApplicationEnvironment>();
        const QString settingsPath = m_home->settingsFilePath();
        const QByteArray saved = readFile(settingsPath);
        // Larger than the small lock file that is taken beside it while it is saved.
        QVERIFY(saved.size() > 120);
        {
            fwup::test::FileSizeLimit fullDisk(saved.size() - 10);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            environment->settings().setValue(QStringLiteral("window_geometry"), QByteArray(64, 'g'));
            environment->markCleanShutdown();
            environment.reset();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        QCOMPARE(readFile(settingsPath), saved);
        QVERIFY(saved.contains("clean_shutdown=false"));
    }

    void storedLogNumber_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("logName");
        QTest::newRow("4 wraps") << QByteArray("4") << "log_0";
        QTest::newRow("0") << QByteArray("0") << "log_1";
        QTest::newRow("3") << QByteArray("3") << "log_4";
        QTest::newRow("7") << QByteArray("7") << "log_0";
        QTest::newRow("negative") << QByteArray("-3") << "log_0";
        QTest::newRow("huge") << QByteArray("99999999999") << "log_0";
        QTest::newRow("not a number") << QByteArray("abc") << "log_1";
    }

    void storedLogNumber()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, logName);
        writeFile(m_home->settingsFilePath(), "[General]\nlog_file_number=" + stored + "\n");
        QCOMPARE(run(true), logName);
    }

    void uncleanRunsKeepTheFirstCrashLog()
    {
        run(false, QStringLiteral("first unclean run"));
        QVERIFY(!QFile::exists(crashCopyPath()));
        const QByteArray firstLog = readFile(m_home->applicationDataPath() + QStringLiteral("/log_0"));
        QVERIFY(firstLog.contains("first unclean run"));

        run(false, QStringLiteral("second unclean run"));
        QCOMPARE(readFile(crashCopyPath()), firstLog);

        run(true); // copies nothing: the copy of the first unclean run is never overwritten
        QCOMPARE(readFile(crashCopyPath()), firstLog);

        QFile::remove(crashCopyPath());
        run(true); // the previous run was clean
        QVERIFY(!QFile::exists(crashCopyPath()));
    }

    void crashCopyOnlyFromTheDataFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file outside") << "outside";
        QTest::newRow("link to a file outside") << "link";
        QTest::newRow("folder inside") << "folder";
        QTest::newRow("missing") << "missing";
    }

    void crashCopyOnlyFromTheDataFolder()
    {
        QFETCH(QString, kind);
        const QString data = m_home->applicationDataPath();
        const QString outside = m_home->path() + QStringLiteral("/secret.txt");
        writeFile(outside, "not a log");
        QDir().mkpath(data);

        QString named;
        if (kind == QLatin1String("outside")) {
            named = outside;
        } else if (kind == QLatin1String("link")) {
            named = data + QStringLiteral("/log_2");
            if (!fwup::test::makeSymbolicLink(outside, named)) {
#ifdef Q_OS_WIN
                QSKIP(fwup::test::kNoSymbolicLinks);
#endif
                QFAIL("no symbolic link was made");
            }
        } else if (kind == QLatin1String("folder")) {
            named = data + QStringLiteral("/log_2");
            QVERIFY(QDir().mkpath(named));
        } else {
            named = data + QStringLiteral("/log_2");
        }
        writeFile(m_home->settingsFilePath(),
                  "[General]\nclean_shutdown=false\nlog_file_number=2\nlast_log_file_path=" + QFile::encodeName(named) + "\n");

        QCOMPARE(run(true), QStringLiteral("log_3"));
        QVERIFY(!QFile::exists(crashCopyPath()));
    }

    void updateServerFromSettings()
    {
        writeFile(m_home->settingsFilePath(), "[General]\nupdate_server=http://127.0.0.1:8080/base\n");
        fwup::ApplicationEnvironment environment;
        QCOMPARE(environment.updateServerUrl(), QUrl(QStringLiteral("http://127.0.0.1:8080/base")));
        qInstallMessageHandler(nullptr);
    }
};

QTEST_MAIN(TestApplicationEnvironment)
#include "tst_application_environment.moc"
