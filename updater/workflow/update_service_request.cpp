#include "updater/workflow/update_service_request.h"

#include <QNetworkReply>

namespace fwup {

namespace {

const char* const oversizedProperty = "fwupOversizedBody";

} // namespace

QNetworkRequest updateServiceRequest(const QUrl& baseUrl, const QString& path, const QUrlQuery& query,
                                     const UpdateServiceTiming& timing)
{
    QUrl url = baseUrl;
    url.setPath(path);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(timing.transferTimeoutMs);
    return request;
}

void limitReplyBody(QNetworkReply* reply, qint64 maximumBodySize)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maximumBodySize](qint64 received, qint64 total) {
                         if (received <= maximumBodySize && total <= maximumBodySize)
                             return;
                         if (reply->property(oversizedProperty).isValid())
                             return;
                         reply->setProperty(oversizedProperty, maximumBodySize);
                         reply->abort();
                     });
}

QString replyFailure(const QNetworkReply* reply, const UpdateServiceTiming& timing)
{
    const QVariant oversized = reply->property(oversizedProperty);
    if (oversized.isValid())
        return QStringLiteral("Reply longer than %1 bytes").arg(oversized.toLongLong());
    if (reply->error() == QNetworkReply::NoError)
        return QString();
    // Qt cancels a request whose transfer time-out passes; nothing else here cancels one.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("No data from the update service for %1 ms").arg(timing.transferTimeoutMs);
    return reply->errorString();
}

} // namespace fwup
