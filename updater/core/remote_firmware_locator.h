#pragma once

#include "updater/core/detector_info.h"
#include "updater/core/firmware_downloader.h"

#include <QObject>

#include <memory>

namespace fwup {

class RemoteFirmwareLocator : public QObject
{
    Q_OBJECT
public:
    explicit RemoteFirmwareLocator(QObject* parent = nullptr) : QObject(parent) {}

    // true when this locator serves the detector and has started a search; searchFinished() follows.
    virtual bool searchForUpdates(const fwup::DetectorInfo& detector) = 0;
    // A new downloader for the update the last search found, or null.
    virtual std::unique_ptr<fwup::FirmwareDownloader> createDownloader() = 0;

signals:
    void searchFinished();
};

} // namespace fwup
