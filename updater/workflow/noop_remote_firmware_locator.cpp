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
    QElapsedTimer started;
    started.start();
    finishWhenDue(started, m_delayMs);
    return true;
}

void NoopRemoteFirmwareLocator::finishWhenDue(const QElapsedTimer& started, qint64 wait)
{
    // Precise: a coarse timer of two seconds may fire up to 5 % early. Even a precise one fires a
    // millisecond early now and then on Windows, by the monotonic clock: it then waits out the rest.
    QTimer::singleShot(int(wait), Qt::PreciseTimer, this, [this, started] {
        const qint64 left = m_delayMs - started.elapsed();
        if (left > 0)
            finishWhenDue(started, left);
        else
            emit searchFinished();
    });
}

std::unique_ptr<FirmwareDownloader> NoopRemoteFirmwareLocator::createDownloader()
{
    return nullptr;
}

} // namespace fwup
