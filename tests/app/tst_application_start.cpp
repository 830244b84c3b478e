#include "tests/support/temporary_home.h"

#include <QtTest>

#include <csignal>

// Starts the real executable in a temporary home and ends it by its process id, as a crash or a
// killed run would end.
class TestApplicationStart : public QObject
{
    Q_OBJECT

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the application, waits until it has marked its run as started, checks that it keeps
    // running, then kills it.
    void startAndKill(const fwup::test::TemporaryHome& home)
    {
        QProcess application;
        application.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        application.setProgram(QStringLiteral(APPLICATION_PATH));
        application.start();
        QVERIFY(application.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(home.settingsFilePath()).contains("clean_shutdown=false"), 10000);
        QVERIFY(!application.waitForFinished(300)); // in its event loop
        ::kill(pid_t(application.processId()), SIGKILL);
        QVERIFY(application.waitForFinished(5000));
    }

private slots:
    void aKilledRunIsNoticedAtTheNextStart()
    {
        fwup::test::TemporaryHome home;
        qputenv("QT_QPA_PLATFORM", "offscreen");

        startAndKill(home);
        const QString data = home.applicationDataPath();
        QVERIFY(QFile::exists(data + QStringLiteral("/log_0")));
        QVERIFY(!QFile::exists(data + QStringLiteral("/last_crash.log")));

        startAndKill(home);
        QVERIFY(QFile::exists(data + QStringLiteral("/log_1")));
        QVERIFY(QFile::exists(data + QStringLiteral("/last_crash.log")));
        QVERIFY(readFile(home.settingsFilePath()).contains("log_file_number=1"));
    }
};

QTEST_GUILESS_MAIN(TestApplicationStart)
#include "tst_application_start.moc"
