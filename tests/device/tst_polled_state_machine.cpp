/*
 * Tests the two building blocks of a polled state machine: a state list that yields both an enum
 * and its names, and a record of a pending reply. That record keeps the state to return to, the
 * start time and a time-out count, and these have different lifetimes, which the tests pin down
 * one by one.
 */
#include "updater/device/polled_state_machine.h"

#include <QtTest>

namespace {

// One list feeds both the enum and the name table, so a state added here gets its name at the
// matching index.
#define TEST_STATES(X) X(IDLE) X(ISSUE_GET_THING) X(WAIT_INF_THING) X(DONE)
enum TestState : int { TEST_STATES(FWUP_STATE_ENUMERATOR) };
const char* const testStateNames[] = {TEST_STATES(FWUP_STATE_NAME)};

} // namespace

class TestPolledStateMachine : public QObject
{
    Q_OBJECT

private slots:
    void oneListGivesValuesAndNames_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << int(IDLE) << "IDLE";
        QTest::newRow("second") << int(ISSUE_GET_THING) << "ISSUE_GET_THING";
        QTest::newRow("last") << int(DONE) << "DONE";
        QTest::newRow("below") << -1 << "?";
        // DONE is 3, so 4 is the first index past the table; -1 tests the lower end.
        QTest::newRow("above") << 4 << "?";
    }

    void oneListGivesValuesAndNames()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(int(WAIT_INF_THING), 2);
        QCOMPARE(fwup::stateNameFrom(testStateNames, state, QStringLiteral("?")), name);
        QCOMPARE(fwup::stateNameFrom(testStateNames, 9), QString());
    }

    void aWaitGoesBackToTheIssuingStateOnce()
    {
        fwup::ReplyWait<TestState> wait;
        wait.start(ISSUE_GET_THING);
        QCOMPARE(wait.takeIssuingState(), ISSUE_GET_THING);
        // Taking the state clears it to IDLE, so a second take cannot send the machine back again.
        QCOMPARE(wait.takeIssuingState(), IDLE);
    }

    void timeOutsAreCountedUntilCleared()
    {
        fwup::ReplyWait<TestState> wait;
        QCOMPARE(wait.timeouts(), 0);
        QCOMPARE(wait.countTimeout(), 1);
        QCOMPARE(wait.countTimeout(), 2);
        // A resend calls start() too, so the count has to survive it or a retry limit would never
        // be reached.
        wait.start(ISSUE_GET_THING);
        QCOMPARE(wait.timeouts(), 2);
        wait.clearTimeouts();
        QCOMPARE(wait.timeouts(), 0);
        wait.countTimeout();
        wait.start(WAIT_INF_THING);
        // Unlike start(), reset() drops both the count and the issuing state.
        wait.reset();
        QCOMPARE(wait.timeouts(), 0);
        QCOMPARE(wait.takeIssuingState(), IDLE);
    }

    void aWaitTimesOutOnlyAfterItsTime()
    {
        fwup::ReplyWait<TestState> wait;
        QElapsedTimer clock;
        wait.start(ISSUE_GET_THING);
        clock.start();
        // Guarded by the clock, for a machine so loaded that 250 ms pass between two lines.
        if (clock.elapsed() < 200)
            QVERIFY(!wait.timedOut(250));
        // Sleeps 10 ms longer than the 50 ms limit tested next.
        QTest::qSleep(60);
        QVERIFY(wait.timedOut(50));
        // Restarting the wait starts its time again.
        wait.start(ISSUE_GET_THING);
        // The clock still runs from the first start, so it reads at least 60 ms here and the guard
        // is stricter than needed.
        if (clock.elapsed() < 200)
            QVERIFY(!wait.timedOut(250));
    }
};

QTEST_GUILESS_MAIN(TestPolledStateMachine)
#include "tst_polled_state_machine.moc"
