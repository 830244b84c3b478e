/*
 * Turns raw update service replies into checked structs and does the arithmetic of splitting a
 * package into segments. Both parse functions unwrap the body, then pass each expected key through
 * examine with a reader for its type; one missing or malformed key makes the whole result invalid.
 * The size functions all build on updateServiceSegmentSize, so the consistency check, the progress
 * estimate and the reply limit agree. Nothing is kept between calls.
 */
#include "updater/workflow/update_service_replies.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace fwup {

namespace {

// Numbers and texts are accepted too, by QVariant's rules: 0, "0", "false" and an empty text give
// false, while other texts, even "no", give true. Null, arrays and objects are malformed.
bool readBoolean(const QJsonValue& value, bool& out)
{
    switch (value.type()) {
    case QJsonValue::Bool:
    case QJsonValue::Double:
    case QJsonValue::String:
        out = value.toVariant().toBool();
        return true;
    default:
        return false;
    }
}

// Whole numbers within int's range only; a fraction or a huge number is malformed.
bool readInteger(const QJsonValue& value, int& out)
{
    if (value.isBool()) {
        out = value.toBool() ? 1 : 0;
        return true;
    }
    // Text must be a whole decimal number once trimmed: " 42 " gives 42, "42.0" fails and leaves
    // out untouched.
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        if (ok)
            out = parsed;
        return ok;
    }
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is tested before the cast because converting a double outside int's range is
    // undefined behaviour.
    if (!std::isfinite(number) || std::trunc(number) != number
        || number < double(std::numeric_limits<int>::min()) || number > double(std::numeric_limits<int>::max()))
        return false;
    out = int(number);
    return true;
}

// Numbers and booleans are turned into their text, so a label sent as 5 reads as "5".
bool readText(const QJsonValue& value, QString& out)
{
    switch (value.type()) {
    case QJsonValue::String:
    case QJsonValue::Double:
    case QJsonValue::Bool:
        out = value.toVariant().toString();
        return true;
    default:
        return false;
    }
}

// Only the JSON type decides here; any text counts as well formed, whatever version it parses to.
bool readVersion(const QJsonValue& value, SoftwareVersion& out)
{
    if (!value.isString())
        return false;
    out = parseSoftwareVersion(value.toString());
    return true;
}

// Parses the JSONP body into an object; false (with the debug line) when the JSON is broken.
bool parseObject(const QByteArray& body, const char* errorLine, QJsonObject& out)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonpObjectText(body), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << errorLine << error.errorString();
        return false;
    }
    // A top-level array gives an empty object here, so the fault shows up later as missing keys.
    out = document.object();
    return true;
}

// Looks one key up and reads it, logging what is wrong with it; false on any fault.
template <typename Reader, typename Value>
bool examine(const QJsonObject& object, const char* key, const char* prefix, Reader read, Value& out)
{
    const QString name = QString::fromLatin1(key);
    if (!object.contains(name)) {
        qDebug() << prefix << "does not contain" << name;
        return false;
    }
    if (!read(object.value(name), out)) {
        // The joined prefix is a temporary that lives until the end of this statement, long enough
        // for constData.
        qDebug() << (QByteArray(prefix) + "'s").constData() << name << "malformed";
        return false;
    }
    return true;
}

} // namespace

// For example, x({"a":1}) becomes {"a":1}. The closing parenthesis must be the last byte before
// the end or the NUL, since exactly one byte is dropped whatever it is.
QByteArray jsonpObjectText(const QByteArray& body)
{
    QByteArray text = body;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const int brace = text.indexOf('{');
    if (brace > 0)
        text.remove(0, brace);
    text.chop(1);
    return text;
}

UpdateQueryReply parseUpdateQueryReply(const QByteArray& body)
{
    UpdateQueryReply reply;
    QJsonObject object;
    if (!parseObject(body, "Error parsing update query response JSON:", object))
        return reply;

    const char* const prefix = "Update query response";
    bool valid = true;
    // Every key is examined, so that the log names all that is wrong.
    valid = examine(object, "update", prefix, readBoolean, reply.updateAvailable) && valid;
    // examine stands left of && because the right operand would be skipped once valid is false.
    valid = examine(object, "appsize", prefix, readInteger, reply.appSize) && valid;
    valid = examine(object, "totalsegments", prefix, readInteger, reply.totalSegments) && valid;
    valid = examine(object, "detver", prefix, readVersion, reply.detectorVersion) && valid;
    valid = examine(object, "podver", prefix, readVersion, reply.podVersion) && valid;

    // Sizes are compared only for an offered update; without one they need only be integers.
    if (valid && reply.updateAvailable && !describesPackage(reply.totalSegments, reply.appSize)) {
        qDebug() << "Update query response's totalsegments" << reply.totalSegments << "cannot hold appsize"
                 << reply.appSize;
        valid = false;
    }
    // A fresh struct is returned so that no half-filled fields reach the caller.
    if (!valid)
        return UpdateQueryReply();
    reply.valid = true;
    return reply;
}

SegmentReply parseSegmentReply(const QByteArray& body)
{
    SegmentReply reply;
    QJsonObject object;
    if (!parseObject(body, "Error parsing segment download response JSON:", object))
        return reply;

    const QString request = QStringLiteral("request");
    // A "request" key marks an answer about the request itself, so the segment keys are not looked
    // for.
    if (object.contains(request)) {
        if (object.value(request).toVariant().toString().startsWith(
                QLatin1String("Segment number requested is not valid "))) {
            // Valid while segmentExists stays false: the service answered properly, but has no
            // such segment.
            reply.valid = true;
        } else {
            qWarning("Unexpected response from the server");
        }
        return reply;
    }

    const auto readBase64 = [](const QJsonValue& value, QByteArray& out) {
        if (!value.isString())
            return false;
        // With the abort option a stray character fails the decoding; by default it would be
        // skipped and the data would come out wrong unnoticed.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        out = *decoded;
        return true;
    };
    const char* const prefix = "Download segment response";
    bool valid = true;
    valid = examine(object, "segmentNumber", prefix, readInteger, reply.number) && valid;
    valid = examine(object, "detectorName", prefix, readText, reply.detectorLabel) && valid;
    valid = examine(object, "segment", prefix, readBase64, reply.data) && valid;
    if (!valid)
        return SegmentReply();
    reply.valid = true;
    reply.segmentExists = true;
    return reply;
}

bool describesPackage(int totalSegments, qint64 appSize)
{
    if (totalSegments < 0 || appSize < 0)
        return false;
    // Division rounded up: 740000 bytes need 1 segment, 740001 need 2, and an empty package needs
    // 0.
    const qint64 needed = (appSize + updateServiceSegmentSize - 1) / updateServiceSegmentSize;
    return totalSegments == needed;
}

qint64 segmentShare(int n, int totalSegments, qint64 appSize)
{
    // Segment 1 is let through even when the count is 0; its share of an empty package is then 0.
    if (n < 1 || n > qMax(totalSegments, 1))
        return 0;
    // Widened before multiplying, as an int product would overflow from segment 2904 on. For
    // 1000000 bytes, segment 2 starts at 740000 and carries 260000.
    const qint64 before = qint64(n - 1) * updateServiceSegmentSize;
    return qBound<qint64>(0, appSize - before, updateServiceSegmentSize);
}

// Earlier segments count as complete and the current one by its fraction. With 1000000 bytes in 2
// segments and a quarter of segment 2 received, that is (740000 + 65000) / 1000000, shown as 80
// percent.
DownloadEstimate estimateDownload(int n, int totalSegments, qint64 appSize, qint64 received, qint64 total)
{
    const qint64 share = segmentShare(n, totalSegments, appSize);
    // Base64 writes 3 bytes as 4 characters, so a full segment is estimated at 986666 bytes.
    if (total <= 0)
        total = qint64(4.0 / 3.0 * double(share));

    // A reply longer than announced or estimated (the JSON around the data) counts as the whole
    // segment.
    const double segmentFraction = total > 0 ? qBound(0.0, double(received) / double(total), 1.0) : 0.0;
    double packageFraction = 0.0;
    if (appSize > 0) {
        packageFraction =
            (double(n - 1) * updateServiceSegmentSize + segmentFraction * double(share)) / double(appSize);
    } else {
        // An empty package: the share of the segments done.
        packageFraction = (double(n - 1) + segmentFraction) / double(qMax(totalSegments, 1));
    }
    DownloadEstimate estimate;
    // Truncating instead of rounding keeps 99.9 at 99, so 100 is not shown early.
    estimate.packagePercent = qBound(0, int(std::trunc(packageFraction * 100)), 100);
    estimate.segmentPercent = int(std::trunc(segmentFraction * 100));
    return estimate;
}

qint64 maximumReplyBodySize(const QString& detectorLabel)
{
    // JSON may write any character of a text as "\uXXXX": six bytes for each UTF-16 unit of the
    // base64 text and of the name.
    constexpr qint64 longestEscape = 6;
    // Base64 pads to whole groups of four: 740000 bytes become 986668 characters. With a label of
    // 10 characters the limit is 6 * 986678 + 4096 = 5924164 bytes.
    const qint64 base64Size = (updateServiceSegmentSize + 2) / 3 * 4;
    // Keys in their longest form, the segment number, the callback and some white space.
    constexpr qint64 framing = 4096;
    return longestEscape * (base64Size + detectorLabel.size()) + framing;
}

} // namespace fwup
