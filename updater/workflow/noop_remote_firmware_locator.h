#pragma once

#include "updater/core/remote_firmware_locator.h"

#include <QElapsedTimer>

namespace fwup {

// Accepts the detectors of one type, searches nowhere and reports the end of the search after a
// fixed delay, without offering a download.
class NoopRemoteFirmwareLocator : public RemoteFirmwareLocator
{
public:
    NoopRemoteFirmwareLocator(int detectorType, int delayMs);

    bool searchForUpdates(const DetectorInfo& detector) override;
    std::unique_ptr<FirmwareDownloader> createDownloader() override;

private:
    // Reports the end of the search begun at `started` once the delay has passed, checked again
    // after `wait` milliseconds.
    void finishWhenDue(const QElapsedTimer& started, qint64 wait);

    int m_detectorType;
    int m_delayMs;
};

} // namespace fwup
