/*
 * Drives Rk5UpdateServerDownloader against an update service running locally and checks what
 * reaches the target file, the finished signal, the log and the service's request list. Most tests
 * build a Download, which ties one service, one temporary folder and one downloader together, then
 * set pacing or a fault on the service before calling run(), which records the signals for later
 * checks. The downloader takes the package sizes when it is constructed, so a test that changes
 * the announced size has to make a new one. Many expected numbers follow from segments of 740000
 * bytes, with a shorter last segment for the remainder. Smaller tests check the size estimate, the
 * progress estimate and the reply limit without any transfer.
 */
#include "tests/support/file_size_limit.h"
#include "tests/support/local_update_service.h"
#include "tests/support/message_capture.h"
#include "tests/support/package_builder.h"
#include "tests/support/peak_memory.h"
#include "tests/support/platform_skips.h"
#include "tests/support/test_files.h"
#include "updater/workflow/rk5_update_server_downloader.h"
#include "updater/workflow/update_service_replies.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <functional>
#include <limits>
#include <memory>

using fwup::Rk5UpdateServerDownloader;
using fwup::SoftwareVersion;
using fwup::test::LocalUpdateService;
using fwup::test::MessageCapture;
using Fault = LocalUpdateService::Fault;

namespace {

using Setup = std::function<void(LocalUpdateService&)>;

// The expected warning for another detector in failures_data spells this name out, so a change
// here needs the same change there.
const QString label = QStringLiteral("harrowel44");

// The same size and seed give the same bytes on each run, so a failure can be repeated. The array
// starts uninitialized, and the loop has to write every byte before it is returned.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    // bounded(256) yields 0 to 255, so the whole byte range occurs, including zero bytes and bytes
    // that are not valid text.
    return bytes;
}

// A package of the package builder just over one segment: two segments.
QByteArray builderPackage()
{
    fwup::test::PackageBuilder builder;
    // The block holds 900000 bytes and the finished package 900344, so the builder adds 344.
    // Segment 1 then carries 740000 bytes and segment 2 the remaining 160344, numbers that the
    // failure tests rely on.
    builder.addBlock("TORVCBM2", randomBytes(900000, 7), "HRW 44");
    return builder.build();
}

// Brings the wait for a silent service down to 300 ms, so that time-out tests end quickly. The
// expected time-out warnings quote this number.
fwup::UpdateServiceTiming shortTimeout()
{
    fwup::UpdateServiceTiming timing;
    timing.transferTimeoutMs = 300;
    return timing;
}

// A downloader for what the service serves, writing into a fresh folder.
struct Download
{
    // Nothing is reported from here if the service cannot listen or the folder cannot be made; ok
    // turns false instead, and each test has to check it before going on. The target file is only
    // named, not created.
    explicit Download(const QByteArray& package, const fwup::UpdateServiceTiming& timing = {})
    {
        service.package = package;
        ok = service.listen() && folder.isValid();
        target = folder.filePath(QStringLiteral("download.bvb"));
        makeDownloader(timing);
    }

    // Reads the segment count and package size from the service at this moment. Package or
    // announced size must therefore be set before the call; a later change on the service does not
    // reach the existing downloader. Calling it again replaces that downloader, along with any
    // connections a test made to it.
    void makeDownloader(const fwup::UpdateServiceTiming& timing = {})
    {
        downloader = std::make_unique<Rk5UpdateServerDownloader>(
            SoftwareVersion{1, 6, 2}, SoftwareVersion{0, 3, 1}, service.baseUrl(), label,
            service.totalSegments(), int(service.appSize()), nullptr, timing);
        downloader->setTargetFileName(target);
    }

    // Starts the downloader and waits for its end and a little longer, to see that it ends once.
    bool run(int waitMs = 10000)
    {
        // The spy has to exist before start(), or an end reported from within start() would be
        // missed.
        QSignalSpy finishedSpy(downloader.get(), &fwup::FirmwareDownloader::finished);
        QObject::connect(downloader.get(), &fwup::FirmwareDownloader::downloadProgress, downloader.get(),
                         [this](int percent) { progress.append(percent); });
        downloader->start();
        // No event loop has run since start() returned, so this counts only ends emitted
        // synchronously. Callers expect 0, because a caller of start() should not receive finished
        // before start() has returned.
        finishedDuringStart = finishedSpy.count();
        // wait() looks for a new emission from now on. If the only end came during start(), it
        // runs through the whole waiting time and run() returns false.
        const bool ended = finishedSpy.wait(waitMs);
        // A second finished signal within these 100 ms would add an entry to the list, so
        // comparing finished with a list of one value also proves that the end was reported once.
        QTest::qWait(100);
        for (const auto& arguments : qAsConst(finishedSpy))
            finished.append(arguments.at(0).toBool());
        return ended;
    }

    // Gives an empty array both for a missing file and for an empty one. Tests that need to know
    // the file is gone check QFile::exists as well.
    QByteArray written() const
    {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    LocalUpdateService service;
    QTemporaryDir folder;
    QString target;
    bool ok = false;
    // Members are destroyed in reverse order, so standing after service and folder makes the
    // downloader go before the service it talks to and the folder it writes into.
    std::unique_ptr<Rk5UpdateServerDownloader> downloader;
    QList<bool> finished;
    QList<int> progress;
    int finishedDuringStart = 0;
};


// The kinds of thing a test can place at the target path. make() creates them and thingAt()
// recognizes them, so a new kind needs a case in both.
enum class Thing { Nothing, RegularFile, Folder, LinkToFile, DanglingLink, Fifo };

// Unlike Download::written(), a file that cannot be opened gives a marker text, so an empty result
// here really means an existing, empty file.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Puts the thing at the path; a link points at pointee, which a link to a file gets made.
bool make(Thing thing, const QString& path, const QString& pointee)
{
    switch (thing) {
    case Thing::Nothing: return true;
    case Thing::RegularFile: return fwup::test::writeFile(path, "not the download's");
    case Thing::Folder: return QDir().mkdir(path);
    case Thing::LinkToFile: return fwup::test::writeFile(pointee, "not the download's") && QFile::link(pointee, path);
    // The pointee is deliberately not created, so the link leads nowhere until something writes
    // through it. A test can thus tell from the pointee's existence whether the link was followed.
    case Thing::DanglingLink: return QFile::link(pointee, path);
#ifdef Q_OS_WIN
    case Thing::Fifo: return false;
#else
    case Thing::Fifo: return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#endif
    }
    return false;
}

// What stands at the path, a link not followed.
Thing thingAt(const QString& path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    // The link test has to come first: exists() follows links, so a dangling link would otherwise
    // pass for nothing at all.
    if (info.isSymLink())
        return info.exists() ? Thing::LinkToFile : Thing::DanglingLink;
    if (!info.exists())
        return Thing::Nothing;
    return info.isDir() ? Thing::Folder : Thing::RegularFile;
#else
    struct stat status{};
    // lstat() describes the link itself where stat() would describe what it points to. Any failure
    // counts as nothing being there, a missing parent folder included.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Thing::Nothing;
    // QFileInfo::exists() does follow the link, which is what separates a link to a file from a
    // dangling one.
    if (S_ISLNK(status.st_mode))
        return QFileInfo(path).exists() ? Thing::LinkToFile : Thing::DanglingLink;
    if (S_ISDIR(status.st_mode))
        return Thing::Folder;
    if (S_ISFIFO(status.st_mode))
        return Thing::Fifo;
    // Whatever is neither link, folder nor FIFO ends up here, so a device or socket would be
    // called a regular file too.
    return Thing::RegularFile;
#endif
}

// Equal neighbours are allowed, since rounding to whole percents can repeat a value. An empty list
// passes, so callers must check separately that there were reports at all.
bool nonDecreasing(const QList<int>& values)
{
    for (int i = 1; i < values.size(); ++i) {
        if (values.at(i) < values.at(i - 1))
            return false;
    }
    return true;
}

// Puts the reported percents in one line for the message of a failed check, for example "0 37 74
// 100".
QString joined(const QList<int>& values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(' ');
}

} // namespace

// Test data columns can only hold types known to Qt's meta-type system. The macro must stand at
// global scope, hence after the unnamed namespace, and before the first addColumn or QFETCH that
// uses the type.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Thing)
Q_DECLARE_METATYPE(LocalUpdateService::TextForm)
Q_DECLARE_METATYPE(LocalUpdateService::Fault)

class TestRk5UpdateServerDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Requests must go straight to the local service; a proxy taken from the system's settings
        // could divert them or answer in its place.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void offeredVersions()
    {
        // Nothing listens at this address and nothing needs to, because start() is not called.
        Rk5UpdateServerDownloader downloader(SoftwareVersion{1, 6, 2}, SoftwareVersion{0, 3, 1},
                                             QUrl("http://127.0.0.1:1"), label, 1, 10);
        QCOMPARE(downloader.detectorVersion(), (SoftwareVersion{1, 6, 2}));
        QCOMPARE(downloader.podVersion(), (SoftwareVersion{0, 3, 1}));
        // No GPR version is passed in, and the downloader reports it as 0.0.0.
        QCOMPARE(downloader.gprVersion(), (SoftwareVersion{0, 0, 0}));
    }

    void expectedTransferSize_data()
    {
        QTest::addColumn<int>("labelLength");
        QTest::addColumn<int>("totalSegments");
        QTest::addColumn<int>("appSize");
        QTest::addColumn<int>("expected");
        // The expectation is 4/3 of the package for base64 plus 1024 bytes and the label's length
        // per segment: 1333333 + 2 * (1024 + 11) = 1335403. The next row gives 4 + 1024 + 10 =
        // 1038.
        QTest::newRow("two segments") << 11 << 2 << 1000000 << 1335403;
        QTest::newRow("one small segment") << 10 << 1 << 3 << 1038;
        QTest::newRow("nothing") << 0 << 0 << 0 << 0;
        // Far past 2^31 in base64; the size is reported as the largest int rather than wrapped.
        QTest::newRow("largest package") << 11 << 2903 << std::numeric_limits<int>::max()
                                         << std::numeric_limits<int>::max();
        // 1608000000 * 4 / 3 is 2144000000, and 2173 segments add 2225152, giving 2146225152. That
        // still fits an int, so it must be reported exactly and not replaced by the largest int.
        QTest::newRow("just below the limit") << 0 << 2173 << 1608000000 << 2146225152;
    }

    void expectedTransferSize()
    {
        QFETCH(int, labelLength);
        QFETCH(int, totalSegments);
        QFETCH(int, appSize);
        QFETCH(int, expected);
        // Only the label's length matters to the result, so a run of one letter serves as the
        // name.
        Rk5UpdateServerDownloader downloader(SoftwareVersion{}, SoftwareVersion{}, QUrl("http://127.0.0.1:1"),
                                             QString(labelLength, QLatin1Char('h')), totalSegments, appSize);
        QCOMPARE(downloader.expectedTransferSize(), expected);
    }

    // The estimate for 1000000 bytes in two segments, the last segment of a
    // package that fills its segments, and an empty package.
    void progressEstimate_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addColumn<int>("totalSegments");
        QTest::addColumn<qint64>("appSize");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("segmentPercent");

        // The first segment is worth 740000 of 1000000 bytes, so it spans 0 to 74 percent of the
        // package. Received and total only set the fraction of the current segment: 500 of 1000 is
        // half of 74, hence 37.
        QTest::newRow("first, nothing yet") << 1 << 2 << qint64(1000000) << qint64(0) << qint64(1000) << 0 << 0;
        QTest::newRow("first, half") << 1 << 2 << qint64(1000000) << qint64(500) << qint64(1000) << 37 << 50;
        QTest::newRow("first, all") << 1 << 2 << qint64(1000000) << qint64(1000) << qint64(1000) << 74 << 100;
        QTest::newRow("second, nothing yet") << 2 << 2 << qint64(1000000) << qint64(0) << qint64(400) << 74 << 0;
        // The second segment holds the remaining 260000 bytes, 26 percent. Half of it adds 13 to
        // the 74 already done.
        QTest::newRow("second, half") << 2 << 2 << qint64(1000000) << qint64(200) << qint64(400) << 87 << 50;
        QTest::newRow("second, all") << 2 << 2 << qint64(1000000) << qint64(400) << qint64(400) << 100 << 100;
        // 900 of 400 bytes would be 225 percent of the segment; both results are held at 100.
        QTest::newRow("more than announced") << 2 << 2 << qint64(1000000) << qint64(900) << qint64(400) << 100
                                             << 100;
        // Without a total, the expected base64 length takes its place: 740000 * 4 / 3 is about
        // 986666 characters, of which 493333 are half.
        QTest::newRow("unknown total, half a full segment")
            << 1 << 2 << qint64(1000000) << qint64(493333) << qint64(-1) << 37 << 50;
        // The JSON around the data makes the body longer than its base64 text, 986800 against
        // 986666, so the fraction has to be capped here as well.
        QTest::newRow("unknown total, segment with its wrapping")
            << 1 << 2 << qint64(1000000) << qint64(986800) << qint64(-1) << 74 << 100;
        // A total of 0 is treated like -1, as unknown. The last segment's 260000 bytes make about
        // 346666 characters, so the segment counts as complete.
        QTest::newRow("unknown total, last segment whole")
            << 2 << 2 << qint64(1000000) << qint64(346666) << qint64(0) << 100 << 100;
        // 1480000 is exactly two full segments. Taking the last share as the remainder of the
        // division would give 0 bytes; it has to be 740000, so half of segment 2 is 50 + 25 = 75
        // percent.
        QTest::newRow("unknown total, last of a full package")
            << 2 << 2 << qint64(1480000) << qint64(493333) << qint64(-1) << 75 << 50;
        QTest::newRow("last of a full package, all")
            << 2 << 2 << qint64(1480000) << qint64(986700) << qint64(986700) << 100 << 100;
        // No package bytes means no shares to weigh, so the package percent follows the reply
        // alone. With the total unknown too there is nothing to divide by, and both stay at 0.
        QTest::newRow("empty package, half") << 1 << 0 << qint64(0) << qint64(10) << qint64(20) << 50 << 50;
        QTest::newRow("empty package, unknown total") << 1 << 0 << qint64(0) << qint64(10) << qint64(-1) << 0 << 0;
        // 2902 full segments cover 2147480000 bytes and leave 3647 for the last. Percent
        // calculations at this size exceed 32 bits, so a multiplication in int would show up here.
        QTest::newRow("largest package, last segment")
            << 2903 << 2903 << qint64(std::numeric_limits<int>::max()) << qint64(5) << qint64(5) << 100 << 100;
        // One segment of 2903 is about 0.03 percent of the package, which becomes 0 although the
        // segment itself is complete.
        QTest::newRow("largest package, first segment")
            << 1 << 2903 << qint64(std::numeric_limits<int>::max()) << qint64(5) << qint64(5) << 0 << 100;
    }

    void progressEstimate()
    {
        QFETCH(int, segment);
        QFETCH(int, totalSegments);
        QFETCH(qint64, appSize);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QFETCH(int, segmentPercent);
        const auto estimate = fwup::estimateDownload(segment, totalSegments, appSize, received, total);
        QCOMPARE(estimate.packagePercent, percent);
        QCOMPARE(estimate.segmentPercent, segmentPercent);
    }

    // The limit on a reply's length admits every form the service may write a full segment in,
    // and little more than the longest.
    void limitAdmitsEveryFormOfAFullSegment_data()
    {
        QTest::addColumn<QString>("serviceLabel");
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<LocalUpdateService::TextForm>("textForm");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("longest");
        QTest::addColumn<bool>("admitted");
        using Form = LocalUpdateService::TextForm;
        // 740000 bytes fill a segment exactly and become 986668 base64 characters, the most data
        // one reply has to carry.
        const QByteArray random = randomBytes(740000, 16);
        // Every base64 character of these bytes is a "/".
        const QByteArray slashes(740000, '\xff');
        QTest::newRow("compact") << label << random << Form::Compact << Fault::None << false << true;
        QTest::newRow("escaped slashes") << label << random << Form::EscapedSlashes << Fault::None << false << true;
        QTest::newRow("escaped slashes only")
            << label << slashes << Form::EscapedSlashes << Fault::None << false << true;
        // Each character takes six in this form, so the data alone grows to 986668 * 6 = 5920008
        // characters. This is the form the limit has to be measured against.
        QTest::newRow("unicode escapes") << label << random << Form::UnicodeEscapes << Fault::None << true << true;
        // The sign beyond the 16-bit range is written as two escapes, 12 characters for one sign.
        // A limit that counted the name's visible characters only would come out too small.
        QTest::newRow("unicode escapes, name beyond ASCII") << QStringLiteral("h\u00e4rrowel\U0001F50D44") << random
                                                            << Form::UnicodeEscapes << Fault::None << true << true;
        // Valid too, but with more white space than any service writes.
        QTest::newRow("white space past the limit")
            << label << random << Form::UnicodeEscapes << Fault::OversizedBody << false << false;
    }

    void limitAdmitsEveryFormOfAFullSegment()
    {
        QFETCH(QString, serviceLabel);
        QFETCH(QByteArray, package);
        QFETCH(LocalUpdateService::TextForm, textForm);
        QFETCH(Fault, fault);
        QFETCH(bool, longest);
        QFETCH(bool, admitted);
        LocalUpdateService service;
        service.detectorLabel = serviceLabel;
        service.package = package;
        service.segmentTextForm = textForm;
        service.segmentFault = fault;
        // The body is taken straight from the service without a transfer, so parser and limit are
        // checked apart from the downloader.
        const QByteArray body = service.segmentBody(1);
        const fwup::SegmentReply reply = fwup::parseSegmentReply(body);
        // This holds for the oversized row too: that reply is well formed, so only the length
        // limit can turn it away.
        QVERIFY(reply.valid);
        QCOMPARE(reply.detectorLabel, serviceLabel);
        QVERIFY(reply.data == package);

        // The limit takes the label because the reply repeats the detector's name, so a longer
        // name must be allowed a longer body.
        const qint64 limit = fwup::maximumReplyBodySize(serviceLabel);
        // Comparing with admitted checks both directions: accepted forms must fit, and the padded
        // reply must not.
        QVERIFY2((body.size() <= limit) == admitted, qPrintable(QStringLiteral("%1, %2").arg(body.size()).arg(limit)));
        if (longest)
            QVERIFY2(limit - body.size() <= 8192, qPrintable(QStringLiteral("%1 - %2").arg(limit).arg(body.size())));
    }

    void segmentRequests()
    {
        // 1600000 bytes make segments of 740000, 740000 and 120000, so three requests are
        // expected, numbered from 1.
        Download download(randomBytes(1600000, 3));
        QVERIFY(download.ok);
        QVERIFY(download.run());
        QCOMPARE(download.finished, QList<bool>{true});
        QCOMPARE(download.service.requests.size(), 3);
        for (int n = 1; n <= 3; ++n) {
            const QUrl request = download.service.requests.at(n - 1);
            QCOMPARE(request.path(), QStringLiteral("/detcode"));
            const QList<QPair<QString, QString>> expected{
                {"callback", "x"},      {"detectorname", label}, {"detsoftver", "1.6.2"},
                {"podsoftver", "0.3.1"}, {"segnum", QString::number(n)},
            };
            // Comparing lists fixes the order of the query items as well as their names and
            // values.
            QCOMPARE(QUrlQuery(request).queryItems(), expected);
            // Uncompressed replies only: Qt would inflate gzip unchecked.
            QCOMPARE(download.service.requestHeaders.at(n - 1).value("accept-encoding"), QByteArray("identity"));
        }
    }

    void downloadsServedPackage_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<Setup>("setup");

        // The columns hold Setup, so each lambda has to be converted to that type before it goes
        // into a row.
        const Setup asIs = [](LocalUpdateService&) {};
        const Setup paced = [](LocalUpdateService& s) {
            s.chunkSize = 131072;
            s.chunkIntervalMs = 15;
        };
        // Without an announced length the downloader sees an unknown total, and progress must
        // still rise steadily to 100 from the estimated segment length.
        const Setup pacedUnknownSize = [](LocalUpdateService& s) {
            s.chunkSize = 131072;
            s.chunkIntervalMs = 15;
            s.announceLength = false;
        };
        QTest::newRow("builder package") << builderPackage() << asIs;
        QTest::newRow("builder package, paced") << builderPackage() << paced;
        QTest::newRow("builder package, size not announced") << builderPackage() << pacedUnknownSize;
        QTest::newRow("1000000 bytes, paced") << randomBytes(1000000, 1) << paced;
        QTest::newRow("two full segments, size not announced") << randomBytes(1480000, 2) << pacedUnknownSize;
        // Valid JSON may write "/" as "\/" or any character as "\uXXXX"; a full segment then takes
        // up to six times its base64 length.
        const auto form = [](LocalUpdateService::TextForm textForm, bool announced = true) {
            // The captures are copies on purpose: the row is stored and run after this function
            // has returned, when references to its parameters would dangle.
            return Setup([textForm, announced](LocalUpdateService& s) {
                s.segmentTextForm = textForm;
                s.announceLength = announced;
            });
        };
        QTest::newRow("escaped slashes, three segments")
            << randomBytes(1600000, 13) << form(LocalUpdateService::TextForm::EscapedSlashes);
        QTest::newRow("escaped slashes, size not announced")
            << randomBytes(1600000, 14) << form(LocalUpdateService::TextForm::EscapedSlashes, false);
        QTest::newRow("unicode escapes, two full segments")
            << randomBytes(1480000, 15) << form(LocalUpdateService::TextForm::UnicodeEscapes);
        QTest::newRow("one segment") << randomBytes(1000, 4) << asIs;
        QTest::newRow("slow reply") << randomBytes(1000, 5) << Setup([](LocalUpdateService& s) {
            s.replyDelayMs = 300;
        });
    }

    void downloadsServedPackage()
    {
        QFETCH(QByteArray, package);
        QFETCH(Setup, setup);
        Download download(package);
        QVERIFY(download.ok);
        // The service has to be changed before run(), which sends the first request.
        setup(download.service);
        MessageCapture log;

        QVERIFY(download.run());
        QCOMPARE(download.finishedDuringStart, 0);
        QCOMPARE(download.finished, QList<bool>{true});
        QVERIFY(download.written() == package);
        // One request per segment: nothing is asked twice and nothing beyond the last segment.
        QCOMPARE(download.service.requests.size(), download.service.totalSegments());
        // The text must match in full, and the list form also demands that it is the only message
        // of this level.
        QCOMPARE(log.texts(QtInfoMsg), QStringList{QStringLiteral("Finished writing download to \"%1\"")
                                                       .arg(download.target)});
        QVERIFY(log.texts(QtWarningMsg).isEmpty());

        // An empty list would pass the order check and make last() invalid, so this check comes
        // first.
        QVERIFY(!download.progress.isEmpty());
        QVERIFY2(nonDecreasing(download.progress), qPrintable(joined(download.progress)));
        QCOMPARE(download.progress.last(), 100);
    }

    // While segment 1 of a 1000000-byte package arrives the estimate stays within its share.
    void progressWithinFirstSegment()
    {
        Download download(randomBytes(1000000, 6));
        QVERIFY(download.ok);
        // Qt reports a reply's progress at most every 100 ms or so: slow enough for several.
        download.service.chunkSize = 65536;
        // A full segment is at least 986668 characters, so it takes 16 or more chunks and close to
        // a second, enough for several progress reports.
        download.service.chunkIntervalMs = 60;
        int highestInFirst = -1;
        QObject::connect(download.downloader.get(), &fwup::FirmwareDownloader::downloadProgress,
                         download.downloader.get(), [&](int percent) {
                             // While the service has seen a single request, the percent can only
                             // belong to segment 1. Once segment 2 is requested its reports no
                             // longer count here.
                             if (download.service.requests.size() == 1)
                                 highestInFirst = qMax(highestInFirst, percent);
                         });
        QVERIFY(download.run());
        QCOMPARE(download.finished, QList<bool>{true});
        // 740000 of 1000000 bytes. The exact value also requires that the end of segment 1 is
        // reported before segment 2 is asked for.
        QCOMPARE(highestInFirst, 74);
        // Several reports on the way, not only the ends.
        QVERIFY2(download.progress.count() > 4, qPrintable(joined(download.progress)));
        QVERIFY(std::any_of(download.progress.begin(), download.progress.end(),
                            [](int p) { return p > 0 && p < 74; }));
        QVERIFY(std::any_of(download.progress.begin(), download.progress.end(),
                            [](int p) { return p > 74 && p < 100; }));
    }

    // Every fault of the second segment ends the download once with its warning; segment 1 was
    // written, but no partial package is left behind.
    void failures_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<int>("requests");

        // Faults hit segment 2 unless a row says otherwise, so that data has already been written
        // when the failure comes and there is something to clean up.
        const auto fault = [](Fault f, int segment = 2) {
            return Setup([f, segment](LocalUpdateService& s) {
                s.segmentFault = f;
                s.faultSegment = segment;
            });
        };
        const QString unhandleable = QStringLiteral("Unhandleable segment respose encountered");
        QTest::newRow("error status") << fault(Fault::ErrorStatus)
                                      << QStringList{"Failed to download segment 2 - \"Error transferring"} << 2;
        QTest::newRow("cut mid body") << fault(Fault::CutMidBody)
                                      << QStringList{"Failed to download segment 2 - \""} << 2;
        // Segment numbers have to match the request even if the data is fine; accepting segment 1
        // twice would put the wrong bytes in the second place.
        QTest::newRow("wrong segment number")
            << fault(Fault::WrongSegmentNumber)
            << QStringList{"We requested segment 2 but the server gave us segment 1"} << 2;
        QTest::newRow("another detector")
            << fault(Fault::OtherDetectorName)
            << QStringList{"We requested a segment for \"harrowel44\" but got a segment for \"harrowel54\""} << 2;
        QTest::newRow("bad base64") << fault(Fault::BadBase64) << QStringList{unhandleable} << 2;
        QTest::newRow("segment not valid") << fault(Fault::SegmentNotValid)
                                           << QStringList{"Requested segment 2 of 2 but server says it doesn't exist"}
                                           << 2;
        // The only row with two warnings; both are required, in this order.
        QTest::newRow("unexpected request text")
            << fault(Fault::UnexpectedRequest) << QStringList{"Unexpected response from the server", unhandleable}
            << 2;
        QTest::newRow("no segment key") << Setup([](LocalUpdateService& s) {
            s.segmentFault = Fault::MissingKey;
            s.faultSegment = 2;
            s.missingKey = "segment";
        }) << QStringList{unhandleable} << 2;
        QTest::newRow("trailing line break") << fault(Fault::TrailingLineBreak) << QStringList{unhandleable} << 2;
        // A single byte above 160344 is enough to refuse the segment, so a service cannot make the
        // file longer than the size it announced.
        QTest::newRow("segment longer than its share")
            << fault(Fault::LongSegment)
            << QStringList{"Segment 2 holds 160345 bytes but its share of the package is 160344"} << 2;
        // Here the announced length alone is over the limit. The next row announces none, so the
        // excess shows only while data arrives, and the warning differs accordingly.
        QTest::newRow("body too large") << fault(Fault::OversizedBody)
                                        << QStringList{"Failed to download segment 2 - \"Reply of "} << 2;
        QTest::newRow("body too large, size not announced") << Setup([](LocalUpdateService& s) {
            s.segmentFault = Fault::OversizedBody;
            s.faultSegment = 2;
            s.announceLength = false;
            s.chunkSize = 65536;
        }) << QStringList{"Failed to download segment 2 - \"Reply longer than"} << 2;
        QTest::newRow("gzip bomb") << fault(Fault::GzipBomb)
                                   << QStringList{"Failed to download segment 2 - \"Reply compressed as gzip"} << 2;
        // A compressed reply is refused for its encoding whether or not a length is announced, so
        // the warning is the same as in the row before.
        QTest::newRow("gzip bomb, size not announced") << Setup([](LocalUpdateService& s) {
            s.segmentFault = Fault::GzipBomb;
            s.faultSegment = 2;
            s.announceLength = false;
        }) << QStringList{"Failed to download segment 2 - \"Reply compressed as gzip"} << 2;
        QTest::newRow("announced length past the limit")
            << fault(Fault::LongAnnouncedLength)
            << QStringList{"Failed to download segment 2 - \"Reply of "} << 2;
        // A failure of segment 1 must stop the download there: one request, and segment 2 is not
        // asked for.
        QTest::newRow("first segment fails") << fault(Fault::WrongSegmentNumber, 1)
                                             << QStringList{"We requested segment 1 but the server gave us segment 0"}
                                             << 1;
    }

    void failures()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, warnings);
        QFETCH(int, requests);
        const QByteArray package = builderPackage();
        // Guards the numbers written out in the expected warnings. If the builder's output changes
        // in size, this fails first and points to the cause.
        QCOMPARE(package.size(), 740000 + 160344);
        Download download(package);
        QVERIFY(download.ok);
        setup(download.service);
        QByteArray writtenBeforeFailure;
        // Reads the target at the moment finished is emitted. Checking it later shows that the
        // cleanup is done before the signal, so a receiver cannot pick up a partial package.
        QObject::connect(download.downloader.get(), &fwup::FirmwareDownloader::finished, download.downloader.get(),
                         [&] { writtenBeforeFailure = download.written(); });
        MessageCapture log;
        // Created after the package and the service, so that their memory is not counted as
        // growth.
        const fwup::test::PeakGrowth peak;

        QVERIFY(download.run());
        // Read directly after the download, before the checks below can allocate anything.
        const qint64 peakGrowth = peak.bytes();
        QCOMPARE(download.finished, QList<bool>{false});
        QCOMPARE(download.service.requests.size(), requests);
        QVERIFY(log.texts(QtInfoMsg).isEmpty());
        const QStringList logged = log.texts(QtWarningMsg);
        // The count is checked before the loop, which would otherwise read past a shorter log. The
        // texts are compared by their beginning, as some end in details such as Qt's error text or
        // a length.
        QCOMPARE(logged.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(logged.at(i).startsWith(warnings.at(i)), qPrintable(logged.at(i)));
        // Nothing of the bad segment, and no partial package, is left at the target.
        QVERIFY(writtenBeforeFailure.isEmpty());
        // written() is also empty for an existing empty file, so the removal needs a check of its
        // own.
        QVERIFY(!QFile::exists(download.target));
        // Hostile replies may cost no more memory than a normal download does.
        if (peakGrowth < 0)
            QSKIP(fwup::test::kNoPeakMemory);
        QVERIFY2(peakGrowth < fwup::test::kHostileReplyPeakGrowthLimit, qPrintable(QString::number(peakGrowth)));
    }

    // The file refuses the second segment: the download fails at once and leaves no partial package.
    void failedWrite()
    {
#ifdef Q_OS_WIN
        QSKIP(fwup::test::kNoFileSizeLimit);
#else
        Download download(builderPackage());
        QVERIFY(download.ok);
        MessageCapture log;
        {
            // 800000 lies between the first segment's 740000 bytes and the whole 900344, so
            // segment 1 is written in full and segment 2 is cut. The block keeps the limit to the
            // download and away from the checks.
            fwup::test::FileSizeLimit limit(800000);
            QVERIFY2(limit.isActive(), qPrintable(limit.reason()));
            QVERIFY(download.run());
        }
        QCOMPARE(download.finished, QList<bool>{false});
        QCOMPARE(download.service.requests.size(), 2);
        // 60000 bytes fit below the limit after the first segment's 740000.
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{"Failed to write download segment to file: \"60000 of 160344 bytes written\""});
        QVERIFY(!QFile::exists(download.target));
#endif
    }

    // A service announcing more bytes than its segments carry gives a package too short.
    void shortPackageFails()
    {
        const QByteArray package = randomBytes(1000, 8);
        Download download(package);
        QVERIFY(download.ok);
        download.service.announcedAppSize = 1001;
        // The constructor of Download already made a downloader for 1000 bytes; a new one is
        // needed to take up the announced 1001.
        download.makeDownloader();
        MessageCapture log;
        QVERIFY(download.run());
        QCOMPARE(download.finished, QList<bool>{false});
        // A single warning, and it is about the total: the segment is one byte short of its share,
        // yet the shortage is reported for the package as a whole.
        QCOMPARE(log.texts(QtWarningMsg), QStringList{"Downloaded 1000 bytes but the package has 1001"});
        QVERIFY(!QFile::exists(download.target));
    }

    void unwritableTarget_data()
    {
        QTest::addColumn<Thing>("thing");
        QTest::addColumn<QString>("relativeTarget");
        QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
        const QString missingFolder = QStringLiteral("\"Path not found.\""); // the system's text for the error
#else
        const QString missingFolder = QStringLiteral("\"No such file or directory\"");
#endif
        // The parent folder does not exist, so opening fails with the system's own error text,
        // while the other rows are refused with the downloader's text.
        QTest::newRow("missing folder") << Thing::Nothing << "no/such/folder/download.bvb" << missingFolder;
        QTest::newRow("a folder") << Thing::Folder << "download.bvb" << "\"Not a regular file\"";
#ifndef Q_OS_WIN
        // Windows has no FIFOs, and QFile::link makes a shortcut file there, not a link.
        QTest::newRow("link to a file") << Thing::LinkToFile << "download.bvb" << "\"Not a regular file\"";
        QTest::newRow("dangling link") << Thing::DanglingLink << "download.bvb" << "\"Not a regular file\"";
        // Opening a FIFO write-only blocks until a reader appears, so the kind of file has to be
        // recognized without waiting in such an open.
        QTest::newRow("FIFO") << Thing::Fifo << "download.bvb" << "\"Not a regular file\"";
#endif
    }

    // Reported 10 ms later, never from within start(), and nothing is asked of the service. What
    // stands at the target is left as it is, and a link is not followed.
    void unwritableTarget()
    {
        QFETCH(Thing, thing);
        QFETCH(QString, relativeTarget);
        QFETCH(QString, reason);
        Download download(randomBytes(1000, 9));
        QVERIFY(download.ok);
        download.target = download.folder.filePath(relativeTarget);
        const QString pointee = download.folder.filePath(QStringLiteral("elsewhere.bin"));
        // The thing has to be in place before run(), where the downloader tries to open the
        // target.
        QVERIFY(make(thing, download.target, pointee));
        download.downloader->setTargetFileName(download.target);
        MessageCapture log;

        QElapsedTimer clock;
        clock.start();
        QVERIFY(download.run());
        QCOMPARE(download.finishedDuringStart, 0);
        QCOMPARE(download.finished, QList<bool>{false});
        QVERIFY(clock.elapsed() >= 10);
        QVERIFY(download.service.requests.isEmpty());
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{QStringLiteral("Failed to open \"%1\" for writing download to: %2")
                                 .arg(download.target, reason)});
        // Catches both a removed and a replaced target: a folder must still be a folder, a link
        // still a link. For the missing folder it confirms that nothing was created.
        QCOMPARE(thingAt(download.target), thing);
        if (thing == Thing::LinkToFile)
            QCOMPARE(contentsOf(pointee), QByteArray("not the download's"));
        // Opening the dangling link for writing would have created the pointee, so its absence
        // shows that the link was not followed.
        if (thing == Thing::DanglingLink)
            QVERIFY(!QFileInfo(pointee).exists());
    }

    // A regular file that was at the target before is written; a failure leaves it empty but
    // does not remove what this download did not create.
    void failureEmptiesAFileThatWasThere()
    {
        Download download(builderPackage());
        QVERIFY(download.ok);
        // Puts a file there before the downloader opens the target, which decides whether it may
        // delete the file after a failure.
        QVERIFY(fwup::test::writeFile(download.target, "made by someone else"));
        download.service.segmentFault = Fault::WrongSegmentNumber;
        download.service.faultSegment = 2;
        QVERIFY(download.run());
        QCOMPARE(download.finished, QList<bool>{false});
        QCOMPARE(thingAt(download.target), Thing::RegularFile);
        // Neither the earlier text nor the 740000 bytes of segment 1 may remain; contentsOf()
        // would give its marker if the file were unreadable.
        QCOMPARE(contentsOf(download.target), QByteArray());
    }

    // A link put at the target while the download runs is neither written through nor removed.
    void linkSwappedInDuringDownload()
    {
#ifdef Q_OS_WIN
        QSKIP(fwup::test::kNoSymbolicLinks);
#endif
        Download download(builderPackage(), shortTimeout());
        QVERIFY(download.ok);
        // A silent segment 2 keeps the download open with the target already in use, and the 300
        // ms time-out later ends it as a failure, which triggers the cleanup under test.
        download.service.segmentFault = Fault::Silent;
        download.service.faultSegment = 2;
        const QString victim = download.folder.filePath(QStringLiteral("victim.bin"));
        const QString movedAside = download.folder.filePath(QStringLiteral("moved.bvb"));
        // run() cannot be used here because the test has to act in the middle of the download, so
        // it watches the signal itself.
        QSignalSpy finished(download.downloader.get(), &fwup::FirmwareDownloader::finished);
        download.downloader->start();
        // Runs the event loop until the service has received the second request, which is sent
        // once segment 1 has been dealt with.
        QTRY_COMPARE(download.service.requests.size(), 2);
        QVERIFY(fwup::test::writeFile(victim, "victim"));
        // The downloader's file moves aside and the link takes over its path. The time-out is
        // delivered by the event loop, which next runs in wait() below, so the swap is complete
        // before the failure is handled.
        QVERIFY(QFile::rename(download.target, movedAside));
        QVERIFY(QFile::link(victim, download.target));

        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        // A cleanup that went by the path alone would remove the link, and one that reopened the
        // path would empty the victim. Both must be unchanged.
        QCOMPARE(thingAt(download.target), Thing::LinkToFile);
        QCOMPARE(contentsOf(victim), QByteArray("victim"));
    }

    void sizesThatDescribeNoPackage_data()
    {
        QTest::addColumn<int>("totalSegments");
        QTest::addColumn<int>("appSize");
        // A size and a segment count fit only if the count is the size divided by 740000, rounded
        // up: 10 bytes need 1 segment and 1000000 need 2, so neither 3 nor 1 is accepted.
        QTest::newRow("negative size") << 1 << -5;
        QTest::newRow("negative segments") << -1 << 10;
        QTest::newRow("no segments") << 0 << 10;
        QTest::newRow("too many segments") << 3 << 1000000;
        QTest::newRow("too few segments") << 1 << 1000000;
    }

    void sizesThatDescribeNoPackage()
    {
        QFETCH(int, totalSegments);
        QFETCH(int, appSize);
        Download download(randomBytes(1000, 10));
        QVERIFY(download.ok);
        // Built by hand because makeDownloader() takes its sizes from the service, and these rows
        // need sizes the service does not give.
        download.downloader = std::make_unique<Rk5UpdateServerDownloader>(
            SoftwareVersion{1, 6, 2}, SoftwareVersion{}, download.service.baseUrl(), label, totalSegments, appSize);
        download.downloader->setTargetFileName(download.target);
        MessageCapture log;

        QVERIFY(download.run());
        QCOMPARE(download.finishedDuringStart, 0);
        QCOMPARE(download.finished, QList<bool>{false});
        // The sizes are judged before any request is sent, so the package the service holds plays
        // no part.
        QVERIFY(download.service.requests.isEmpty());
        QCOMPARE(log.texts(QtWarningMsg), QStringList{QStringLiteral("Cannot download a package of %1 bytes in %2 "
                                                                     "segments")
                                                          .arg(appSize)
                                                          .arg(totalSegments)});
    }

    // A segment request that is never answered, or whose body never ends, fails the download.
    void unansweredSegmentTimesOut_data()
    {
        // The column holds the fault as an int, and the test converts it back before giving it to
        // the service.
        QTest::addColumn<int>("fault");
        QTest::newRow("silent") << int(Fault::Silent);
        QTest::newRow("endless body") << int(Fault::EndlessBody);
    }

    void unansweredSegmentTimesOut()
    {
        QFETCH(int, fault);
        Download download(builderPackage(), shortTimeout());
        QVERIFY(download.ok);
        download.service.segmentFault = Fault(fault);
        download.service.faultSegment = 2;
        MessageCapture log;

        QVERIFY(download.run());
        QCOMPARE(download.finished, QList<bool>{false});
        // Both rows must end in the same warning, whether no reply came or a reply was started and
        // not finished.
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{"Failed to download segment 2 - \"No data from the update service for 300 ms\""});
        QVERIFY(!QFile::exists(download.target));
    }

    void unansweredSegmentTimesOutAtDefault()
    {
        Download download(randomBytes(1000, 11));
        QVERIFY(download.ok);
        download.service.segmentFault = Fault::Silent;
        MessageCapture log;

        QElapsedTimer clock;
        clock.start();
        // The default waiting time of run() is 10 seconds and would give up long before the
        // 30-second time-out.
        QVERIFY(download.run(45000));
        // Qt runs the time-out on a coarse timer, which may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 28500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(download.finished, QList<bool>{false});
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{"Failed to download segment 1 - \"No data from the update service for 30000 ms\""});
    }

    // A downloader released while a segment is pending reports nothing afterwards.
    void destroyedDuringDownload()
    {
        Download download(randomBytes(1000, 12));
        QVERIFY(download.ok);
        download.service.segmentFault = Fault::Silent;
        QSignalSpy finished(download.downloader.get(), &fwup::FirmwareDownloader::finished);
        download.downloader->start();
        // Makes sure the request has reached the service and is pending; releasing the downloader
        // earlier would not test the case.
        QTRY_COMPARE(download.service.requests.size(), 1);
        // Destroying the sender disconnects the spy but leaves it usable, so its count can still
        // be read.
        download.downloader.reset();
        // Gives events that were already queued a chance to be delivered, since a late finished
        // signal would only show once the event loop runs.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
    }
};

// Supplies main() with a QCoreApplication, which gives the network code and timers their event
// loop without needing a display.
QTEST_GUILESS_MAIN(TestRk5UpdateServerDownloader)
#include "tst_rk5_update_server_downloader.moc"
