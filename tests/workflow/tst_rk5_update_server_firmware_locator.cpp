#include "tests/support/local_update_service.h"
#include "tests/support/message_capture.h"
#include "tests/support/peak_memory.h"
#include "tests/support/platform_skips.h"
#include "updater/core/detector_type.h"
#include "updater/workflow/rk5_update_server_firmware_locator.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

using fwup::Rk5UpdateServerFirmwareLocator;
using fwup::test::LocalUpdateService;
using fwup::test::MessageCapture;
using Fault = LocalUpdateService::Fault;

namespace {

using Setup = std::function<void(LocalUpdateService&)>;

// Passed to the locator at construction and expected back unchanged in the detectorname query item
// and in the log lines.
const QString label = QStringLiteral("harrowel44");

// The installed versions, 1.6.1 and 0.2.0, are deliberately not zero:
// queryAsksForTheNewestFirmware expects 0.0.0 for both in the query, so a locator that sent the
// installed versions would be noticed.
fwup::DetectorInfo detector(int type)
{
    fwup::DetectorInfo info;
    info.detectorType = type;
    info.detectorSoftwareVersion = fwup::SoftwareVersion{1, 6, 1};
    info.podSoftwareVersion = fwup::SoftwareVersion{0, 2, 0};
    return info;
}

// The offer of the edge cases: 1234567 bytes in two segments, detector 1.6.2, pod 0.0.0.
void offer(LocalUpdateService& service)
{
    // The two values have to agree, because the locator refuses an offer whose segment count does
    // not fit its size. Both appear again as literals in validOffer, in the log text and in the
    // transfer size.
    service.announcedAppSize = 1234567;
    service.announcedTotalSegments = 2;
}

fwup::UpdateServiceTiming shortTimeout()
{
    fwup::UpdateServiceTiming timing;
    // The warning text quotes this number, so unansweredQueryTimesOut expects "300 ms" and its
    // lower time bound follows from it too.
    timing.transferTimeoutMs = 300;
    return timing;
}

// One search against the service: waits for searchFinished and a little longer, to see that it
// comes once.
int searchOnce(Rk5UpdateServerFirmwareLocator& locator, int waitMs = 5000)
{
    QSignalSpy finished(&locator, &fwup::RemoteFirmwareLocator::searchFinished);
    if (!locator.searchForUpdates(detector(fwup::TORVIK_MODEL_2)))
        return -1;
    if (!finished.wait(waitMs))
        return 0;
    QTest::qWait(50);
    return finished.count();
}

// Looks for a prefix in any line, since a debug line may go on with details that the rows do not
// fix, such as what follows "response JSON: ".
bool startsWithAny(const QStringList& lines, const QString& prefix)
{
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

// Lets addColumn and QFETCH carry a std::function as a test column. The macro specialises a Qt
// template, so it has to stay outside the unnamed namespace and ahead of its first use in the
// class.
Q_DECLARE_METATYPE(Setup)

class TestRk5UpdateServerFirmwareLocator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Whatever the environment says: the tests talk to 127.0.0.1 directly.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void queryAsksForTheNewestFirmware()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        // The base address gets a path and a query of its own to show that neither survives: the
        // request must go to /update, not /service/v2/update, and key=1 must be gone from its
        // items.
        QUrl base = service.baseUrl();
        base.setPath(QStringLiteral("/service/v2"));
        base.setQuery(QStringLiteral("key=1"));
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, base);

        QCOMPARE(searchOnce(locator), 1);
        QCOMPARE(service.requests.size(), 1);
        const QUrl request = service.requests.first();
        QCOMPARE(request.path(), QStringLiteral("/update"));
        // The lists are compared element by element, so the order of the items counts as well as
        // their values.
        const QList<QPair<QString, QString>> expected{
            {"callback", "x"}, {"action", "getdetver"}, {"detectorname", label},
            {"detsoftver", "0.0.0"}, {"podsoftver", "0.0.0"},
        };
        QCOMPARE(QUrlQuery(request).queryItems(), expected);
        // Uncompressed replies only: Qt would inflate gzip unchecked.
        QCOMPARE(service.requestHeaders.first().value("accept-encoding"), QByteArray("identity"));
    }

    void otherDetectorTypeSendsNothing()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl());
        QSignalSpy finished(&locator, &fwup::RemoteFirmwareLocator::searchFinished);

        // A false return promises that no searchFinished will follow. The 200 ms of event loop
        // below would let a wrongly sent request reach the service and be recorded.
        QVERIFY(!locator.searchForUpdates(detector(fwup::TORVIK_MODEL_1)));
        QVERIFY(!locator.searchForUpdates(detector(fwup::TORVIK_MODEL_3)));
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        QVERIFY(service.requests.isEmpty());
        QVERIFY(!locator.createDownloader());
    }

    void nothingOfferedBeforeAReply()
    {
        // No search is started, so this address is never contacted; the locator must have nothing
        // to offer from construction on.
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, QUrl("http://127.0.0.1:1"));
        QVERIFY(!locator.createDownloader());
    }

    // The offer as the service writes it, and in other valid JSON: escaped characters, "\/",
    // a key the client does not know.
    void validOffer_data()
    {
        QTest::addColumn<QByteArray>("rawBody");
        QTest::newRow("compact") << QByteArray();
        QTest::newRow("escaped texts")
            << QByteArray(R"(x({"\u0075pdate":true,"appsize":1234567,"totalsegments":2,"detver":"\u0031.6.\u0032",)"
                          R"("podver":"0.0.0","notes":"https:\/\/example.com\/harrowel\/44"}))");
    }

    void validOffer()
    {
        // Both rows describe the same offer, so one set of expected values serves them.
        QFETCH(QByteArray, rawBody);
        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        service.rawUpdateBody = rawBody;
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl());
        MessageCapture log;

        QCOMPARE(searchOnce(locator), 1);
        // The inner quotation marks come from streaming a QString to qInfo. 1234567 / 1000000 is
        // 1.234567, shown with six significant digits as 1.23457.
        QCOMPARE(log.texts(QtInfoMsg),
                 QStringList{"\"There is an update available for harrowel44: det 1.6.2, pod 0.0.0. It is 1234567 "
                             "bytes (1.23457 MB)\""});
        QVERIFY(log.texts(QtWarningMsg).isEmpty());

        const auto downloader = locator.createDownloader();
        QVERIFY(downloader);
        QCOMPARE(downloader->detectorVersion(), (fwup::SoftwareVersion{1, 6, 2}));
        QCOMPARE(downloader->podVersion(), (fwup::SoftwareVersion{0, 0, 0}));
        QCOMPARE(downloader->gprVersion(), (fwup::SoftwareVersion{0, 0, 0}));
        // Two replies of (10 + 1024) characters of wrapping and 1234567 x 4 / 3 of base64.
        QCOMPARE(downloader->expectedTransferSize(), 1648157);
        // The caller's pointer has to be the sole owner; a QObject parent would delete the
        // downloader along with itself while the caller still holds it.
        QVERIFY(!downloader->parent());
        // Every call makes a new downloader.
        const auto second = locator.createDownloader();
        QVERIFY(second && second.get() != downloader.get());
    }

    // Replies that end the search without an offer, each with its log lines.
    void repliesWithoutOffer_data()
    {
        // Each setup changes a service that has already answered one valid search. "warning" is
        // the start of the one warning expected, and empty means there must be none. "debugLine"
        // is the start of some debug line, and empty means it is not checked.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("debugLine");

        const QString unparsable = QStringLiteral("Failed to parse server response for latest version");
        const QString networkFailure = QStringLiteral("Failed to check for latest version \"");

        // An honest "no" is not a failure: it leaves a debug line but no warning.
        QTest::newRow("no update") << Setup([](LocalUpdateService& s) { s.updateAvailable = false; }) << QString()
                                   << "Server indicates no update available for \"harrowel44\"";
        // Nothing may follow the closing bracket of the x(...) wrapping; even a line break turns
        // the reply into a JSON parse error.
        QTest::newRow("trailing line break")
            << Setup([](LocalUpdateService& s) { s.updateFault = Fault::TrailingLineBreak; }) << unparsable
            << "Error parsing update query response JSON: ";
        QTest::newRow("no podver") << Setup([](LocalUpdateService& s) {
            s.updateFault = Fault::MissingKey;
            s.missingKey = "podver";
        }) << unparsable << "Update query response does not contain \"podver\"";
        QTest::newRow("no update key") << Setup([](LocalUpdateService& s) {
            s.updateFault = Fault::MissingKey;
            s.missingKey = "update";
        }) << unparsable << "Update query response does not contain \"update\"";
        QTest::newRow("appsize not a number")
            << Setup([](LocalUpdateService& s) {
                   s.rawUpdateBody = R"(x({"update":true,"appsize":"big","totalsegments":2,"detver":"1.6.2",)"
                                     R"("podver":"0.0.0"}))";
               })
            << unparsable << "Update query response's \"appsize\" malformed";
        // 1000.5 is a valid JSON number but not a whole one. It must be refused, not cut to 1000.
        QTest::newRow("appsize with a fraction")
            << Setup([](LocalUpdateService& s) {
                   s.rawUpdateBody = R"(x({"update":true,"appsize":1000.5,"totalsegments":1,"detver":"1.6.2",)"
                                     R"("podver":"0.0.0"}))";
               })
            << unparsable << "Update query response's \"appsize\" malformed";
        // 1e12 is whole but far above 2147483647, the largest 32-bit int, so converting it without
        // a range check would give a meaningless size.
        QTest::newRow("appsize beyond int")
            << Setup([](LocalUpdateService& s) {
                   s.rawUpdateBody = R"(x({"update":true,"appsize":1e12,"totalsegments":1351352,)"
                                     R"("detver":"1.6.2","podver":"0.0.0"}))";
               })
            << unparsable << "Update query response's \"appsize\" malformed";
        QTest::newRow("detver not a text")
            << Setup([](LocalUpdateService& s) {
                   s.rawUpdateBody = R"(x({"update":true,"appsize":10,"totalsegments":1,"detver":[1,6,2],)"
                                     R"("podver":"0.0.0"}))";
               })
            << unparsable << "Update query response's \"detver\" malformed";
        QTest::newRow("not json") << Setup([](LocalUpdateService& s) { s.rawUpdateBody = "<html>busy</html>"; })
                                  << unparsable << "Error parsing update query response JSON: ";
        QTest::newRow("negative size") << Setup([](LocalUpdateService& s) {
            s.announcedAppSize = -5;
            s.announcedTotalSegments = 1;
        }) << unparsable << "Update query response's totalsegments 1 cannot hold appsize -5";
        // The segment count must be exactly the one needed. For 1000000 bytes the rows refuse 0, 1
        // and 3, while offer() shows two segments accepted for 1234567. A segment therefore holds
        // at least 617284 bytes but fewer than 1000000.
        QTest::newRow("no segments for a package") << Setup([](LocalUpdateService& s) {
            s.announcedAppSize = 1000000;
            s.announcedTotalSegments = 0;
        }) << unparsable << "Update query response's totalsegments 0 cannot hold appsize 1000000";
        QTest::newRow("more segments than needed") << Setup([](LocalUpdateService& s) {
            s.announcedAppSize = 1000000;
            s.announcedTotalSegments = 3;
        }) << unparsable << "Update query response's totalsegments 3 cannot hold appsize 1000000";
        QTest::newRow("too few segments") << Setup([](LocalUpdateService& s) {
            s.announcedAppSize = 1000000;
            s.announcedTotalSegments = 1;
        }) << unparsable << "Update query response's totalsegments 1 cannot hold appsize 1000000";
        // With a size of 0 no segment is needed, so this row catches a check that compares only
        // capacity against size and forgets the sign of the count.
        QTest::newRow("negative segments") << Setup([](LocalUpdateService& s) {
            s.announcedAppSize = 0;
            s.announcedTotalSegments = -1;
        }) << unparsable << "Update query response's totalsegments -1 cannot hold appsize 0";
        QTest::newRow("error status") << Setup([](LocalUpdateService& s) { s.updateFault = Fault::ErrorStatus; })
                                      << networkFailure + "Error transferring " << QString();
        QTest::newRow("cut mid body") << Setup([](LocalUpdateService& s) { s.updateFault = Fault::CutMidBody; })
                                      << networkFailure << QString();
        // The length is announced here, so the warning names the size of the reply ("Reply of").
        // The next row withholds it, and the limit can then be noticed only as data arrives, which
        // gives the other wording, "Reply longer than".
        QTest::newRow("body too large")
            << Setup([](LocalUpdateService& s) {
                   s.rawUpdateBody = "x({\"update\":false,\"pad\":\"" + QByteArray(7000000, 'p') + "\"})";
               })
            << "Failed to check for latest version \"Reply of " << QString();
        QTest::newRow("body too large, size not announced")
            << Setup([](LocalUpdateService& s) {
                   s.announceLength = false;
                   s.chunkSize = 65536;
                   s.rawUpdateBody = "x({\"update\":false,\"pad\":\"" + QByteArray(7000000, 'p') + "\"})";
               })
            << "Failed to check for latest version \"Reply longer than" << QString();
        // Refused for its encoding, not its size: the warning is the same with and without an
        // announced length, so the check must not depend on Content-Length.
        QTest::newRow("gzip bomb") << Setup([](LocalUpdateService& s) { s.updateFault = Fault::GzipBomb; })
                                   << "Failed to check for latest version \"Reply compressed as gzip" << QString();
        QTest::newRow("gzip bomb, size not announced") << Setup([](LocalUpdateService& s) {
            s.updateFault = Fault::GzipBomb;
            s.announceLength = false;
        }) << "Failed to check for latest version \"Reply compressed as gzip" << QString();
        QTest::newRow("announced length past the limit")
            << Setup([](LocalUpdateService& s) { s.updateFault = Fault::LongAnnouncedLength; })
            << "Failed to check for latest version \"Reply of " << QString();
    }

    void repliesWithoutOffer()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, warning);
        QFETCH(QString, debugLine);

        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl());
        // A valid offer first: a reply without one must also clear what the last one offered.
        QCOMPARE(searchOnce(locator), 1);
        QVERIFY(locator.createDownloader());

        setup(service);
        MessageCapture log;
        const fwup::test::PeakGrowth peak;
        QCOMPARE(searchOnce(locator), 1);
        const qint64 peakGrowth = peak.bytes();
        QVERIFY(!locator.createDownloader());
        QVERIFY(log.texts(QtInfoMsg).isEmpty());

        const QStringList warnings = log.texts(QtWarningMsg);
        if (warning.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            QVERIFY2(warnings.size() == 1, qPrintable(warnings.join('\n')));
            QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
        }
        if (!debugLine.isEmpty())
            QVERIFY2(startsWithAny(log.texts(QtDebugMsg), debugLine), qPrintable(log.texts(QtDebugMsg).join('\n')));
        // Hostile replies may cost no more memory than a normal search does.
        if (peakGrowth < 0)
            QSKIP(fwup::test::kNoPeakMemory);
        QVERIFY2(peakGrowth < fwup::test::kHostileReplyPeakGrowthLimit, qPrintable(QString::number(peakGrowth)));
    }

    void unreachableService()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        const QUrl base = service.baseUrl();
        // Listening first and closing again yields a port on which nothing listens any more, so
        // the connection is refused at once and does not run into the time-out.
        service.close();
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, base);
        MessageCapture log;

        QCOMPARE(searchOnce(locator), 1);
        QCOMPARE(log.texts(QtWarningMsg), QStringList{"Failed to check for latest version \"Connection refused\""});
        QVERIFY(!locator.createDownloader());
    }

    // Every key is examined even after one failed, so the log names each fault.
    void everyKeyExamined()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        // Two keys have the wrong type and three are missing. Comparing the whole list fixes the
        // order of examination too: update, appsize, totalsegments, detver, podver.
        service.rawUpdateBody = R"(x({"appsize":"x","detver":5}))";
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl());
        MessageCapture log;

        QCOMPARE(searchOnce(locator), 1);
        QCOMPARE(log.texts(QtDebugMsg), (QStringList{
                                            "Update query response does not contain \"update\"",
                                            "Update query response's \"appsize\" malformed",
                                            "Update query response does not contain \"totalsegments\"",
                                            "Update query response's \"detver\" malformed",
                                            "Update query response does not contain \"podver\"",
                                        }));
    }

    // The service's versions are read as versions; a text that is none gives 0.0.0.
    void unreadableVersionGivesZero()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        // "latest" has no leading number and becomes 0.0.0, while "0.3.1-beta" keeps its numeric
        // part and becomes 0.3.1. Neither makes the offer invalid.
        service.detectorVersion = QStringLiteral("latest");
        service.podVersion = QStringLiteral("0.3.1-beta");
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl());

        QCOMPARE(searchOnce(locator), 1);
        const auto downloader = locator.createDownloader();
        QVERIFY(downloader);
        QCOMPARE(downloader->detectorVersion(), (fwup::SoftwareVersion{0, 0, 0}));
        QCOMPARE(downloader->podVersion(), (fwup::SoftwareVersion{0, 3, 1}));
    }

    void slowReplyStillCounts()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        // The time-out must restart whenever data arrives. The 400 ms before the reply and the 20
        // ms between pieces of 20 bytes each stay below the limit of 1000 ms.
        service.replyDelayMs = 400;
        service.chunkSize = 20;
        service.chunkIntervalMs = 20;
        // Far shorter than the whole reply takes, but never silent that long.
        fwup::UpdateServiceTiming timing;
        timing.transferTimeoutMs = 1000;
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl(), timing);

        QCOMPARE(searchOnce(locator), 1);
        QVERIFY(locator.createDownloader());
    }

    // A service that accepts the query and stays silent, or never ends its body, ends the search.
    void unansweredQueryTimesOut_data()
    {
        // The fault travels as an int, a type Qt Test knows without a declaration, and is cast
        // back before use.
        QTest::addColumn<int>("fault");
        QTest::newRow("silent") << int(Fault::Silent);
        QTest::newRow("endless body") << int(Fault::EndlessBody);
    }

    void unansweredQueryTimesOut()
    {
        QFETCH(int, fault);
        LocalUpdateService service;
        QVERIFY(service.listen());
        offer(service);
        service.updateFault = Fault(fault);
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl(), shortTimeout());
        MessageCapture log;

        QElapsedTimer clock;
        clock.start();
        // An upper bound comes from searchOnce itself, which gives up after 5000 ms and would
        // return 0.
        QCOMPARE(searchOnce(locator), 1);
        // Qt's coarse timer may end the wait up to 5 % early.
        QVERIFY(clock.elapsed() >= 280);
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{"Failed to check for latest version \"No data from the update service for 300 ms\""});
        QVERIFY(!locator.createDownloader());
    }

    void unansweredQueryTimesOutAtDefault()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        service.updateFault = Fault::Silent;
        Rk5UpdateServerFirmwareLocator locator(fwup::TORVIK_MODEL_2, label, service.baseUrl());
        MessageCapture log;

        QElapsedTimer clock;
        clock.start();
        // The locator gets no timing argument here, so its default of 30000 ms applies. The usual
        // wait of 5000 ms would end first, hence 45000; the lower bound is 30000 less 5 %, or
        // 28500.
        QCOMPARE(searchOnce(locator, 45000), 1);
        // Qt runs the time-out on a coarse timer, which may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 28500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(log.texts(QtWarningMsg),
                 QStringList{"Failed to check for latest version \"No data from the update service for 30000 ms\""});
    }

    // A search still running when the locator goes reports nothing afterwards.
    void destroyedDuringSearch()
    {
        LocalUpdateService service;
        QVERIFY(service.listen());
        service.updateFault = Fault::Silent;
        auto locator = std::make_unique<Rk5UpdateServerFirmwareLocator>(fwup::TORVIK_MODEL_2, label, service.baseUrl());
        QSignalSpy finished(locator.get(), &fwup::RemoteFirmwareLocator::searchFinished);
        QVERIFY(locator->searchForUpdates(detector(fwup::TORVIK_MODEL_2)));
        // Waits until the query has reached the service, so that the locator is destroyed with a
        // request really in flight and not before it was sent.
        QTRY_COMPARE(service.requests.size(), 1);
        // Tearing down a running request can make it finish with an error. The spy outlives the
        // locator and would have counted a searchFinished emitted on the way.
        locator.reset();
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRk5UpdateServerFirmwareLocator)
#include "tst_rk5_update_server_firmware_locator.moc"
