// Feeds arbitrary bodies to both readers of the update service's JSONP replies. The first byte
// chooses the reader: even for the "/update" reply, odd for a "/detcode" segment reply. What a
// reader accepts must hold together: an offered update describes a package, and the progress
// estimate over it stays between 0 and 100.

#include "updater/workflow/update_service_replies.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void silence(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkEstimates(int totalSegments, qint64 appSize, qint64 received)
{
    for (int n : {1, qMax(totalSegments, 1)}) {
        for (qint64 total : {qint64(-1), qint64(0), received, received / 2 + 1}) {
            const auto estimate = fwup::estimateDownload(n, totalSegments, appSize, received, total);
            check(estimate.packagePercent >= 0 && estimate.packagePercent <= 100);
            check(estimate.segmentPercent >= 0 && estimate.segmentPercent <= 100);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    check(fwup::jsonpObjectText(body).size() <= body.size());

    if ((data[0] & 1) == 0) {
        const fwup::UpdateQueryReply reply = fwup::parseUpdateQueryReply(body);
        if (!reply.valid) {
            check(!reply.updateAvailable && reply.appSize == 0 && reply.totalSegments == 0);
        } else if (reply.updateAvailable) {
            check(fwup::describesPackage(reply.totalSegments, reply.appSize));
            qint64 sum = 0;
            for (int n = 1; n <= reply.totalSegments; ++n)
                sum += fwup::segmentShare(n, reply.totalSegments, reply.appSize);
            check(sum == reply.appSize);
            checkEstimates(reply.totalSegments, reply.appSize, body.size());
        }
        return 0;
    }

    const fwup::SegmentReply reply = fwup::parseSegmentReply(body);
    if (!reply.valid)
        check(!reply.segmentExists && reply.data.isEmpty());
    if (reply.valid && !reply.segmentExists)
        check(reply.number == 0 && reply.data.isEmpty());
    // The decoded bytes never outgrow the text they came from.
    check(reply.data.size() <= body.size());
    return 0;
}
