#include "updater/workflow/noop_remote_firmware_locator.h"

#include <QTimer>

namespace fwup {

NoopRemoteFirmwareLocator::NoopRemoteFirmwareLocator(int detectorType, int delayMs)
    : m_detectorType(detectorType), m_delayMs(delayMs)
{
}

bool NoopRemoteFirmwareLocator::searchForUpdates(const DetectorInfo& detector)
{
    if (detector.detectorType != m_detectorType)
        return false;
    // Precise: a coarse timer of two seconds may fire up to 5 % early.
    QTimer::singleShot(m_delayMs, Qt::PreciseTimer, this, [this] { emit searchFinished(); });
    return true;
}

std::unique_ptr<FirmwareDownloader> NoopRemoteFirmwareLocator::createDownloader()
{
    return nullptr;
}

} // namespace fwup
