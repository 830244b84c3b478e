// Writes the seed corpus of fuzz_update_service_replies into the folder given as its argument:
// the bodies the local update service of the tests sends, sound and spoilt.
#include "tests/support/local_update_service.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QString>

#include <cstdio>

using fwup::test::LocalUpdateService;
using Fault = LocalUpdateService::Fault;

namespace {

bool writeSeed(const QString& folder, const QString& name, char mode, const QByteArray& body)
{
    return fwup::test::writeFile(folder + "/" + name, QByteArray(1, mode) + body);
}

} // namespace

// One service object makes all the bodies, and its settings carry over from seed to seed. The
// order of the assignments therefore matters: a setting stays in force until a later line changes
// it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    LocalUpdateService service;
    // The text has 26 bytes, so the package has 208.
    service.package = QByteArray("BVBv3 package of the seeds").repeated(8);
    bool ok = true;
    // The write stands before "&& ok", so it runs even after an earlier failure; one failed seed
    // does not keep the others from being written, but the exit code still reports it.
    ok = writeSeed(folder, "update_offer", 'u', service.updateQueryBody()) && ok;
    // These announced values no longer follow from the 208-byte package. They stay set for the
    // update seeds below, until fromPackage is put back.
    service.announcedAppSize = 1234567;
    service.announcedTotalSegments = 2;
    ok = writeSeed(folder, "update_two_segments", 'u', service.updateQueryBody()) && ok;
    service.updateAvailable = false;
    ok = writeSeed(folder, "update_none", 'u', service.updateQueryBody()) && ok;
    // Turned on again so that the spoilt replies below are offers and differ from a sound one by
    // their fault.
    service.updateAvailable = true;
    service.updateFault = Fault::MissingKey;
    service.missingKey = QStringLiteral("podver");
    ok = writeSeed(folder, "update_no_podver", 'u', service.updateQueryBody()) && ok;
    service.updateFault = Fault::TrailingLineBreak;
    ok = writeSeed(folder, "update_line_break", 'u', service.updateQueryBody()) && ok;
    service.updateFault = Fault::None;
    // Both announced values come from the package again before the segment seeds are made.
    service.announcedAppSize = LocalUpdateService::fromPackage;
    service.announcedTotalSegments = LocalUpdateService::fromPackage;

    // Each row pairs a file name with the one fault set for that segment body; the first row is
    // the sound segment.
    const struct
    {
        const char* name;
        Fault fault;
    } segments[] = {
        {"segment", Fault::None},
        {"segment_not_valid", Fault::SegmentNotValid},
        {"segment_unexpected_request", Fault::UnexpectedRequest},
        {"segment_wrong_number", Fault::WrongSegmentNumber},
        {"segment_other_detector", Fault::OtherDetectorName},
        {"segment_bad_base64", Fault::BadBase64},
        {"segment_long", Fault::LongSegment},
        {"segment_line_break", Fault::TrailingLineBreak},
    };
    for (const auto& segment : segments) {
        service.segmentFault = segment.fault;
        ok = writeSeed(folder, QString::fromLatin1(segment.name), 's', service.segmentBody(1)) && ok;
    }
    // This fault stands outside the table because it also needs the name of the key to leave out,
    // which still is "podver" from the update seed above.
    service.segmentFault = Fault::MissingKey;
    service.missingKey = QStringLiteral("segmentNumber");
    ok = writeSeed(folder, "segment_no_number", 's', service.segmentBody(1)) && ok;
    // The fault must be cleared here, or the two text forms below would also lack their segment
    // number.
    service.segmentFault = Fault::None;

    // The same segment in other valid forms of its JSON; the leading bytes give its base64 text
    // "/" characters to escape.
    service.package.prepend("\xff\xfe\xfd");
    // The three leading bytes ff fe fd become "//79" in base64, which gives this form two slashes
    // to escape.
    service.segmentTextForm = LocalUpdateService::TextForm::EscapedSlashes;
    ok = writeSeed(folder, "segment_escaped_slashes", 's', service.segmentBody(1)) && ok;
    service.segmentTextForm = LocalUpdateService::TextForm::UnicodeEscapes;
    ok = writeSeed(folder, "segment_unicode_escapes", 's', service.segmentBody(1)) && ok;
    return ok ? 0 : 1;
}
