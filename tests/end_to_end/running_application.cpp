#include "tests/end_to_end/running_application.h"

#include "tests/end_to_end/firmware_packages.h"
#include "updater/app/message_handler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace fwup::test {

RunningApplication::RunningApplication(const Composition& composition)
{
    setApplicationIdentity();
    m_environment = std::make_unique<ApplicationEnvironment>();
    m_catalog = std::make_unique<FilesystemFirmwareCatalog>(
        QDir(m_environment->dataDirectory().absolutePath() + QStringLiteral("/catalog")));

    static bool composed = false;
    if (!composed) {
        composed = true;
        ApplicationConfiguration configuration;
        configuration.dataDirectory = m_environment->dataDirectory();
        configuration.updateServerUrl = m_environment->updateServerUrl();
        configuration.highKeyIds = true;
        composition(configuration);
    }

    scanBundledFirmware(QStringLiteral(":/firmware"), *m_catalog);
    scanBundledFirmware(shippedFirmwareFolder(), *m_catalog);

    m_stateMachine = std::make_unique<FirmwareUpdateStateMachine>(m_catalog.get());
    QObject::connect(m_stateMachine.get(), &FirmwareUpdateStateMachine::stateChanged, m_stateMachine.get(),
                     [this](State state) { m_states.append(state); });
    QObject::connect(m_stateMachine.get(), &FirmwareUpdateStateMachine::installProgress, m_stateMachine.get(),
                     [this](bool determinate, int percent) {
                         if (determinate)
                             m_installProgress.append(percent);
                     });
    m_tickTimer.setInterval(100);
    QObject::connect(&m_tickTimer, &QTimer::timeout, m_stateMachine.get(), [this] { m_stateMachine->tick(); });
    m_stateMachine->startSearch();
    m_tickTimer.start();
}

RunningApplication::~RunningApplication()
{
    m_tickTimer.stop();
    m_environment->markCleanShutdown();
    m_stateMachine.reset();
    m_catalog.reset();
    m_environment.reset();
    logFile().flush();
}

bool RunningApplication::waitForState(State state, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_stateMachine->state() != state && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_stateMachine->state() == state;
}

QStringList RunningApplication::logLines() const
{
    logFile().flush();
    return QString::fromLatin1(fileContents(logFilePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList logMessages(const QStringList& lines, char level)
{
    const QString marker = QStringLiteral("] %1 - ").arg(QLatin1Char(level));
    QStringList messages;
    for (const QString& line : lines) {
        const int at = line.indexOf(marker);
        if (at >= 0)
            messages.append(line.mid(at + marker.size()));
    }
    return messages;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fwup::test
