/*
 * Sends one asynchronous query to the update service and keeps the answer until a downloader is
 * wanted. searchForUpdates only starts the request; when the network manager reports it finished,
 * onQueryReplyFinished stores the parsed offer in the members and emits searchFinished.
 * createDownloader builds from those members, so it returns null until a reply has offered an
 * update.
 */
#include "updater/workflow/rk5_update_server_firmware_locator.h"

#include "updater/workflow/rk5_update_server_downloader.h"
#include "updater/workflow/update_service_replies.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace fwup {

Rk5UpdateServerFirmwareLocator::Rk5UpdateServerFirmwareLocator(int detectorType, const QString& detectorLabel,
                                                               const QUrl& baseUrl, const UpdateServiceTiming& timing)
    : m_servedDetectorType(detectorType),
      m_serviceDetectorLabel(detectorLabel),
      m_baseUrl(baseUrl),
      m_timing(timing),
      m_networkAccessManager(std::make_unique<QNetworkAccessManager>())
{
    // Redirects are followed unless they lead from https to plain http.
    m_networkAccessManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Connected on the manager, not on each reply, so replies aborted by limitReplyBody end in the
    // same slot.
    connect(m_networkAccessManager.get(), &QNetworkAccessManager::finished, this,
            &Rk5UpdateServerFirmwareLocator::onQueryReplyFinished);
}

Rk5UpdateServerFirmwareLocator::~Rk5UpdateServerFirmwareLocator()
{
    // Replies still running are aborted with the manager; their end is no search result.
    m_networkAccessManager->disconnect(this);
}

bool Rk5UpdateServerFirmwareLocator::searchForUpdates(const DetectorInfo& detector)
{
    // False means that no request was sent, so no searchFinished follows.
    if (detector.detectorType != m_servedDetectorType)
        return false;

    // The service is always asked for the newest firmware, whatever the detector runs now.
    QUrlQuery query;
    // Makes the body "x({...})"; jsonpObjectText counts on that single closing parenthesis.
    query.addQueryItem(QStringLiteral("callback"), QStringLiteral("x"));
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("getdetver"));
    query.addQueryItem(QStringLiteral("detectorname"), m_serviceDetectorLabel);
    query.addQueryItem(QStringLiteral("detsoftver"), QStringLiteral("0.0.0"));
    query.addQueryItem(QStringLiteral("podsoftver"), QStringLiteral("0.0.0"));
    QNetworkReply* reply =
        m_networkAccessManager->get(updateServiceRequest(m_baseUrl, QStringLiteral("/update"), query, m_timing));
    // Attached before control returns to the event loop, so the checks are in place when headers
    // and data arrive.
    limitReplyBody(reply, maximumReplyBodySize(m_serviceDetectorLabel));
    return true;
}

std::unique_ptr<FirmwareDownloader> Rk5UpdateServerFirmwareLocator::createDownloader()
{
    if (!m_updateAvailable)
        return nullptr;
    // No parent is passed because the returned unique_ptr owns the downloader; a QObject parent
    // would be a second owner.
    return std::make_unique<Rk5UpdateServerDownloader>(m_offeredDetectorVersion, m_offeredPodVersion, m_baseUrl,
                                                       m_serviceDetectorLabel, m_totalSegments, m_appSize,
                                                       nullptr, m_timing);
}

void Rk5UpdateServerFirmwareLocator::clearReplyFields()
{
    m_updateAvailable = false;
    m_appSize = 0;
    m_totalSegments = 0;
    m_offeredDetectorVersion = SoftwareVersion();
    m_offeredPodVersion = SoftwareVersion();
}

void Rk5UpdateServerFirmwareLocator::onQueryReplyFinished(QNetworkReply* reply)
{
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Clearing before any check means a failed or malformed reply withdraws an earlier offer.
    clearReplyFields();

    const QString failure = replyFailure(reply, m_timing);
    if (!failure.isEmpty()) {
        qWarning() << "Failed to check for latest version" << failure;
        emit searchFinished();
        return;
    }

    const UpdateQueryReply parsed = parseUpdateQueryReply(reply->readAll());
    if (!parsed.valid) {
        qWarning("Failed to parse server response for latest version");
    } else {
        // For an offered update the parser has already matched size and count, for example 1000000
        // bytes with 2 segments.
        m_updateAvailable = parsed.updateAvailable;
        m_appSize = parsed.appSize;
        m_totalSegments = parsed.totalSegments;
        m_offeredDetectorVersion = parsed.detectorVersion;
        m_offeredPodVersion = parsed.podVersion;
        if (m_updateAvailable) {
            qInfo() << QStringLiteral("There is an update available for %1: det %2, pod %3. It is %4 bytes (%5 MB)")
                           .arg(m_serviceDetectorLabel, formatSoftwareVersion(m_offeredDetectorVersion),
                                formatSoftwareVersion(m_offeredPodVersion), QString::number(m_appSize),
                                QString::number(m_appSize / 1000000.0, 'g', 6));
        } else {
            qDebug() << "Server indicates no update available for" << m_serviceDetectorLabel;
        }
    }
    // Emitted last, so that directly connected listeners already see the new offer.
    emit searchFinished();
}

} // namespace fwup
