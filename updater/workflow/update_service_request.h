#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QtGlobal>

class QNetworkReply;

namespace fwup {

// Time-out of the update-service client; tests may shorten it.
struct UpdateServiceTiming
{
    // A request ends with an error when no byte has moved for this long (Qt's transfer time-out).
    int transferTimeoutMs = QNetworkRequest::DefaultTransferTimeoutConstant;
};

// The base URL with its path and query replaced. The reply is asked for uncompressed, so that
// Qt holds no more than the bytes that arrive.
QNetworkRequest updateServiceRequest(const QUrl& baseUrl, const QString& path, const QUrlQuery& query,
                                     const UpdateServiceTiming& timing);

// Aborts the reply as soon as its headers announce a compressed body or one longer than
// maximumBodySize, or its received body passes that size, so that such a body is never held.
void limitReplyBody(QNetworkReply* reply, qint64 maximumBodySize);

// Why a finished reply failed, or an empty text when it did not.
QString replyFailure(const QNetworkReply* reply, const UpdateServiceTiming& timing);

} // namespace fwup
