#pragma once

#include "updater/core/remote_firmware_locator.h"
#include "updater/core/software_version.h"
#include "updater/workflow/update_service_request.h"

#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace fwup {

// Asks the update service ("/update") whether firmware is offered for one detector type and,
// when it is, offers a downloader for it. Not part of the default composition.
class Rk5UpdateServerFirmwareLocator : public RemoteFirmwareLocator
{
public:
    Rk5UpdateServerFirmwareLocator(int detectorType, const QString& detectorLabel, const QUrl& baseUrl,
                                   const UpdateServiceTiming& timing = UpdateServiceTiming());
    ~Rk5UpdateServerFirmwareLocator() override;

    bool searchForUpdates(const DetectorInfo& detector) override;
    std::unique_ptr<FirmwareDownloader> createDownloader() override;

private:
    void onQueryReplyFinished(QNetworkReply* reply);
    void clearReplyFields();

    int m_servedDetectorType;
    QString m_serviceDetectorLabel;
    QUrl m_baseUrl;
    UpdateServiceTiming m_timing;
    std::unique_ptr<QNetworkAccessManager> m_networkAccessManager;
    bool m_updateAvailable = false;
    int m_appSize = 0;
    int m_totalSegments = 0;
    SoftwareVersion m_offeredDetectorVersion;
    SoftwareVersion m_offeredPodVersion;
};

} // namespace fwup
