/*
 * Brings the updater up step by step, runs its event loop and records how the run ended. The
 * constructor opens the environment first, since the later steps need the data folder for
 * themselves; then come the catalog, the registered components, the import of packages, the state
 * machine and the window, which build on one another. When another instance holds the folder,
 * construction stops after the notice and leaves catalog, state machine and window null, so
 * callers must check isRunning() before using them.
 */
#include "updater/app/application_run.h"

#include "updater/app/default_components.h"
#include "updater/app/languages.h"
#include "updater/app/shipped_packages.h"
#include "updater/core/registry.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>

namespace fwup {

namespace {

const QString geometryKey = QStringLiteral("window_geometry");

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    return arguments;
}

// Shown before any language is loaded, so in English.
void showAlreadyRunningMessage()
{
    QMessageBox::information(nullptr, QStringLiteral("Brevant Update Utility"),
                             QStringLiteral("Brevant Update Utility is already running. "
                                            "Please use the window that is open already."));
}

ApplicationRun::AlreadyRunningNotice& alreadyRunningNotice()
{
    // The static sits in a function so that it exists at its first use, whatever the order in
    // which other files' statics are set up.
    static ApplicationRun::AlreadyRunningNotice notice = showAlreadyRunningMessage;
    return notice;
}

} // namespace

void ApplicationRun::setAlreadyRunningNotice(AlreadyRunningNotice notice)
{
    // An empty function restores the message box, because calling an empty std::function throws.
    alreadyRunningNotice() = notice ? std::move(notice) : AlreadyRunningNotice(showAlreadyRunningMessage);
}

ApplicationRun::ComponentRelease::~ComponentRelease()
{
    if (registered)
        releaseRegisteredComponents();
}

ApplicationRun::ApplicationRun(int argc, char** argv, const QString& executablePath)
{
    setApplicationIdentity();
    m_environment = std::make_unique<ApplicationEnvironment>();
    if (m_environment->otherInstanceRunning()) {
        m_otherInstanceRunning = true;
        alreadyRunningNotice()();
        return;
    }

    m_catalog = std::make_unique<FilesystemFirmwareCatalog>(
        QDir(m_environment->dataDirectory().absolutePath() + QStringLiteral("/catalog")));

    m_configuration.dataDirectory = m_environment->dataDirectory();
    m_configuration.updateServerUrl = m_environment->updateServerUrl();
    m_configuration.highKeyIds = true;
    // Set before the initialisers run: if one throws half way, the members built so far are still
    // destroyed, and the registries filled up to then are emptied.
    m_componentRelease.registered = true;
    forEachInitialiser([this](const Initialiser& initialiser) { initialiser(m_configuration); });

    importShippedPackages(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath,
                          *m_catalog);

    m_stateMachine = std::make_unique<FirmwareUpdateStateMachine>(m_catalog.get());
    // Starts the detector search and the window's tick.
    m_window = std::make_unique<MainWindow>(m_stateMachine.get(), m_catalog.get());
    m_window->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    addLanguagesTo(m_window.get());
    m_translator = std::make_unique<QTranslator>();
    QCoreApplication::installTranslator(m_translator.get());
    loadStartupLanguage(m_translator.get(), m_window.get());
    QObject::connect(
        m_window.get(), &MainWindow::languageChangeRequested, m_window.get(),
        [this](const QString& code) { loadLanguage(code, m_translator.get(), m_window.get()); }, Qt::DirectConnection);

    QSettings& settings = m_environment->settings();
    // With no stored geometry, as on a first run, the window keeps its default placement.
    // Restoring before show() avoids a visible jump.
    if (settings.contains(geometryKey))
        m_window->restoreGeometry(settings.value(geometryKey).toByteArray());
    m_window->show();

    m_arguments = argumentsOf(argc, argv);
    if (m_arguments.contains(QStringLiteral("--ss-for-marketing")))
        startScreenshotRun(m_window.get(), m_translator.get());
}

ApplicationRun::~ApplicationRun() = default;

int ApplicationRun::exec()
{
    // The window is null in this case, so the return must come before the lines below use it.
    if (m_otherInstanceRunning)
        return 1;
    const int result = QCoreApplication::exec();
    m_environment->markCleanShutdown();
    m_environment->settings().setValue(geometryKey, m_window->saveGeometry());
    return result;
}

} // namespace fwup
