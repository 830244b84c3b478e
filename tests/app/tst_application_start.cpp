#include "keys/keyset.h"
#include "tests/support/development_keys.h"
#include "tests/support/package_builder.h"
#include "tests/support/temporary_home.h"
#include "tests/support/test_files.h"

#include <QCryptographicHash>
#include <QImage>

#include <QtTest>

#include <csignal>
#include <functional>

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
    // When given, ready() must hold before the application is killed.
    void startAndKill(const fwup::test::TemporaryHome& home, const QString& program = QStringLiteral(APPLICATION_PATH),
                      const std::function<bool()>& ready = {})
    {
        QProcess application;
        application.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        application.setProgram(program);
        application.start();
        QVERIFY(application.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readFile(home.settingsFilePath()).contains("clean_shutdown=false"), 10000);
        if (ready)
            QTRY_VERIFY_WITH_TIMEOUT(ready(), 10000);
        QVERIFY(!application.waitForFinished(300)); // in its event loop
        application.kill();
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

        // The first run's mark is in the settings already: ready once this run has its own log.
        startAndKill(home, QStringLiteral(APPLICATION_PATH), [&] { return QFile::exists(data + QStringLiteral("/log_1")); });
        QVERIFY(QFile::exists(data + QStringLiteral("/log_1")));
        QVERIFY(QFile::exists(data + QStringLiteral("/last_crash.log")));
        QVERIFY(readFile(home.settingsFilePath()).contains("log_file_number=1"));
    }

    // The screenshot run of a started executable, in an empty current folder: every page in
    // every language, in the window's size; the process is then ended by its id.
    void screenshotRunWritesEveryPage()
    {
        fwup::test::TemporaryHome home;
#ifdef Q_OS_WIN
        // Windows' own platform, with the system's fonts for Arabic and Chinese.
        qputenv("QT_QPA_PLATFORM", "windows");
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        QStringList expected;
        for (const char* code : {"en", "ar", "es", "fr", "ru", "zh"}) {
            for (int page = 0; page < 12; ++page)
                expected << QStringLiteral("tqo_%1_%2.png").arg(QLatin1String(code)).arg(page, 2, 10, QLatin1Char('0'));
        }
        expected.sort();
        const auto allPicturesWritten = [&] {
            const QStringList written = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
            if (written != expected)
                return false;
            for (const QString& name : written) {
                if (QImage(folder.filePath(name)).size() != QSize(960, 600))
                    return false;
            }
            return true;
        };

        QProcess application;
        application.setWorkingDirectory(folder.path());
        application.setProgram(QStringLiteral(APPLICATION_PATH));
        application.setArguments({QStringLiteral("--ss-for-marketing")});
        application.start();
        QVERIFY(application.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(allPicturesWritten(), 120000);
        QCOMPARE(application.state(), QProcess::Running); // stays open on the last page
        application.kill();
        QVERIFY(application.waitForFinished(5000));
        QVERIFY(readFile(home.settingsFilePath()).contains("language=zh"));
    }

    // The start-up as qMain runs it, ended while a registered component's timer runs: exit code
    // 0, the clean end and the geometry stored, and nothing logged or printed about timers or
    // objects as the process goes down.
    void runEndsCleanlyAfterTheApplicationObject()
    {
        fwup::test::TemporaryHome home;
#ifdef Q_OS_WIN
        // Windows' own platform: Qt's offscreen one warns there that it finds no font folder.
        qputenv("QT_QPA_PLATFORM", "windows");
#else
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        QProcess probe;
        probe.setProgram(QStringLiteral(PROBE_PATH));
        probe.start();
        QVERIFY(probe.waitForStarted());
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        const QByteArray printed = probe.readAllStandardOutput() + probe.readAllStandardError()
            + readFile(home.applicationDataPath() + QStringLiteral("/log_0"));
        for (const QByteArray& line : printed.split('\n')) {
            const QByteArray lower = line.toLower();
            QVERIFY2(!lower.contains("timer") && !lower.contains("qobject") && !lower.contains("qwidget")
                         && !line.contains("] W - ") && !line.contains("] C - "),
                     line.constData());
        }
        const QByteArray settings = readFile(home.settingsFilePath());
        QVERIFY(settings.contains("clean_shutdown=true"));
        QVERIFY(settings.contains("window_geometry=@ByteArray("));
    }

    // A copy of the executable with a package appended by the build tool, and no "firmware"
    // folder beside it: the package reaches the catalogue.
    void carriedPackageIsCatalogued()
    {
        if (!fwup::keyset::isDevelopment())
            QSKIP("needs the development key set");
#ifdef Q_OS_WIN
        QSKIP("a Windows executable carries its package as resource 666, not appended to the file");
#endif
        fwup::test::TemporaryHome home;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir installation;
        QVERIFY(installation.isValid());

        const fwup::test::BlockSecrets secrets{fwup::test::developmentLabel("TORVCBM2", 42),
                                               fwup::test::developmentSecret("TORVCBM2", 21),
                                               fwup::test::developmentPackageKey(14)};
        const QByteArray package = fwup::test::PackageBuilder()
                                       .addFirmwareBlock("TORVCBM2", secrets, 3, 0, 1, 1u << 2, QByteArray(3000, 'i'))
                                       .build();
        const QString packagePath = installation.filePath(QStringLiteral("package.bvb"));
        QVERIFY(fwup::test::writeFile(packagePath, package));
        const QString program = installation.filePath(QStringLiteral("brevant-update-utility"));
        QVERIFY(QFile::copy(QStringLiteral(APPLICATION_PATH), program));
        QCOMPARE(QProcess::execute(QStringLiteral(APPENDER_PATH), {program, packagePath}), 0);

        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex());
        const QString catalogued = home.applicationDataPath() + QStringLiteral("/catalog/") + md5;
        const QString index = home.applicationDataPath() + QStringLiteral("/catalog/firmware_file_catalog.json");
        startAndKill(home, program, [&] { return readFile(index).contains("harrowel44"); });
        QCOMPARE(readFile(catalogued), package);
    }
};

QTEST_MAIN(TestApplicationStart)
#include "tst_application_start.moc"
