#include "keys/keyset.h"
#include "tests/app/lock_holder_process.h"
#include "tests/support/development_keys.h"
#include "tests/support/file_writes.h"
#include "tests/support/package_builder.h"
#include "tests/support/temporary_home.h"
#include "tests/support/test_files.h"
#include "updater/app/application_run.h"
#include "updater/core/connection_mechanism_factory.h"
#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/detector_readiness_checker.h"
#include "updater/core/detector_updater.h"
#include "updater/core/detector_version_checker.h"
#include "updater/core/fennox_password_generator.h"
#include "updater/core/firmware_file_parser.h"
#include "updater/core/firmware_image_extractor.h"
#include "updater/core/firmware_version_checker.h"
#include "updater/core/registry.h"
#include "updater/core/remote_firmware_locator.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <QDirIterator>

#include <map>
#include <memory>

using namespace fwup;

namespace {

int registeredComponents()
{
    return globalRegistry<DetectorLocator>().size() + globalRegistry<ConnectionMechanismFactory>().size()
        + globalRegistry<DetectorIdentifier>().size() + globalRegistry<FennoxPasswordGenerator>().size()
        + globalRegistry<DetectorUpdater>().size() + globalRegistry<FirmwareFileParser>().size()
        + globalRegistry<FirmwareImageExtractor>().size() + globalRegistry<RemoteFirmwareLocator>().size()
        + globalRegistry<DetectorVersionChecker>().size() + globalRegistry<FirmwareVersionChecker>().size()
        + globalRegistry<DetectorReadinessChecker>().size();
}

int registeredInitialisers()
{
    int count = 0;
    forEachInitialiser([&count](const Initialiser&) { ++count; });
    return count;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the folder with its bytes and modification time.
std::map<QString, std::pair<QByteArray, QDateTime>> snapshot(const QString& folder)
{
    std::map<QString, std::pair<QByteArray, QDateTime>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = {readAll(path), QFileInfo(path).lastModified()};
    }
    return files;
}

// Leaves the lock of a run that crashed: a process that took it and ended without giving it back.
bool leaveLockOfCrashedRun(const QString& lockPath)
{
    test::LockHolderProcess crashedRun;
    return crashedRun.start({QStringLiteral("crash"), lockPath}) && crashedRun.stop() == 0 && QFile::exists(lockPath);
}

// The trailer behind a package appended to the executable: magic, then the 64-bit
// little-endian length.
QByteArray appendedPackage(const QByteArray& package)
{
    QByteArray bytes = package + "FWUPPKG1";
    quint64 length = quint64(package.size());
    for (int i = 0; i < 8; ++i) {
        bytes.append(char(length & 0xFF));
        length >>= 8;
    }
    return bytes;
}

} // namespace

// One whole start-up of the application inside this process, with a temporary home, a
// temporary folder for temporary files and a stand-in executable that carries the same package
// in its "firmware" folder and appended to itself.
class TestApplicationRun : public QObject
{
    Q_OBJECT

private:
    test::TemporaryHome m_home;
    QTemporaryDir m_installation;
    QTemporaryDir m_temporaryFiles;
    QByteArray m_package;
    std::unique_ptr<ApplicationRun> m_run;
    QString m_executable;
    const QPoint m_storedPosition{37, 51};

    std::unique_ptr<ApplicationRun> start() const
    {
        static char program[] = "brevant-update-utility";
        static char* arguments[] = {program, nullptr};
        return std::make_unique<ApplicationRun>(1, arguments, m_executable);
    }

    QSettings storedSettings() const { return QSettings(m_home.settingsFilePath(), QSettings::IniFormat); }

private slots:
    void initTestCase()
    {
        if (!keyset::isDevelopment())
            QSKIP("the start-up test needs the development key set");
        QVERIFY(m_home.isValid() && m_installation.isValid() && m_temporaryFiles.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temporaryFiles.path()));

        const test::BlockSecrets secrets{test::developmentLabel("TORVCBM1", 42),
                                         test::developmentSecret("TORVCBM1", 21), test::developmentPackageKey(13)};
        m_package = test::PackageBuilder()
                        .addFirmwareBlock("TORVCBM1", secrets, 2, 1, 0, 1u << 3, QByteArray(2000, '\x5a'))
                        .build();

        const QDir installation(m_installation.path());
        QVERIFY(installation.mkpath(QStringLiteral("firmware/older")));
        QVERIFY(test::writeFile(installation.filePath(QStringLiteral("firmware/older/harrowel34.bvb")), m_package));
        // Made with the key the application does not use: its block cannot be read.
        test::BlockSecrets otherKey = secrets;
        otherKey.key = test::developmentPackageKey(10);
        const QByteArray unreadable =
            test::PackageBuilder().addFirmwareBlock("TORVCBM1", otherKey, 2, 2, 0, 1u << 3, QByteArray(100, 'u')).build();
        QVERIFY(test::writeFile(installation.filePath(QStringLiteral("firmware/other-key.bvb")), unreadable));
        QVERIFY(test::writeFile(installation.filePath(QStringLiteral("firmware/notes.txt")), "not a package"));
        m_executable = installation.filePath(QStringLiteral("brevant-update-utility"));
        QVERIFY(test::writeFile(m_executable, QByteArray(4096, '\x7f') + appendedPackage(m_package)));

        QCOMPARE(registeredComponents(), 0);
        QCOMPARE(registeredInitialisers(), 1);

        // The geometry of an earlier run, which this one restores before it shows the window.
        QWidget earlier;
        earlier.setGeometry(QRect(m_storedPosition, QSize(960, 600)));
        storedSettings().setValue(QStringLiteral("window_geometry"), earlier.saveGeometry());

        QVERIFY(QDir().mkpath(m_home.applicationDataPath()));
        QVERIFY(leaveLockOfCrashedRun(m_home.applicationDataPath() + QStringLiteral("/instance.lock")));

        m_run = start();
    }

    // The lock a crashed run left behind does not keep the next start from running.
    void aCrashedRunsLockIsTakenOver() { QVERIFY(m_run->isRunning()); }

    // A second start on the same data folder while this run goes on tells the user and ends,
    // and touches none of the first run's files: no log rotation, no settings, no catalogue.
    void aSecondStartTouchesNothingOfTheFirst()
    {
        // The settings file and the data folder with the log and the catalogue.
        const QString home = m_home.organizationFolder();
        const auto before = snapshot(home);
        QVERIFY(!before.empty());
        int notices = 0;
        ApplicationRun::setAlreadyRunningNotice([&notices] { ++notices; });
        {
            static char program[] = "brevant-update-utility";
            static char* arguments[] = {program, nullptr};
            QTest::qWait(20); // a later modification time would show any rewrite
            ApplicationRun second(1, arguments, m_executable);
            QVERIFY(!second.isRunning());
            QCOMPARE(second.exec(), 1);
        }
        ApplicationRun::setAlreadyRunningNotice(nullptr);
        QCOMPARE(notices, 1);
        auto after = snapshot(home);
        // In this one process the second run's warning goes through the first run's log handler;
        // the first run's log only grows by it.
        const QString log = m_home.applicationDataPath() + QStringLiteral("/log_0");
        QVERIFY(after[log].first.startsWith(before.at(log).first));
        QVERIFY(after[log].first.contains("Another instance of the application is running"));
        after[log] = before.at(log);
        QVERIFY(after == before);
        // The first run's components are still registered.
        QCOMPARE(registeredComponents(), 23);
        QVERIFY(m_run->window().isVisible());
    }

    void registriesAreFilledOnce()
    {
        QCOMPARE(registeredInitialisers(), 1);
        QCOMPARE(registeredComponents(), 23);
        QCOMPARE(globalRegistry<FirmwareFileParser>().size(), 3);
    }

    void runIsMarkedAsStarted()
    {
        QCOMPARE(storedSettings().value(QStringLiteral("clean_shutdown")), QVariant(QStringLiteral("false")));
        QCOMPARE(storedSettings().value(QStringLiteral("log_file_number")).toInt(), 0);
    }

    // The window is shown on the connect page, where the detector search has begun, at the
    // stored place, with a minimise and a close button only.
    void windowShowsTheConnectPage()
    {
        MainWindow& window = m_run->window();
        QVERIFY(window.isVisible());
        const auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        QVERIFY(pages);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pagePleaseConnect"));
        QCOMPARE(m_run->stateMachine().state(), FirmwareUpdateStateMachine::SEARCHING_FOR_DETECTOR);
        QCOMPARE(window.geometry(), QRect(m_storedPosition, QSize(960, 600)));
        // The toolkit adds the title and system menu that those buttons need.
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        QCOMPARE(window.windowTitle(), QStringLiteral("Brevant Update Utility"));
    }

    // The parser's complaint about the package made with another key reaches this run's log file.
    void logIsWritten()
    {
        const QByteArray log = readAll(m_home.applicationDataPath() + QStringLiteral("/log_0"));
        QVERIFY2(log.contains("] I - Bad block: firmware metadata header could not be read. Skipping."),
                 log.constData());
    }

    // The package in the "firmware" folder and the one appended to the executable are the same
    // bytes: one file in the catalogue, one entry; no temporary file left behind.
    void samePackageIsCataloguedOnce()
    {
        const QString catalogPath = m_home.applicationDataPath() + QStringLiteral("/catalog");
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(m_package, QCryptographicHash::Md5).toHex());
        QCOMPARE(QDir(catalogPath).entryList(QDir::Files), QStringList({md5, QStringLiteral("firmware_file_catalog.json")}));
        QCOMPARE(readAll(catalogPath + QLatin1Char('/') + md5), m_package);
        QCOMPARE(m_run->catalog().findFirmware(TORVIK_MODEL_1, 0, 0, 3).size(), 1);
        QCOMPARE(QDir(m_temporaryFiles.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Last: closing the window ends the event loop; the run stores its clean end and the
    // window's geometry, and releases the components before the application object goes.
    void closingTheWindowEndsTheRun()
    {
        m_run->window().move(120, 90);
        const QRect moved = m_run->window().geometry();
        QTimer::singleShot(0, &m_run->window(), &QWidget::close);
        QCOMPARE(m_run->exec(), 0);
        m_run.reset();

        QCOMPARE(storedSettings().value(QStringLiteral("clean_shutdown")), QVariant(QStringLiteral("true")));
        QWidget restored;
        QVERIFY(restored.restoreGeometry(storedSettings().value(QStringLiteral("window_geometry")).toByteArray()));
        QCOMPARE(restored.geometry(), moved);
        QCOMPARE(registeredComponents(), 0);
    }

    // The next start finds its shipped packages in the catalogue unchanged and its language
    // stored: it writes the settings file once (log rotation and run marker) and nothing into the
    // catalogue.
    void laterStartWritesOnlyTheRunMarker()
    {
        const QFileInfo settingsFile(m_home.settingsFilePath());
        const QString catalogPath = m_home.applicationDataPath() + QStringLiteral("/catalog");
        const QStringList catalogued = QDir(catalogPath).entryList(QDir::Files);
        test::FileWrites settingsWrites(settingsFile.absolutePath());
        test::FileWrites catalogueWrites(catalogPath);
        if (!settingsWrites.isWatching())
            QSKIP(qPrintable(settingsWrites.reason()));
        if (!catalogueWrites.isWatching())
            QSKIP(qPrintable(catalogueWrites.reason()));
        m_run = start();
        // Whatever the start left for the event loop to write.
        QTest::qWait(50);
        QCOMPARE(settingsWrites.of(settingsFile.fileName()), 1);
        QCOMPARE(catalogueWrites.names(), QStringList());
        QCOMPARE(QDir(catalogPath).entryList(QDir::Files), catalogued);
        QCOMPARE(storedSettings().value(QStringLiteral("log_file_number")).toInt(), 1);
        QCOMPARE(m_run->catalog().findFirmware(TORVIK_MODEL_1, 0, 0, 3).size(), 1);
        m_run.reset();
    }
};

QTEST_MAIN(TestApplicationRun)
#include "tst_application_run.moc"
