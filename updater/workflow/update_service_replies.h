#pragma once

#include "updater/core/software_version.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The replies of the update service: JSON objects wrapped in a JSONP callback, "x(...)".
namespace fwup {

// Package bytes carried by every segment but the last, which carries the rest.
constexpr int updateServiceSegmentSize = 740000;

// The JSON text of a JSONP body: from the first "{" (the whole body without one) to the end,
// a NUL byte ending it early, without the last character (the callback's closing parenthesis).
QByteArray jsonpObjectText(const QByteArray& body);

// What "/update" says about one detector type.
struct UpdateQueryReply
{
    bool valid = false;
    bool updateAvailable = false;
    int appSize = 0;
    int totalSegments = 0;
    SoftwareVersion detectorVersion;
    SoftwareVersion podVersion;
};

// Examines update, appsize, totalsegments, detver and podver in that order, logging each fault.
// An offered update is valid only when its size and segment count describe a package.
UpdateQueryReply parseUpdateQueryReply(const QByteArray& body);

// One "/detcode" reply.
struct SegmentReply
{
    bool valid = false;
    // False when the service says the segment number is not valid.
    bool segmentExists = false;
    int number = 0;
    QString detectorLabel;
    QByteArray data;
};

SegmentReply parseSegmentReply(const QByteArray& body);

// True when totalSegments segments, each of updateServiceSegmentSize bytes but the last, hold
// exactly appSize bytes: neither negative, nor too few segments, nor more than the size needs.
bool describesPackage(int totalSegments, qint64 appSize);

// The package bytes segment n (from 1) of a package that describesPackage carries.
qint64 segmentShare(int n, int totalSegments, qint64 appSize);

// How far a download has come while segment n's reply arrives (received of total bytes; a total
// that is not positive is not known and is taken as the base64 length of the segment's share).
struct DownloadEstimate
{
    int packagePercent = 0;
    int segmentPercent = 0;
};

DownloadEstimate estimateDownload(int n, int totalSegments, qint64 appSize, qint64 received, qint64 total);

// The largest body a reply for this detector label can need: a full segment in base64 with its
// JSON wrapping, every text written in its longest valid form. Anything longer is refused before
// it is read whole.
qint64 maximumReplyBodySize(const QString& detectorLabel);

} // namespace fwup
