#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace fwup::test {

// A small HTTP/1.1 server on 127.0.0.1 that plays the update service: "/update" offers the
// package it is given, "/detcode" serves it in segments of 740000 bytes, both as JSONP bodies
// "x({...})". Each reply can be spoilt in one of the ways a real service or network fails.
class LocalUpdateService : public QObject
{
    Q_OBJECT
public:
    static constexpr int segmentSize = 740000;

    enum class Fault {
        None,
        ErrorStatus,         // HTTP 500 with a plain body
        CutMidBody,          // half the announced body, then the connection is closed
        EndlessBody,         // half the announced body, then silence on an open connection
        Silent,              // the request is read and never answered
        WrongSegmentNumber,  // the segment before the one asked for
        OtherDetectorName,   // another detector's name in the reply
        BadBase64,           // a segment text that is not base64
        SegmentNotValid,     // "Segment number requested is not valid " for a segment that exists
        UnexpectedRequest,   // a "request" text the client does not know
        MissingKey,          // the key named by missingKey left out
        TrailingLineBreak,   // a line break after the closing parenthesis
        LongSegment,         // one byte more than the segment's share of the package
        OversizedBody,       // valid JSON far longer than any segment needs (white space)
        GzipBomb,            // the body gzip-compressed with bombPadding blanks after it, whatever was asked for
        LongAnnouncedLength, // a Content-Length bombPadding bytes past the body, and that many blanks sent
    };

    // How the segment text is written in JSON; every form is valid JSON of the same text.
    enum class TextForm {
        Compact,          // as Qt writes it
        EscapedSlashes,   // "/" written as "\/", as many JSON encoders do
        UnicodeEscapes,   // every character of the text and of the detector name as "\uXXXX"
    };

    explicit LocalUpdateService(QObject* parent = nullptr);

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    // Stops listening; the base URL then names a port where nobody answers.
    void close() { m_server.close(); }
    QUrl baseUrl() const;

    // The service's bodies as the fault switches leave them.
    QByteArray updateQueryBody() const;
    QByteArray segmentBody(int n) const;
    // The JSONP wrapping of an object, as the service writes it.
    static QByteArray jsonp(const QJsonObject& object);

    // What the service offers.
    QString detectorLabel = QStringLiteral("harrowel44");
    QByteArray package;
    bool updateAvailable = true;
    QString detectorVersion = QStringLiteral("1.6.2");
    QString podVersion = QStringLiteral("0.0.0");
    // Sent as the "/update" body instead of the one made from the fields when not empty.
    QByteArray rawUpdateBody;
    // The sizes announced by "/update"; fromPackage: those of the package.
    static constexpr qint64 fromPackage = std::numeric_limits<qint64>::min();
    qint64 announcedAppSize = fromPackage;
    qint64 announcedTotalSegments = fromPackage;

    // Faults: updateFault spoils every "/update" reply, segmentFault the reply for faultSegment.
    Fault updateFault = Fault::None;
    Fault segmentFault = Fault::None;
    int faultSegment = 1;
    QString missingKey;
    // The blanks a GzipBomb inflates to and a LongAnnouncedLength body carries after the reply.
    qint64 bombPadding = 256 * 1024 * 1024;
    TextForm segmentTextForm = TextForm::Compact;

    // Timing of the replies: a delay before each reply, and bodies sent in pieces with a pause
    // between them (chunkSize 0: the whole body at once).
    int replyDelayMs = 0;
    int chunkSize = 0;
    int chunkIntervalMs = 0;
    // false: bodies are sent with chunked transfer coding, so that their size is not known ahead.
    bool announceLength = true;

    // The path and query of every request received, in order, and its header fields by
    // lower-case name.
    QList<QUrl> requests;
    QList<QHash<QByteArray, QByteArray>> requestHeaders;

    qint64 appSize() const;
    int totalSegments() const;

    // The gzip stream (RFC 1952) of the body followed by padding blanks, compressed piece by piece
    // so that the inflated text is never held.
    static QByteArray gzipWithPadding(const QByteArray& body, qint64 padding);

private:
    void onNewConnection();
    void answer(class ServiceConnection* connection, const QUrl& target);
    QByteArray bodyFor(const QUrl& target, Fault& fault) const;

    QTcpServer m_server;
    quint16 m_port = 0;
};

} // namespace fwup::test
