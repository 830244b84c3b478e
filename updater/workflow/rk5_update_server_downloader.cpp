/*
 * Downloads a firmware package segment by segment from an update service into the target file.
 * start() opens the file and requests segment 1; each finished reply is checked, appended and
 * followed by the next request, so only one request is under way at a time. m_reply and
 * m_requestedSegment tie an incoming signal to that request. The download ends in finished(true)
 * once the last segment is written and the size matches, or through fail(), which clears away the
 * partial file first.
 */
#include "updater/workflow/rk5_update_server_downloader.h"

#include "updater/core/regular_file.h"
#include "updater/workflow/update_service_replies.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <limits>

namespace fwup {

Rk5UpdateServerDownloader::Rk5UpdateServerDownloader(SoftwareVersion detectorVersion, SoftwareVersion podVersion,
                                                     QUrl baseUrl, QString detectorLabel, int totalSegments,
                                                     int appSize, QObject* parent, const UpdateServiceTiming& timing)
    : FirmwareDownloader(parent),
      m_offeredDetectorVersion(detectorVersion),
      m_offeredPodVersion(podVersion),
      m_baseUrl(std::move(baseUrl)),
      m_serviceDetectorLabel(std::move(detectorLabel)),
      m_totalSegments(totalSegments),
      m_appSize(appSize),
      m_timing(timing),
      m_networkAccessManager(new QNetworkAccessManager(this))
{
    // Redirects are followed, but not from an encrypted to an unencrypted address.
    m_networkAccessManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

Rk5UpdateServerDownloader::~Rk5UpdateServerDownloader()
{
    // A reply aborted with the manager must not reach this half-destroyed downloader.
    dropPendingReply();
}

int Rk5UpdateServerDownloader::expectedTransferSize() const
{
    // Each segment is charged the label plus 1024 bytes of wrapping, and the package data grows by
    // a third. A 10-character label, 100 segments and 300000 bytes give 103400 + 400000 = 503400.
    // The 64-bit product keeps large counts from overflowing.
    const qint64 wrapping = (qint64(m_serviceDetectorLabel.size()) + 1024) * qint64(m_totalSegments);
    const double total = double(wrapping) + double(m_appSize) * 4.0 / 3.0;
    if (!(total > 0))
        return 0;
    // Converting a double beyond the range of int is undefined, so large totals are capped first.
    if (total >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(total);
}

void Rk5UpdateServerDownloader::start()
{
    // Closes a file left open by an earlier start, as the name of an open file must not be
    // changed.
    m_file.close();
    m_file.setFileName(targetFileName());
    if (!openTarget()) {
        // Never from within start(): the caller may not be listening for the end yet.
        QTimer::singleShot(10, this, [this] { emit finished(false); });
        return;
    }
    // Segments are numbered from 1 to m_totalSegments.
    requestSegment(1);
}

bool Rk5UpdateServerDownloader::openTarget()
{
    // Checked before the file is touched, so impossible sizes leave nothing on disk.
    if (!describesPackage(m_totalSegments, m_appSize)) {
        qWarning() << "Cannot download a package of" << m_appSize << "bytes in" << m_totalSegments << "segments";
        return false;
    }
    // Only a regular file is written, and a link is not followed: what else stands at the path
    // stays as it is.
    const RegularFileOpening opening = openRegularFileForWriting(m_file);
    // Remembered for fail(), which may delete the file only if this download created it.
    m_createdTarget = opening.created;
    if (opening.opened)
        return true;
    qWarning() << "Failed to open" << m_file.fileName() << "for writing download to:" << opening.failure;
    return false;
}

void Rk5UpdateServerDownloader::requestSegment(int n)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("callback"), QStringLiteral("x"));
    query.addQueryItem(QStringLiteral("detectorname"), m_serviceDetectorLabel);
    query.addQueryItem(QStringLiteral("detsoftver"), formatSoftwareVersion(m_offeredDetectorVersion));
    query.addQueryItem(QStringLiteral("podsoftver"), formatSoftwareVersion(m_offeredPodVersion));
    query.addQueryItem(QStringLiteral("segnum"), QString::number(n));
    const QNetworkRequest request = updateServiceRequest(m_baseUrl, QStringLiteral("/detcode"), query, m_timing);

    if (m_reply) {
        qWarning("Old network reply is still active before downloading next segment");
        dropPendingReply();
    }

    // Recorded for the reply handler, which compares it with the number the server sends back.
    m_requestedSegment = n;
    QNetworkReply* reply = m_networkAccessManager->get(request);
    if (!reply) {
        qWarning() << "Failed to start get of segment" << n;
        fail();
        return;
    }
    // Must be set before signals arrive, because both slots ignore a sender that is not m_reply.
    m_reply = reply;
    limitReplyBody(reply, maximumReplyBodySize(m_serviceDetectorLabel));
    connect(reply, &QNetworkReply::downloadProgress, this, &Rk5UpdateServerDownloader::onSegmentProgress);
    connect(reply, &QNetworkReply::finished, this, &Rk5UpdateServerDownloader::onSegmentReplyFinished);
}

void Rk5UpdateServerDownloader::dropPendingReply()
{
    if (!m_reply)
        return;
    // Disconnecting comes first because abort() emits finished, which would otherwise enter
    // onSegmentReplyFinished() for a request that has been given up.
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

void Rk5UpdateServerDownloader::onSegmentReplyFinished()
{
    QNetworkReply* reply = m_reply;
    // A reply that is no longer the current one is ignored.
    if (!reply || reply != sender())
        return;
    // Deletion waits for the event loop, so the reply can still be read below. m_reply is cleared
    // now, so that requestSegment() does not take it for an active request.
    reply->deleteLater();
    m_reply = nullptr;
    const int n = m_requestedSegment;

    const QString failure = replyFailure(reply, m_timing);
    if (!failure.isEmpty()) {
        qWarning() << "Failed to download segment" << n << "-" << failure;
        fail();
        return;
    }

    const QByteArray body = reply->readAll();
    const SegmentReply segment = parseSegmentReply(body);
    if (!segment.valid) {
        qWarning("Unhandleable segment respose encountered");
        fail();
        return;
    }
    if (!segment.segmentExists) {
        qWarning() << "Requested segment" << n << "of" << m_totalSegments << "but server says it doesn't exist";
        fail();
        return;
    }
    // Segments are appended in order of arrival, so a wrong number would put data in the wrong
    // place.
    if (segment.number != n) {
        qWarning() << "We requested segment" << n << "but the server gave us segment" << segment.number;
        fail();
        return;
    }
    if (segment.detectorLabel != m_serviceDetectorLabel) {
        qWarning() << "We requested a segment for" << m_serviceDetectorLabel << "but got a segment for"
                   << segment.detectorLabel;
        fail();
        return;
    }
    // Bounds each segment by its part of the package, so an oversized reply is refused before it
    // is written.
    const qint64 share = segmentShare(n, m_totalSegments, m_appSize);
    if (segment.data.size() > share) {
        qWarning() << "Segment" << n << "holds" << segment.data.size() << "bytes but its share of the package is"
                   << share;
        fail();
        return;
    }

    qDebug() << "segment" << n << "has" << body.size() << "bytes of response which is " << segment.data.size()
             << "bytes of actual FW data";
    // An empty segment is not an error here; whether data is missing shows in the size check at
    // the end.
    if (!segment.data.isEmpty()) {
        const qint64 written = m_file.write(segment.data);
        // Flushing hands the buffered data to the system now, so a full disk is noticed at this
        // segment and not on closing.
        if (written != segment.data.size() || !m_file.flush()) {
            // A short write leaves no error of the file's own to name.
            const QString reason = m_file.error() != QFileDevice::NoError
                                       ? m_file.errorString()
                                       : QStringLiteral("%1 of %2 bytes written").arg(written).arg(segment.data.size());
            qWarning() << "Failed to write download segment to file:" << reason;
            fail();
            return;
        }
    }

    if (n < m_totalSegments) {
        requestSegment(n + 1);
        return;
    }
    // Short segments pass the check of their share, so the total is compared here: with an
    // m_appSize of 1000, a file of 950 bytes fails.
    if (m_file.size() != m_appSize) {
        qWarning() << "Downloaded" << m_file.size() << "bytes but the package has" << m_appSize;
        fail();
        return;
    }
    qInfo() << "Finished writing download to" << m_file.fileName();
    // Closed before the signal, because a listener may read the file by name straight away, as the
    // state machine does.
    m_file.close();
    emit finished(true);
}

void Rk5UpdateServerDownloader::onSegmentProgress(qint64 received, qint64 total)
{
    if (sender() != m_reply)
        return;
    const int n = m_requestedSegment;
    // Combines the current segment number with the bytes received for it, so progress also moves
    // within a segment.
    const DownloadEstimate estimate = estimateDownload(n, m_totalSegments, m_appSize, received, total);
    qDebug() << "Download" << estimate.packagePercent << "% complete, on segment" << n << "which is"
             << estimate.segmentPercent << "% complete";
    emit downloadProgress(estimate.packagePercent);
}

// Common end of a failed transfer. Callers return right after it, since listeners react to
// finished(false) before it comes back.
void Rk5UpdateServerDownloader::fail()
{
    if (m_file.isOpen()) {
        // Only a file this download made is removed, and only while the path still names it; a
        // file that was there before is left empty, so that no partial package remains in it.
        const bool remove = m_createdTarget && pathNamesOpenFile(m_file);
        if (!remove)
            m_file.resize(0);
        // Closed before removal, as some platforms refuse to delete an open file. The decision to
        // remove was made earlier because it needs the open file.
        m_file.close();
        if (remove)
            QFile::remove(m_file.fileName());
    }
    emit finished(false);
}

} // namespace fwup
