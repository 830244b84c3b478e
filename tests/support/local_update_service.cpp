/*
 * Answers HTTP requests on a loopback port with JSONP bodies built from a package held in memory,
 * and spoils chosen replies on purpose. Each accepted socket gets a ServiceConnection, which
 * gathers the request head; the service records the request, waits the reply delay and then
 * answers. bodyFor() picks the body and reports the fault in force: faults of content are already
 * worked into that body, while those of status, compression, length or an early stop are applied
 * in answer(). send() then writes the head and feeds out the body by timer. It all runs on one
 * thread's event loop, so the client under test needs that loop running too.
 */
#include "tests/support/local_update_service.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

namespace fwup::test {

// One accepted connection: reads one request and writes the reply it is given, in pieces.
class ServiceConnection : public QObject
{
public:
    // The connection is a child of its socket, so it is destroyed together with it and needs no
    // deletion of its own.
    explicit ServiceConnection(QTcpSocket* socket) : QObject(socket), socket(socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // The request target once the request head has arrived, else an empty URL.
    QUrl readRequest()
    {
        // One request is read per connection; bytes that arrive after its head are left unread.
        if (requestSeen)
            return QUrl();
        buffer += socket->readAll();
        // The head may come in several reads, so the buffer grows until the blank line that ends
        // it has arrived.
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return QUrl();
        requestSeen = true;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // removes. For "GET /update HTTP/1.1" the second word, "/update", is the target.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // A request line without a second word gives an empty URL, which the caller takes for an
        // unfinished head; such a request is neither recorded nor answered.
        return QUrl(QString::fromLatin1(words.value(1)));
    }

    // The header fields of the request, by lower-case name.
    QHash<QByteArray, QByteArray> headers;

    // padding: blanks sent after the body (not in chunked coding), as fast as the client takes them.
    void send(const QByteArray& head, const QByteArray& body, bool chunked, int chunkSize, int intervalMs,
              qint64 stopAfter, bool closeAtStop, qint64 padding = 0)
    {
        socket->write(head);
        pending = body.left(stopAfter);
        this->chunked = chunked;
        // A chunk size of 0 means the whole body in one piece; the lower bound of 1 keeps the size
        // positive for an empty body.
        this->chunkSize = chunkSize > 0 ? chunkSize : qMax(1, pending.size());
        this->intervalMs = intervalMs;
        // False when the body is to stop early; sendPiece() then leaves out the regular end of the
        // reply.
        complete = stopAfter >= body.size();
        this->closeAtStop = closeAtStop;
        paddingLeft = chunked ? 0 : padding;
        // The client's thread is this one. Queued, each piece waits behind the events the client
        // has already been sent, as it would with a service elsewhere: under Wine, pieces sent
        // straight from bytesWritten kept the client from seeing the reply's headers until all
        // the padding had arrived, and the process held all of it at once.
        if (paddingLeft > 0)
            connect(socket, &QTcpSocket::bytesWritten, this, [this] { sendPadding(); }, Qt::QueuedConnection);
        sendPiece();
    }

private:
    // Keeps a few pieces of blanks queued until all are sent; only these are ever held.
    void sendPadding()
    {
        // A client that refused the reply has closed the connection: nothing more is sent.
        if (paddingLeft <= 0 || !pending.isEmpty() || !socket->isOpen())
            return;
        const QByteArray blanks(65536, ' ');
        // At most about four pieces, 262144 bytes, wait in the socket at a time. The loop stops
        // there, and the next bytesWritten signal brings control back to top it up.
        while (paddingLeft > 0 && socket->bytesToWrite() < 4 * blanks.size()) {
            const QByteArray piece = blanks.left(int(qMin<qint64>(paddingLeft, blanks.size())));
            paddingLeft -= piece.size();
            socket->write(piece);
        }
        // disconnectFromHost() still sends what is queued before it closes, so the last blanks are
        // not lost.
        if (paddingLeft == 0)
            socket->disconnectFromHost();
    }

    void sendPiece()
    {
        // The client may have gone away during the pause between two pieces.
        if (!socket->isOpen())
            return;
        if (!pending.isEmpty()) {
            const QByteArray piece = pending.left(chunkSize);
            pending.remove(0, piece.size());
            // Chunked coding puts the length of each piece before it in hexadecimal: 100 bytes go
            // out as "64", a line break, the bytes and another line break.
            if (chunked)
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                socket->write(piece);
        }
        if (!pending.isEmpty()) {
            // Even a pause of 0 goes through the event loop, so the client can work between
            // pieces. With this object as context, the timer does nothing once the connection is
            // destroyed.
            QTimer::singleShot(intervalMs, this, [this] { sendPiece(); });
            return;
        }
        // Padding starts only after the last piece of the body; until then sendPadding() returns
        // at once, because pending is not empty.
        if (paddingLeft > 0) {
            sendPadding();
            return;
        }
        // A complete reply ends with the empty last chunk, if chunked, and a close. One that stops
        // early is either closed without that chunk or, when closeAtStop is false, left open and
        // silent until the client leaves.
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
    qint64 paddingLeft = 0;
};

namespace {

QByteArray unicodeEscaped(const QString& text)
{
    static const char digits[] = "0123456789abcdef";
    // Six bytes for each UTF-16 unit and two for the quotes. A character outside the basic plane
    // is two units and so becomes two escapes, as JSON requires.
    QByteArray escaped(text.size() * 6 + 2, Qt::Uninitialized);
    char* out = escaped.data();
    *out++ = '"';
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        *out++ = '\\';
        *out++ = 'u';
        // Takes the four hexadecimal digits from the highest down: "/" is 0x002f and gives 0, 0,
        // 2, f.
        for (int shift = 12; shift >= 0; shift -= 4)
            *out++ = digits[(unit >> shift) & 0xf];
    }
    *out = '"';
    return escaped;
}

// The object's JSON with every text, keys included, in its longest valid form.
QByteArray unicodeEscapedJson(const QJsonObject& object)
{
    QByteArray json = "{";
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (json.size() > 1)
            json += ',';
        json += unicodeEscaped(it.key()) + ':';
        if (it.value().isString()) {
            json += unicodeEscaped(it.value().toString());
        } else {
            // QJsonDocument holds only an array or an object, so a plain value is written inside
            // an array and the brackets are cut off: [3] becomes 3.
            const QByteArray array = QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact);
            json += array.mid(1, array.size() - 2);
        }
    }
    return json + '}';
}

} // namespace

QByteArray LocalUpdateService::gzipWithPadding(const QByteArray& body, qint64 padding)
{
    // The zeroed structure makes zlib use its own default allocation functions.
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray compressed;
    QByteArray out(1 << 16, Qt::Uninitialized);
    const auto feed = [&](const QByteArray& input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = uInt(input.size());
        // A full output buffer means deflate may have more to give, so it is called again until it
        // leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            compressed.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(body, Z_NO_FLUSH);
    const QByteArray blanks(1 << 20, ' ');
    // The last round is cut to what is left, so exactly padding blanks are fed in, at most 1 MiB
    // at a time.
    for (qint64 left = padding; left > 0; left -= blanks.size())
        feed(blanks.left(int(qMin<qint64>(left, blanks.size()))), Z_NO_FLUSH);
    // Finishing with no further input drains what deflate still holds and writes the gzip trailer.
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return compressed;
}

LocalUpdateService::LocalUpdateService(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalUpdateService::onNewConnection);
}

bool LocalUpdateService::listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    // Kept apart from the server, whose serverPort() is 0 once it stops listening; baseUrl() must
    // still name the old port after close().
    m_port = m_server.serverPort();
    return true;
}

QUrl LocalUpdateService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

qint64 LocalUpdateService::appSize() const
{
    // The marker is the smallest qint64, so a test can also announce 0 or an ordinary negative
    // size.
    return announcedAppSize != fromPackage ? announcedAppSize : package.size();
}

int LocalUpdateService::totalSegments() const
{
    if (announcedTotalSegments != fromPackage)
        return int(announcedTotalSegments);
    // Rounds up: 740000 bytes make one segment, 740001 make two, and an empty package makes none.
    return int((package.size() + segmentSize - 1) / segmentSize);
}

QByteArray LocalUpdateService::jsonp(const QJsonObject& object)
{
    return "x(" + QJsonDocument(object).toJson(QJsonDocument::Compact) + ")";
}

QByteArray LocalUpdateService::updateQueryBody() const
{
    // A raw body is sent as it is, so MissingKey and TrailingLineBreak do not touch it; faults
    // applied in answer() still do.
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
    // Segments count from 1. The upper bound follows the announced total, so when that exceeds the
    // package, the surplus segments are served with an empty text.
    if (n < 1 || n > totalSegments() || fault == Fault::SegmentNotValid)
        return jsonp({{QStringLiteral("request"), QStringLiteral("Segment number requested is not valid %1").arg(n)}});
    if (fault == Fault::UnexpectedRequest)
        return jsonp({{QStringLiteral("request"), QStringLiteral("Service closed for maintenance")}});

    // Segment 2 starts at byte 740000; the last segment is as short as what remains. The product
    // is formed in 64 bits so that a large n cannot overflow it.
    QByteArray data = package.mid(qint64(n - 1) * segmentSize, segmentSize);
    if (fault == Fault::LongSegment)
        data += '\x5a';
    QString text = QString::fromLatin1(data.toBase64());
    if (fault == Fault::BadBase64)
        text = QStringLiteral("this is *not* base64!");
    // For WrongSegmentNumber just the number is one too low; the text still holds the data of
    // segment n.
    QJsonObject object{
        {QStringLiteral("segmentNumber"), fault == Fault::WrongSegmentNumber ? n - 1 : n},
        {QStringLiteral("detectorName"),
         fault == Fault::OtherDetectorName ? QStringLiteral("harrowel54") : detectorLabel},
        {QStringLiteral("segment"), text},
    };
    if (fault == Fault::MissingKey)
        object.remove(missingKey);
    QByteArray body;
    switch (segmentTextForm) {
    case TextForm::Compact: body = jsonp(object); break;
    // Only texts hold a "/": compact JSON has none between its tokens.
    case TextForm::EscapedSlashes: body = jsonp(object).replace("/", "\\/"); break;
    case TextForm::UnicodeEscapes: body = "x(" + unicodeEscapedJson(object) + ")"; break;
    }
    // Valid JSON still, white space after the "{", but longer than any segment can need.
    if (fault == Fault::OversizedBody)
        body.insert(3, QByteArray(8 * segmentSize, ' '));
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
        // A missing or non-numeric segnum becomes 0, which segmentBody() refuses as out of range.
        const int n = query.queryItemValue(QStringLiteral("segnum")).toInt();
        fault = n == faultSegment ? segmentFault : Fault::None;
        if (query.queryItemValue(QStringLiteral("detectorname")) != detectorLabel)
            return jsonp({{QStringLiteral("request"),
                           QStringLiteral("Segment number requested is not valid %1").arg(n)}});
        return segmentBody(n);
    }
    // Any other path borrows the ErrorStatus fault, so that answer() replies with status 500.
    fault = Fault::ErrorStatus;
    return "not found";
}

void LocalUpdateService::onNewConnection()
{
    // One signal may stand for several waiting connections, so all are taken. The sockets belong
    // to the server, a member of this service, and do not outlive it.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* connection = new ServiceConnection(socket);
        connect(socket, &QTcpSocket::readyRead, connection, [this, connection] {
            const QUrl target = connection->readRequest();
            if (target.isEmpty())
                return;
            // Both lists grow together, so the same index names one request in each. This happens
            // before the delay, so even a request that is never answered is recorded.
            requests.append(target);
            requestHeaders.append(connection->headers);
            QPointer<ServiceConnection> alive(connection);
            // The delay is read now, but the faults and the package are read when the timer fires;
            // changing them in between changes this reply.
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
    // The connection stays open, so the client has to run into its own timeout.
    if (fault == Fault::Silent)
        return;

    QByteArray head = fault == Fault::ErrorStatus ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n";
    if (fault == Fault::ErrorStatus)
        body = "the service is not well";
    head += "Content-Type: application/javascript\r\nConnection: close\r\n";
    if (fault == Fault::GzipBomb) {
        // Compressed before the length is taken, so Content-Length gives the size of the gzip
        // stream and not of the inflated text.
        body = gzipWithPadding(body, bombPadding);
        head += "Content-Encoding: gzip\r\n";
    }
    const qint64 padding = fault == Fault::LongAnnouncedLength ? bombPadding : 0;
    // Padding forces a Content-Length even when announceLength is false, because that fault lies
    // in the announced length.
    const bool chunked = !announceLength && padding == 0;
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(body.size() + padding) + "\r\n";
    head += "\r\n";

    const bool stopsEarly = fault == Fault::CutMidBody || fault == Fault::EndlessBody;
    // The head announces the full size while only half is sent: of 101 bytes, 50. Only CutMidBody
    // closes the connection at that point; EndlessBody leaves it open.
    connection->send(head, body, chunked, chunkSize, chunkIntervalMs, stopsEarly ? body.size() / 2 : body.size(),
                     fault == Fault::CutMidBody, padding);
}

} // namespace fwup::test
