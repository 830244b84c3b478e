#include "tests/support/local_update_service.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace fwup::test {

// One accepted connection: reads one request and writes the reply it is given, in pieces.
class ServiceConnection : public QObject
{
public:
    explicit ServiceConnection(QTcpSocket* socket) : QObject(socket), socket(socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // The request target once the request head has arrived, else an empty URL.
    QUrl readRequest()
    {
        if (requestSeen)
            return QUrl();
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return QUrl();
        requestSeen = true;
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        return QUrl(QString::fromLatin1(words.value(1)));
    }

    void send(const QByteArray& head, const QByteArray& body, bool chunked, int chunkSize, int intervalMs,
              qint64 stopAfter, bool closeAtStop)
    {
        socket->write(head);
        pending = body.left(stopAfter);
        this->chunked = chunked;
        this->chunkSize = chunkSize > 0 ? chunkSize : qMax(1, pending.size());
        this->intervalMs = intervalMs;
        complete = stopAfter >= body.size();
        this->closeAtStop = closeAtStop;
        sendPiece();
    }

private:
    void sendPiece()
    {
        if (!pending.isEmpty()) {
            const QByteArray piece = pending.left(chunkSize);
            pending.remove(0, piece.size());
            if (chunked)
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                socket->write(piece);
        }
        if (!pending.isEmpty()) {
            QTimer::singleShot(intervalMs, this, [this] { sendPiece(); });
            return;
        }
        if (complete) {
            if (chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        } else if (closeAtStop) {
            socket->disconnectFromHost();
        }
    }

    QTcpSocket* socket;
    QByteArray buffer;
    bool requestSeen = false;
    QByteArray pending;
    bool chunked = false;
    int chunkSize = 0;
    int intervalMs = 0;
    bool complete = true;
    bool closeAtStop = false;
};

LocalUpdateService::LocalUpdateService(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalUpdateService::onNewConnection);
}

bool LocalUpdateService::listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server.serverPort();
    return true;
}

QUrl LocalUpdateService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

qint64 LocalUpdateService::appSize() const
{
    return announcedAppSize != fromPackage ? announcedAppSize : package.size();
}

int LocalUpdateService::totalSegments() const
{
    if (announcedTotalSegments != fromPackage)
        return int(announcedTotalSegments);
    return int((package.size() + segmentSize - 1) / segmentSize);
}

QByteArray LocalUpdateService::jsonp(const QJsonObject& object)
{
    return "x(" + QJsonDocument(object).toJson(QJsonDocument::Compact) + ")";
}

QByteArray LocalUpdateService::updateQueryBody() const
{
    if (!rawUpdateBody.isEmpty())
        return rawUpdateBody;
    QJsonObject object{
        {QStringLiteral("update"), updateAvailable},
        {QStringLiteral("appsize"), double(appSize())},
        {QStringLiteral("totalsegments"), double(totalSegments())},
        {QStringLiteral("detver"), detectorVersion},
        {QStringLiteral("podver"), podVersion},
    };
    if (updateFault == Fault::MissingKey)
        object.remove(missingKey);
    QByteArray body = jsonp(object);
    if (updateFault == Fault::TrailingLineBreak)
        body += '\n';
    return body;
}

QByteArray LocalUpdateService::segmentBody(int n) const
{
    const Fault fault = n == faultSegment ? segmentFault : Fault::None;
    if (n < 1 || n > totalSegments() || fault == Fault::SegmentNotValid)
        return jsonp({{QStringLiteral("request"), QStringLiteral("Segment number requested is not valid %1").arg(n)}});
    if (fault == Fault::UnexpectedRequest)
        return jsonp({{QStringLiteral("request"), QStringLiteral("Service closed for maintenance")}});

    QByteArray data = package.mid(qint64(n - 1) * segmentSize, segmentSize);
    if (fault == Fault::LongSegment)
        data += '\x5a';
    QString text = QString::fromLatin1(data.toBase64());
    if (fault == Fault::BadBase64)
        text = QStringLiteral("this is *not* base64!");
    if (fault == Fault::OversizedBody)
        text += QString(2 * segmentSize, QLatin1Char('A'));
    QJsonObject object{
        {QStringLiteral("segmentNumber"), fault == Fault::WrongSegmentNumber ? n - 1 : n},
        {QStringLiteral("detectorName"),
         fault == Fault::OtherDetectorName ? QStringLiteral("harrowel54") : detectorLabel},
        {QStringLiteral("segment"), text},
    };
    if (fault == Fault::MissingKey)
        object.remove(missingKey);
    QByteArray body = jsonp(object);
    if (fault == Fault::TrailingLineBreak)
        body += '\n';
    return body;
}

QByteArray LocalUpdateService::bodyFor(const QUrl& target, Fault& fault) const
{
    const QUrlQuery query(target);
    if (target.path() == QLatin1String("/update")) {
        fault = updateFault;
        return updateQueryBody();
    }
    if (target.path() == QLatin1String("/detcode")) {
        const int n = query.queryItemValue(QStringLiteral("segnum")).toInt();
        fault = n == faultSegment ? segmentFault : Fault::None;
        if (query.queryItemValue(QStringLiteral("detectorname")) != detectorLabel)
            return jsonp({{QStringLiteral("request"),
                           QStringLiteral("Segment number requested is not valid %1").arg(n)}});
        return segmentBody(n);
    }
    fault = Fault::ErrorStatus;
    return "not found";
}

void LocalUpdateService::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* connection = new ServiceConnection(socket);
        connect(socket, &QTcpSocket::readyRead, connection, [this, connection] {
            const QUrl target = connection->readRequest();
            if (target.isEmpty())
                return;
            requests.append(target);
            QPointer<ServiceConnection> alive(connection);
            QTimer::singleShot(replyDelayMs, connection, [this, alive, target] {
                if (alive)
                    answer(alive, target);
            });
        });
    }
}

void LocalUpdateService::answer(ServiceConnection* connection, const QUrl& target)
{
    Fault fault = Fault::None;
    QByteArray body = bodyFor(target, fault);
    if (fault == Fault::Silent)
        return;

    QByteArray head = fault == Fault::ErrorStatus ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n";
    if (fault == Fault::ErrorStatus)
        body = "the service is not well";
    head += "Content-Type: application/javascript\r\nConnection: close\r\n";
    const bool chunked = !announceLength;
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "\r\n";

    const bool stopsEarly = fault == Fault::CutMidBody || fault == Fault::EndlessBody;
    connection->send(head, body, chunked, chunkSize, chunkIntervalMs, stopsEarly ? body.size() / 2 : body.size(),
                     fault == Fault::CutMidBody);
}

} // namespace fwup::test
