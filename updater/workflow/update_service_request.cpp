#include "updater/workflow/update_service_request.h"

#include <QNetworkReply>

namespace fwup {

namespace {

// Why limitReplyBody aborted a reply.
const char* const refusalProperty = "fwupRefusedReply";

void refuse(QNetworkReply* reply, const QString& reason)
{
    if (reply->property(refusalProperty).isValid())
        return;
    reply->setProperty(refusalProperty, reason);
    reply->abort();
}

// Checks what the headers say before any of the body is read.
void checkHeaders(QNetworkReply* reply, qint64 maximumBodySize)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
    if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
        refuse(reply, QStringLiteral("Reply compressed as %1, which was not asked for")
                          .arg(QString::fromLatin1(encoding.left(40))));
        return;
    }
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && announced > maximumBodySize)
        refuse(reply, QStringLiteral("Reply of %1 bytes announced, longer than %2 bytes")
                          .arg(announced)
                          .arg(maximumBodySize));
}

void checkReceived(QNetworkReply* reply, qint64 received, qint64 maximumBodySize)
{
    if (received > maximumBodySize)
        refuse(reply, QStringLiteral("Reply longer than %1 bytes").arg(maximumBodySize));
}

} // namespace

QNetworkRequest updateServiceRequest(const QUrl& baseUrl, const QString& path, const QUrlQuery& query,
                                     const UpdateServiceTiming& timing)
{
    QUrl url = baseUrl;
    url.setPath(path);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(timing.transferTimeoutMs);
    // Without a header of its own Qt asks for gzip and inflates it unchecked.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void limitReplyBody(QNetworkReply* reply, qint64 maximumBodySize)
{
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, maximumBodySize] { checkHeaders(reply, maximumBodySize); });
    // Qt reports progress only now and then; every arrival of data is seen here.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, maximumBodySize] { checkReceived(reply, reply->bytesAvailable(), maximumBodySize); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maximumBodySize](qint64 received, qint64) {
                         checkReceived(reply, received, maximumBodySize);
                     });
}

QString replyFailure(const QNetworkReply* reply, const UpdateServiceTiming& timing)
{
    const QVariant refusal = reply->property(refusalProperty);
    if (refusal.isValid())
        return refusal.toString();
    if (reply->error() == QNetworkReply::NoError)
        return QString();
    // Qt cancels a request whose transfer time-out passes; nothing else here cancels one.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("No data from the update service for %1 ms").arg(timing.transferTimeoutMs);
    return reply->errorString();
}

} // namespace fwup
