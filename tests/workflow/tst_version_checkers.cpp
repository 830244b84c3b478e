/*
 * Checks the two version checkers against one shared table, and the locator that never offers
 * anything for its timing and signals. The checkers compare a version with an upper limit for one
 * detector type and answer accepted, rejected or not applicable. The locator accepts a search for
 * its own type, emits searchFinished once after a delay and still has no downloader to give.
 */
#include "updater/workflow/noop_remote_firmware_locator.h"
#include "updater/workflow/torvik_detector_version_checker.h"
#include "updater/workflow/torvik_firmware_version_checker.h"

#include <QElapsedTimer>
#include <QtTest>

using fwup::SoftwareVersion;

class TestVersionCheckers : public QObject
{
    Q_OBJECT

private slots:
    // "checkerType" and "limit" configure the checker; "type" and "version" are what it is asked
    // about. The limit itself is accepted, anything above it rejected.
    void checkers_data()
    {
        QTest::addColumn<int>("checkerType");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("expected");

        const int model2 = fwup::TORVIK_MODEL_2;
        QTest::newRow("at the limit") << model2 << "1.6.1" << model2 << "1.6.1" << int(fwup::CHECK_ACCEPTED);
        QTest::newRow("patch above") << model2 << "1.6.1" << model2 << "1.6.2" << int(fwup::CHECK_REJECTED);
        QTest::newRow("minor above") << model2 << "1.6.1" << model2 << "1.7.0" << int(fwup::CHECK_REJECTED);
        QTest::newRow("major above") << model2 << "1.6.1" << model2 << "2.0.0" << int(fwup::CHECK_REJECTED);
        QTest::newRow("below") << model2 << "1.6.1" << model2 << "1.5.9" << int(fwup::CHECK_ACCEPTED);
        // Read as a signed byte, 200 would be -56, fall below the limit's 1 and be accepted.
        QTest::newRow("unsigned bytes") << model2 << "1.6.1" << model2 << "1.6.200" << int(fwup::CHECK_REJECTED);
        QTest::newRow("another type") << model2 << "1.6.1" << int(fwup::TORVIK_MODEL_1) << "9.9.9"
                                      << int(fwup::CHECK_NOT_APPLICABLE);
        // A limit of 0.0.0 switches the comparison off; otherwise any real version would exceed
        // it. The type is still checked, as the next row shows.
        QTest::newRow("no limit") << model2 << "0.0.0" << model2 << "255.255.255" << int(fwup::CHECK_ACCEPTED);
        QTest::newRow("no limit, another type")
            << model2 << "0.0.0" << int(fwup::TORVIK_MODEL_3) << "1.0.0" << int(fwup::CHECK_NOT_APPLICABLE);
    }
    void checkers()
    {
        QFETCH(int, checkerType);
        QFETCH(QString, limit);
        QFETCH(int, type);
        QFETCH(QString, version);
        QFETCH(int, expected);

        fwup::TorvikFirmwareVersionChecker firmwareChecker(checkerType, fwup::parseSoftwareVersion(limit));
        QCOMPARE(firmwareChecker.check(type, fwup::parseSoftwareVersion(version)), expected);

        fwup::DetectorInfo detector;
        detector.detectorType = type;
        detector.detectorSoftwareVersion = fwup::parseSoftwareVersion(version);
        // Only the detector software version is judged.
        detector.podSoftwareVersion = SoftwareVersion{200, 0, 0};
        // Far above the 1.6.1 limit: if these were compared, the "at the limit" row would turn
        // from accepted to rejected.
        detector.gprSoftwareVersion = SoftwareVersion{200, 0, 0};
        fwup::TorvikDetectorVersionChecker detectorChecker(checkerType, fwup::parseSoftwareVersion(limit));
        QCOMPARE(detectorChecker.check(detector), expected);
    }

    void noopLocatorIgnoresOtherTypes()
    {
        fwup::NoopRemoteFirmwareLocator locator(fwup::TORVIK_MODEL_1, 10);
        QSignalSpy finished(&locator, &fwup::RemoteFirmwareLocator::searchFinished);
        fwup::DetectorInfo detector;
        detector.detectorType = fwup::TORVIK_MODEL_2;
        QVERIFY(!locator.searchForUpdates(detector));
        // Five times the locator's delay of 10 ms, so a timer started in spite of the refusal
        // would have fired.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!locator.createDownloader());
    }

    void noopLocatorFinishesOnceAfterItsDelay_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("short") << 100;
        QTest::newRow("default of the composition") << 2000;
    }
    void noopLocatorFinishesOnceAfterItsDelay()
    {
        QFETCH(int, delayMs);
        fwup::NoopRemoteFirmwareLocator locator(fwup::TORVIK_MODEL_3, delayMs);
        QSignalSpy finished(&locator, &fwup::RemoteFirmwareLocator::searchFinished);
        fwup::DetectorInfo detector;
        detector.detectorType = fwup::TORVIK_MODEL_3;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(locator.searchForUpdates(detector));
        QVERIFY(finished.wait(delayMs + 2000));
        // This bound leaves no room for an early timer. Qt's coarse timers may fire 5 % early,
        // after 1900 of 2000 ms, so the locator's delay has to be kept more precisely than that.
        QVERIFY2(elapsed.elapsed() >= delayMs, qPrintable(QString::number(elapsed.elapsed())));
        // Half a delay more shows that the signal does not come again.
        QTest::qWait(delayMs / 2);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!locator.createDownloader());
    }

    void everyAcceptedSearchFinishesOnItsOwn()
    {
        fwup::NoopRemoteFirmwareLocator locator(fwup::TORVIK_MODEL_3, 20);
        QSignalSpy finished(&locator, &fwup::RemoteFirmwareLocator::searchFinished);
        fwup::DetectorInfo detector;
        detector.detectorType = fwup::TORVIK_MODEL_3;
        QVERIFY(locator.searchForUpdates(detector));
        // The second search starts while the first is pending. A single timer restarted by each
        // call would give one signal, but each accepted search owes its own.
        QVERIFY(locator.searchForUpdates(detector));
        QTRY_COMPARE(finished.size(), 2);
    }

    void destroyedLocatorSignalsNothing()
    {
        auto locator = std::make_unique<fwup::NoopRemoteFirmwareLocator>(fwup::TORVIK_MODEL_3, 20);
        int emitted = 0;
        // The counter is declared after the locator but read once the locator is gone, so it also
        // records a signal emitted during destruction.
        QObject::connect(locator.get(), &fwup::RemoteFirmwareLocator::searchFinished, [&emitted] { ++emitted; });
        fwup::DetectorInfo detector;
        detector.detectorType = fwup::TORVIK_MODEL_3;
        QVERIFY(locator->searchForUpdates(detector));
        locator.reset();
        // Three times the delay of 20 ms, so a timer that survived the locator would fire within
        // this wait.
        QTest::qWait(60);
        QCOMPARE(emitted, 0);
    }
};

QTEST_GUILESS_MAIN(TestVersionCheckers)
#include "tst_version_checkers.moc"
