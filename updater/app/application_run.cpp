#include "updater/app/application_run.h"

#include "updater/app/default_components.h"
#include "updater/app/shipped_packages.h"
#include "updater/core/registry.h"

#include <QCoreApplication>

namespace fwup {

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    return arguments;
}

} // namespace

ApplicationRun::ComponentRelease::~ComponentRelease()
{
    releaseRegisteredComponents();
}

ApplicationRun::ApplicationRun(int argc, char** argv, const QString& executablePath)
{
    setApplicationIdentity();
    m_environment = std::make_unique<ApplicationEnvironment>();

    m_catalog = std::make_unique<FilesystemFirmwareCatalog>(
        QDir(m_environment->dataDirectory().absolutePath() + QStringLiteral("/catalog")));

    m_configuration.dataDirectory = m_environment->dataDirectory();
    m_configuration.updateServerUrl = m_environment->updateServerUrl();
    m_configuration.highKeyIds = true;
    forEachInitialiser([this](const Initialiser& initialiser) { initialiser(m_configuration); });

    importShippedPackages(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath,
                          *m_catalog);

    m_stateMachine = std::make_unique<FirmwareUpdateStateMachine>(m_catalog.get());

    m_arguments = argumentsOf(argc, argv);
}

ApplicationRun::~ApplicationRun() = default;

int ApplicationRun::exec()
{
    const int result = QCoreApplication::exec();
    m_environment->markCleanShutdown();
    return result;
}

} // namespace fwup
