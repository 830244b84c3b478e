#pragma once

#include "updater/core/firmware_downloader.h"
#include "updater/core/software_version.h"
#include "updater/workflow/update_service_request.h"

#include <QFile>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace fwup {

// Fetches one package from the update service ("/detcode") segment by segment, strictly one
// after the other, decoding each into the target file as it arrives.
class Rk5UpdateServerDownloader : public FirmwareDownloader
{
public:
    Rk5UpdateServerDownloader(SoftwareVersion detectorVersion, SoftwareVersion podVersion, QUrl baseUrl,
                              QString detectorLabel, int totalSegments, int appSize, QObject* parent = nullptr,
                              const UpdateServiceTiming& timing = UpdateServiceTiming());
    ~Rk5UpdateServerDownloader() override;

    SoftwareVersion detectorVersion() const override { return m_offeredDetectorVersion; }
    SoftwareVersion gprVersion() const override { return m_offeredGprVersion; }
    SoftwareVersion podVersion() const override { return m_offeredPodVersion; }
    // The JSON wrapping of every reply plus the base64 text of the whole package.
    int expectedTransferSize() const override;
    void start() override;

private:
    // Checks that the sizes describe a package and opens the target file; logs why not.
    bool openTarget();
    void requestSegment(int n);
    void onSegmentReplyFinished();
    void onSegmentProgress(qint64 received, qint64 total);
    // Ends the download: closes the file, and no partial package is left in it.
    void fail();
    void dropPendingReply();

    SoftwareVersion m_offeredDetectorVersion;
    SoftwareVersion m_offeredPodVersion;
    SoftwareVersion m_offeredGprVersion;
    QUrl m_baseUrl;
    QString m_serviceDetectorLabel;
    int m_totalSegments;
    int m_appSize;
    UpdateServiceTiming m_timing;
    QFile m_file;
    // True when this download made the target file rather than found it.
    bool m_createdTarget = false;
    QNetworkAccessManager* m_networkAccessManager;
    QPointer<QNetworkReply> m_reply;
    int m_requestedSegment = 0;
};

} // namespace fwup
