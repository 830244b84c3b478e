/*
 * Checks what a start and an end of the application leave on disk: the rotating log, the settings
 * file with its clean_shutdown marker, the copy of a crashed run's log and the instance lock. A
 * test prepares files in a fresh temporary home, builds an ApplicationEnvironment, directly or
 * through run(), and then reads the files back. The message handler and the log file outlive the
 * environment, so the usual order is to end the environment, uninstall the handler, close the log
 * and only then compare.
 */
#include "tests/app/lock_holder_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_writes.h"
#include "tests/support/message_capture.h"
#include "tests/support/platform_skips.h"
#include "tests/support/sync_calls/sync_calls.h"
#include "tests/support/temporary_home.h"
#include "tests/support/test_files.h"
#include "updater/app/application_environment.h"
#include "updater/app/message_handler.h"

#include <QLockFile>
#include <QtTest>

#include <cerrno>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

// A file that cannot be opened gives the text "<missing>", so a failed comparison shows the reason
// and the case is not mistaken for an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, since a new home may not have them yet. A QVERIFY that fails in
// here marks the test as failed but returns only from this helper, so the caller still goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The runs all take place in this one process. A crash is imitated by ending an environment
// without markCleanShutdown(), and aLockFileAtStart() has a helper program play the other
// instance. Qt Test calls init() and cleanup() around each test function and each of its data
// rows.
class TestApplicationEnvironment : public QObject
{
    Q_OBJECT

private:
    // Replaced before each test function and data row, so a row starts without the settings, logs
    // and lock of the one before; the first start in it therefore uses log_0 unless the test
    // stores a number.
    std::unique_ptr<fwup::test::TemporaryHome> m_home;

    // One start of the application up to its event loop; a clean run also ends it cleanly.
    QString run(bool clean, const QString& message = QString())
    {
        QString logPath;
        {
            fwup::ApplicationEnvironment environment;
            // Copied out because the environment ends with this block, while the name is needed
            // after it.
            logPath = environment.logFilePath();
            if (!message.isEmpty())
                qInfo().noquote() << message;
            // Without this call the settings file keeps clean_shutdown=false, which the next start
            // takes as the sign of a crash.
            if (clean)
                environment.markCleanShutdown();
        }
        // Null brings back Qt's own handler, so nothing the test logs from here on can reach the
        // log file of the finished run.
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        return QFileInfo(logPath).fileName();
    }

    QString crashCopyPath() const { return m_home->applicationDataPath() + QStringLiteral("/last_crash.log"); }

private slots:
    // Done once, ahead of every environment; identity() calls nothing itself and only checks what
    // this has set.
    void initTestCase() { fwup::setApplicationIdentity(); }

    void init()
    {
        m_home = std::make_unique<fwup::test::TemporaryHome>();
        // When this fails, Qt Test leaves out the test function itself, so no test runs against a
        // home that could not be made.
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
        // The ending is removed only when it matches exactly: "brevant" with a small b differs
        // from the organisation name, so this path stays whole, while the row above loses both of
        // its last folders.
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
        // Read only after the environment has ended, so the check holds whether the marker is
        // saved by markCleanShutdown() or by the destructor.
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
        // The folder has to exist before it can be watched, and the earlier runs have to be over,
        // or their writes would be counted too.
        fwup::test::FileWrites writes(settingsFile.absolutePath());
        if (!writes.isWatching())
            QSKIP(qPrintable(writes.reason()));
        {
            fwup::ApplicationEnvironment environment;
            // The count is cumulative from the creation of the watcher: 1 is the write of this
            // start, and the 2 expected at the end adds the one write of the clean shutdown.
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
        // The first run takes number 0 and each later one the next number, starting over after 4,
        // so of seven runs the sixth and seventh use log_0 and log_1 again.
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
        // A new home has no stored log number, so the coming run is certain to choose log_0 and
        // meet what is placed here.
        const QString logPath = data + QStringLiteral("/log_0");
        const QString target = m_home->path() + QStringLiteral("/precious.txt");
        if (thing == QLatin1String("link") || thing == QLatin1String("dangling")) {
            // For the dangling link the target is never written. A log opened through the link
            // would create it, which the last check of this test would notice.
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
        // isFile() follows links and is also true for a link to a file, so only this check shows
        // that the link itself has gone.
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
        // The length is given because the bytes include zeros, at the first of which a plain
        // conversion would stop. The three parts make 8 + 4 + 4 = 16 bytes.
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

        // In the link row the user's file says log_file_number=2, so a start that used it would go
        // on to log_3. Getting log_0 shows that the settings behind the link were not taken over.
        QCOMPARE(run(true), QStringLiteral("log_0"));

        const QFileInfo aside(settingsPath + QStringLiteral(".damaged"));
        // exists() follows a link and is false for a dangling one, so a dangling link that was
        // moved aside is found only by isSymLink().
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
        // The fresh file records the number of the log this run used, 0 for log_0, and not the 2
        // from the user's file.
        QCOMPARE(fresh.value(QStringLiteral("log_file_number")).toInt(), 0);
        QVERIFY(readFile(m_home->applicationDataPath() + QStringLiteral("/log_0")).contains("Settings file could not be read"));
    }

    // A full disk when the run ends: the settings file keeps what it held, it is not emptied or
    // cut short, whether the new file fits Qt's 16 KiB write buffer or not.
    void aFullDiskAtTheEndKeepsTheSettings_data()
    {
        QTest::addColumn<int>("geometrySize");
        // A small file can wait whole in the buffer and meet the limit only when it is flushed;
        // 20000 bytes are more than the buffer's 16384, so the limit is met while writing is still
        // going on.
        QTest::newRow("small") << 64;
        QTest::newRow("larger than the write buffer") << 20000;
    }

    void aFullDiskAtTheEndKeepsTheSettings()
    {
        QFETCH(int, geometrySize);
        QCOMPARE(run(true), QStringLiteral("log_0"));
        // A second start, after a clean run, so that the settings file is complete and holds
        // clean_shutdown=false when its bytes are read for the later comparison.
        auto environment = std::make_unique<fwup::ApplicationEnvironment>();
        const QString settingsPath = m_home->settingsFilePath();
        const QByteArray saved = readFile(settingsPath);
        // Larger than the small lock file that is taken beside it while it is saved.
        QVERIFY(saved.size() > 120);
        {
            // Ten bytes less than the present file: with 200 bytes saved the limit would be 190,
            // so a new version with the geometry added cannot be written whole.
            fwup::test::FileSizeLimit fullDisk(saved.size() - 10);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            environment->settings().setValue(QStringLiteral("window_geometry"), QByteArray(geometrySize, 'g'));
            environment->markCleanShutdown();
            // Ended while the limit still holds, so that a save made by the destructor meets the
            // full disk as well.
            environment.reset();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        QCOMPARE(readFile(settingsPath), saved);
        // The unchanged file still carries the marker of a run in progress, so a clean end that
        // could not be saved counts as unclean at the next start.
        QVERIFY(saved.contains("clean_shutdown=false"));
    }

    // A start whose run marker cannot be saved says so in the log, with the system's reason: a
    // crash of this run would go unnoticed at the next start.
    void aStartThatCannotBeRecordedSaysSoInTheLog()
    {
        // A settings file too large for the room left, as on a full disk.
        writeFile(m_home->settingsFilePath(), "[General]\nupdate_server=http://127.0.0.1/" + QByteArray(400, 'u') + "\n");
        QVERIFY(QDir().mkpath(m_home->applicationDataPath()));
        QString logPath;
        {
            // The settings written above take 10 + 31 + 400 + 1 = 442 bytes, so a new file that
            // keeps the long address cannot fit into 300. They have to be written before the limit
            // is set.
            fwup::test::FileSizeLimit fullDisk(300);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            fwup::ApplicationEnvironment environment;
            logPath = environment.logFilePath();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        const QByteArray log = readFile(logPath);
        // A write beyond the process's file size limit fails with EFBIG, so the text for that
        // error is the reason expected in the log.
        QVERIFY2(log.contains("W - Failed to save") && log.contains(qt_error_string(EFBIG).toLatin1()), log.constData());
        QVERIFY2(log.contains("W - The start of this run is not recorded"), log.constData());
    }

    // Editors on Windows begin a file saved as UTF-8 with a byte-order mark; the settings in it
    // are the user's, not damage.
    void aSettingsFileWithAByteOrderMarkIsRead()
    {
        writeFile(m_home->settingsFilePath(),
                  "\xef\xbb\xbf[General]\r\nlanguage=fr\r\nupdate_server=http://127.0.0.1:8080/base\r\nlog_file_number=1\r\n");
        {
            fwup::ApplicationEnvironment environment;
            QCOMPARE(environment.updateServerUrl(), QUrl(QStringLiteral("http://127.0.0.1:8080/base")));
            // The stored number 1 leads to log_2. Had the file been put aside as damaged, the run
            // would have begun at log_0.
            QCOMPARE(environment.logFilePath(), m_home->applicationDataPath() + QStringLiteral("/log_2"));
            QCOMPARE(environment.settings().value(QStringLiteral("language")).toString(), QStringLiteral("fr"));
            environment.markCleanShutdown();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        QVERIFY(!QFileInfo::exists(m_home->settingsFilePath() + QStringLiteral(".damaged")));
        // Read again from the disk, because the start and the end of the run have both rewritten
        // the file and must have carried the user's language over.
        QSettings stored(m_home->settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("language")).toString(), QStringLiteral("fr"));
    }

    // The new settings file replaces the old one only once it is on the disk, and its folder,
    // which records the replacement, reaches the disk after it: at the first start, at a later
    // one, and at the end of a run.
    void theSettingsReachTheDiskInOrder_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("first start") << false << false;
        QTest::newRow("later start") << true << false;
        QTest::newRow("end of a run") << true << true;
    }

    void theSettingsReachTheDiskInOrder()
    {
        QFETCH(bool, earlierRun);
        QFETCH(bool, atTheEnd);
        if (!fwup::test::SyncCalls::isSupported())
            QSKIP("the calls are noted on Linux only");
        // Run before a recorder exists, so that its calls are not among those judged.
        if (earlierRun)
            run(true);
        QVERIFY(QDir().mkpath(m_home->applicationDataPath()));
        QString fault;
        std::unique_ptr<fwup::ApplicationEnvironment> environment;
        {
            fwup::test::SyncCalls recorder;
            environment = std::make_unique<fwup::ApplicationEnvironment>();
            fault = recorder.faultOfPlacing(m_home->settingsFilePath());
        }
        // The verdict on the start is replaced here: this row judges only the calls from
        // markCleanShutdown() to the end of the environment, with a recorder of its own.
        if (atTheEnd) {
            fwup::test::SyncCalls recorder;
            environment->markCleanShutdown();
            environment.reset();
            fault = recorder.faultOfPlacing(m_home->settingsFilePath());
        }
        environment.reset();
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();
        // Checked only after the environment, handler and log are dealt with, because a failing
        // QVERIFY2 returns at once and would skip those steps.
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        if (atTheEnd)
            QVERIFY(readFile(m_home->settingsFilePath()).contains("clean_shutdown=true"));
    }

    // What stands in the data folder's lock file at start decides whether this start may run:
    // a lock of a running instance, or of one that is taking it this moment, keeps it out; a lock
    // left by a run that crashed, or one left empty or unreadable by a crash or power cut while it
    // was made, is taken over.
    void aLockFileAtStart_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("taken");
        QTest::newRow("empty, an hour old") << "empty, old" << true;
        QTest::newRow("unreadable, an hour old") << "unreadable, old" << true;
        QTest::newRow("empty, just made, nobody holds it") << "empty, new" << true;
        QTest::newRow("left by a crashed run") << "crash" << true;
        QTest::newRow("held by a running instance") << "hold" << false;
        QTest::newRow("empty, held by an instance taking it") << "hold-empty" << false;
        QTest::newRow("empty, written within moments") << "fill-later" << false;
    }

    void aLockFileAtStart()
    {
        QFETCH(QString, lock);
        QFETCH(bool, taken);
        QVERIFY(QDir().mkpath(m_home->applicationDataPath()));
        const QString lockPath = m_home->applicationDataPath() + QStringLiteral("/instance.lock");
        // Its destructor stops the program, so a check that fails and returns early leaves no
        // process behind that holds the lock.
        fwup::test::LockHolderProcess holder;
        // The tests look at the beginning of the name, so "hold-empty" does not match and goes to
        // the helper program, which is given the row's name as its mode.
        if (lock.startsWith(QLatin1String("empty")) || lock.startsWith(QLatin1String("unreadable"))) {
            QFile file(lockPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (lock.startsWith(QLatin1String("unreadable")))
                file.write("\x01\x02 no process\n");
            if (lock.endsWith(QLatin1String("old")))
                QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        } else if (lock == QLatin1String("fill-later")) {
            QVERIFY(holder.start({lock, lockPath, QStringLiteral("200")}));
        } else {
            QVERIFY(holder.start({lock, lockPath}));
            // The program ends here, yet its lock file stays, as the next check confirms. The
            // start then finds a lock whose owner is gone.
            if (lock == QLatin1String("crash"))
                QCOMPARE(holder.stop(), 0);
        }
        QVERIFY(QFileInfo::exists(lockPath));
        const QByteArray before = readFile(lockPath);

        // In place before the start, because the refusal is looked for among the captured messages
        // and not in a log file.
        fwup::test::MessageCapture capture;
        bool otherInstanceRunning = true;
        QString logPath;
        qint64 lockingProcess = 0;
        {
            fwup::ApplicationEnvironment environment;
            otherInstanceRunning = environment.otherInstanceRunning();
            logPath = environment.logFilePath();
            QString hostName;
            QString applicationName;
            // Asked while the environment is alive, since the lock file is removed at the end of
            // the run. This second QLockFile only reads the file and takes no lock; if it can read
            // nothing, the process number stays 0.
            QLockFile(lockPath).getLockInfo(&lockingProcess, &hostName, &applicationName);
            // A start that was kept out records no end, as the run in progress is that of the
            // other instance.
            if (!otherInstanceRunning)
                environment.markCleanShutdown();
        }
        qInstallMessageHandler(nullptr);
        fwup::logFile().close();

        QCOMPARE(!otherInstanceRunning, taken);
        if (taken) {
            // This process's own number in the file shows that the old lock was really replaced
            // and not merely ignored.
            QCOMPARE(lockingProcess, QCoreApplication::applicationPid());
            const QByteArray log = readFile(logPath);
            // Of the rows that are taken over, only the crashed run left a file naming its
            // process, so the message is expected for the others and must be absent for that one.
            QCOMPARE(log.contains("named no process"), lock != QLatin1String("crash"));
            QVERIFY(!QFileInfo::exists(lockPath)); // given back at the end of the run
        } else {
            QVERIFY(capture.contains(QtWarningMsg, QStringLiteral("Another instance of the application is running on \"%1\"")
                                                       .arg(m_home->applicationDataPath())));
            // In the fill-later row the file's content changes while the test runs, so a
            // comparison with the earlier bytes would prove nothing. The other holders' files must
            // be left untouched by the refused start.
            if (lock != QLatin1String("fill-later"))
                QCOMPARE(readFile(lockPath), before);
            QCOMPARE(holder.stop(), 0);
        }
    }

    void storedLogNumber_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("logName");
        QTest::newRow("4 wraps") << QByteArray("4") << "log_0";
        QTest::newRow("0") << QByteArray("0") << "log_1";
        QTest::newRow("3") << QByteArray("3") << "log_4";
        // A number past the range starts over and is not reduced by a remainder: (7 + 1) % 5 would
        // give log_3, but log_0 is expected, as for negative and huge values. Text that is no
        // number counts like a stored 0 and leads to log_1.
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
        // There was no run before this one, so there is no log to copy yet; its own log is saved
        // by the next start.
        QVERIFY(!QFile::exists(crashCopyPath()));
        const QByteArray firstLog = readFile(m_home->applicationDataPath() + QStringLiteral("/log_0"));
        QVERIFY(firstLog.contains("first unclean run"));

        run(false, QStringLiteral("second unclean run"));
        // The second start found the marker still false and copied the log of the run before it,
        // byte for byte, not its own.
        QCOMPARE(readFile(crashCopyPath()), firstLog);

        run(true); // copies nothing: the copy of the first unclean run is never overwritten
        QCOMPARE(readFile(crashCopyPath()), firstLog);

        // The old copy has to go first, or its presence would hide whether the next start makes a
        // new one.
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
            // Named log_2 to agree with the stored number 2, so that the path looks like that of
            // the last run and only the kind of thing found there differs.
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
        // The false marker is what makes the start look for a crash log at all; with a clean one
        // nothing would be copied and the rows would pass without testing the path.
        writeFile(m_home->settingsFilePath(),
                  "[General]\nclean_shutdown=false\nlog_file_number=2\nlast_log_file_path=" + QFile::encodeName(named) + "\n");

        // Going from 2 to log_3 shows that the prepared settings were read, and it keeps this
        // run's own log away from the log_2 under test.
        QCOMPARE(run(true), QStringLiteral("log_3"));
        QVERIFY(!QFile::exists(crashCopyPath()));
    }

    void updateServerFromSettings()
    {
        writeFile(m_home->settingsFilePath(), "[General]\nupdate_server=http://127.0.0.1:8080/base\n");
        // With no inner block, this environment lasts until the function returns, which is still
        // before cleanup() closes the log and removes the home.
        fwup::ApplicationEnvironment environment;
        QCOMPARE(environment.updateServerUrl(), QUrl(QStringLiteral("http://127.0.0.1:8080/base")));
        qInstallMessageHandler(nullptr);
    }
};

QTEST_MAIN(TestApplicationEnvironment)
#include "tst_application_environment.moc"
