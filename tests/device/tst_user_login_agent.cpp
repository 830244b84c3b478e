/*
 * Drives the login agent against an emulated detector through a real connection and control
 * centre. A login asks for the status (82), opens a session that brings a nonce (81), and sends a
 * digest of nonce and password (80). The Login helper polls the connection by hand, gathers the
 * results the agent reports and notes whether a report came from within a reply handler. The tests
 * compare those results with the packets the detector recorded, for success, refusals, silence and
 * lost replies.
 */
#include "tests/device/emulated_detectors.h"
#include "tests/support/message_capture.h"
#include "updater/device/find_password.h"
#include "updater/device/user_login_agent.h"
#include "updater/link/fennox_connection.h"

#include "bvsw/protocol/control_centre.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using fwup::test::DetectorEmulator;
using Mode = DetectorEmulator::Mode;

namespace {

std::vector<std::uint8_t> bytes(const QByteArray& data)
{
    return std::vector<std::uint8_t>(data.cbegin(), data.cend());
}

// One detector, one control centre and one agent, with the results the callback reported.
struct Login
{
    // The initialisers need this order: the connection is made from the detector's location, and
    // the agent is given the address of the centre.
    Login()
        : detector(fwup::test::EmulatedDetectors::add()),
          connection(fwup::createFennoxConnection(fwup::test::EmulatedDetectors::location(detector))),
          agent(&centre)
    {
        connection->setControlCentre(&centre);
        std::vector<std::uint8_t> password;
        fwup::findPassword(78, password);
        agent.setPassword(password);
        // The callback captures this, so a Login has to stay where it was built and must not be
        // copied.
        agent.setFinishedCallback([this](bool ok) {
            results.append(ok);
            // Once set the flag stays set, so one report from inside a handler is still visible at
            // the end of the run.
            calledInsideReplyHandler = calledInsideReplyHandler || polling;
        });
    }

    // One poll of the connection, which hands the replies to the agent's handlers.
    void poll()
    {
        // True just while process() runs, which is how the callback can tell that it was called
        // from inside a reply handler.
        polling = true;
        connection->process();
        polling = false;
    }

    // Starts the agent and polls until it has reported (or long after it should have).
    bool run(int limitMs = 3000)
    {
        // Results pile up over several runs, so this run's reports are counted from here.
        const int before = results.size();
        agent.start();
        QElapsedTimer clock;
        clock.start();
        while (results.size() == before && clock.elapsed() < limitMs) {
            // Pending events and due timers get their turn between polls; without this, work that
            // depends on the event loop would stall.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            poll();
            QThread::msleep(1);
        }
        // Any further report would arrive within a few steps.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(10);
            poll();
        }
        // True needs exactly one new report, and a good one. A missing or doubled report also
        // gives false, so tests that expect failure compare the results list as well.
        return results.size() == before + 1 && results.last();
    }

    // Times of the packets matching both command and mode, in the order recorded; the tests
    // subtract neighbours to measure the retry interval.
    QVector<qint64> sendTimes(quint16 id, Mode mode) const
    {
        QVector<qint64> times;
        for (const auto& packet : detector->packets()) {
            if (packet.is(id, mode))
                times.append(packet.timeMs);
        }
        return times;
    }

    // Members are built in the order declared here, not in the order of the initialiser list, so
    // keep detector before connection and centre before agent.
    std::shared_ptr<DetectorEmulator> detector;
    std::shared_ptr<fwup::FennoxConnection> connection;
    bvsw::fennox::ControlCentre centre;
    fwup::UserLoginAgent agent;
    bool polling = false;
    QVector<bool> results;
    bool calledInsideReplyHandler = false;
};

} // namespace

class TestUserLoginAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fwup::test::EmulatedDetectors::install(); }
    // Runs after each test, so no detector is left over for the next one.
    void cleanup() { fwup::test::EmulatedDetectors::clear(); }

    void fullLoginSendsTheDigestOfNonceAndPassword()
    {
        Login login;
        QVERIFY(login.run());
        QCOMPARE(login.results.size(), 1);
        // Reporting from inside a handler would let the callback change or restart the agent while
        // it is still working on that reply.
        QVERIFY(!login.calledInsideReplyHandler);
        QVERIFY(login.detector->isLoggedIn());
        QVERIFY(login.agent.isComplete());
        QCOMPARE(login.detector->commandIds(), (QVector<quint16>{82, 81, 80}));
        // The key set's application password, as the detector knows it.
        QCOMPARE(login.detector->settings().applicationPassword.size(), 16);

        const auto& packets = login.detector->packets();
        QCOMPARE(packets.at(1).body, QByteArray::fromHex("01"));
        // The nonce comes first and the password second; the other order would give a different
        // digest.
        const QByteArray digest = QCryptographicHash::hash(
            login.detector->lastNonce() + login.detector->settings().applicationPassword, QCryptographicHash::Sha256);
        // Three fixed bytes, then the 32 bytes of the digest, 35 in total.
        QCOMPARE(packets.at(2).body, QByteArray::fromHex("010120") + digest);
    }

    void anAgentAlreadyLoggedInOnlyAsksForTheStatus()
    {
        Login login;
        QVERIFY(login.run());
        // Clears the recorded packets so the list below holds the second run alone; that the
        // session survives is what the test relies on.
        login.detector->clearRecord();
        QVERIFY(login.run());
        QCOMPARE(login.results, (QVector<bool>{true, true}));
        // The status reply already says that the user is logged in, so no session is opened and no
        // digest is sent.
        QCOMPARE(login.detector->commandIds(), (QVector<quint16>{82}));
    }

    void anEmptyPasswordGivesTheDigestOfTheNonceAlone()
    {
        Login login;
        // Both sides have to drop the password; clearing one alone would make the digests differ.
        login.detector->settings().applicationPassword.clear();
        login.agent.setPassword({});
        QVERIFY(login.run());
        const QByteArray digest = QCryptographicHash::hash(login.detector->lastNonce(), QCryptographicHash::Sha256);
        // Skips the three bytes in front of the digest.
        QCOMPARE(login.detector->packets().last().body.mid(3), digest);
    }

    // The fault number picks the case in refusals(). The command list shows how far the login got
    // before it stopped: an unsuitable hash algorithm ends it at the step that named it.
    void refusals_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QVector<quint16>>("commands");
        QTest::addColumn<QString>("line");
        QTest::newRow("status names hash algorithm 2")
            << 0 << QVector<quint16>{82} << "Device does not use SHA2 256 for hash alg";
        QTest::newRow("session names hash algorithm 2")
            << 1 << QVector<quint16>{82, 81}
            << "Device now indicating that it doesn't use SHA2 256 for login, after it said it did.";
        QTest::newRow("ERR to the session") << 2 << QVector<quint16>{82, 81} << "Received err response";
        // A forced error and a really wrong password look the same to the agent, so this row and
        // the next expect the same commands and the same line.
        QTest::newRow("ERR to the login") << 3 << QVector<quint16>{82, 81, 80} << "Received err login response";
        QTest::newRow("wrong password") << 4 << QVector<quint16>{82, 81, 80} << "Received err login response";
    }

    void refusals()
    {
        QFETCH(int, fault);
        QFETCH(QVector<quint16>, commands);
        QFETCH(QString, line);
        Login login;
        auto& faults = login.detector->faults();
        switch (fault) {
        case 0: faults.statusHashAlgorithm = 2; break;
        case 1: faults.sessionHashAlgorithm = 2; break;
        // One error reply is enough here: unlike an error to the status, one to the session or the
        // login is final and nothing is sent again.
        case 2: faults.errorReplies[81] = 1; break;
        case 3: faults.errorReplies[80] = 1; break;
        // Sets the wrong password on the agent, leaving the detector's own as it was.
        case 4: login.agent.setPassword(bytes(QByteArray(16, 'x'))); break;
        }
        fwup::test::MessageCapture capture;
        QVERIFY(!login.run());
        // Needed beside the check above, because run() also returns false when no report comes at
        // all.
        QCOMPARE(login.results, QVector<bool>{false});
        QVERIFY(!login.calledInsideReplyHandler);
        QVERIFY(login.agent.isError());
        QCOMPARE(login.detector->commandIds(), commands);
        QVERIFY(capture.contains(QtDebugMsg, line));
        QVERIFY(!login.detector->isLoggedIn());
    }

    void aLoginReplyForAnotherUserIsNotTaken()
    {
        Login login;
        // The reply names user 7, whom the agent did not log in, so it is passed over. The agent
        // then behaves as if no reply had come: three sends, then failure.
        login.detector->faults().loginReplyUser = 7;
        QVERIFY(!login.run());
        QCOMPARE(login.results, QVector<bool>{false});
        const auto logins = login.sendTimes(80, Mode::Set);
        QCOMPARE(logins.size(), 3);
        // The same digest each time, 250 ms apart at the least.
        QVector<QByteArray> bodies;
        for (const auto& packet : login.detector->packets()) {
            if (packet.is(80, Mode::Set))
                bodies.append(packet.body);
        }
        // Equal bodies show that a resend repeats the digest already made, without asking for a
        // new session and nonce.
        QCOMPARE(bodies.at(1), bodies.at(0));
        QCOMPARE(bodies.at(2), bodies.at(0));
        // One millisecond below the 250 ms wait, as the times are whole milliseconds and rounding
        // can shorten a difference.
        QVERIFY(logins.at(1) - logins.at(0) >= 249);
        QVERIFY(logins.at(2) - logins.at(1) >= 249);
    }

    void aSilentDetectorGetsThreeSendsThenTheLoginFails()
    {
        Login login;
        // With -1 no status request is answered for the whole test, so the retries run out.
        login.detector->faults().silentReplies[82] = -1;
        fwup::test::MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!login.run());
        QCOMPARE(login.results, QVector<bool>{false});
        QVERIFY(!login.calledInsideReplyHandler);
        const auto sends = login.sendTimes(82, Mode::Get);
        QCOMPARE(sends.size(), 3);
        QVERIFY(sends.at(1) - sends.at(0) >= 249);
        QVERIFY(sends.at(2) - sends.at(1) >= 249);
        // Less than two and a half waits, so a resend that came only after several waits would
        // fail.
        QVERIFY(sends.at(1) - sends.at(0) < 600);
        // The wait after the third send counts too: 3 times 250 ms pass before the failure is
        // reported.
        QVERIFY(clock.elapsed() >= 750);
        QCOMPARE(capture.texts(QtWarningMsg), QStringList{"Command retry exceeded, giving up"});
    }

    void anErrorToTheStatusIsAskedAgain()
    {
        Login login;
        // One error, then normal replies. An error to the status is treated like a missing reply:
        // the agent lets the wait run out and asks again.
        login.detector->faults().errorReplies[82] = 1;
        fwup::test::MessageCapture capture;
        QVERIFY(login.run());
        const auto sends = login.sendTimes(82, Mode::Get);
        QCOMPARE(sends.size(), 2);
        QVERIFY(sends.at(1) - sends.at(0) >= 249);
        QVERIFY(capture.contains(QtDebugMsg, "Received non-inf user login status"));
    }

    void aResentSessionRequestUsesTheNonceOfTheAcceptedReply()
    {
        Login login;
        // The first session reply is lost; the second one brings a new nonce.
        login.detector->faults().silentReplies[81] = 1;
        QVERIFY(login.run());
        // Two requests went out and two nonces were made. The detector accepts the digest of the
        // later one, so a nonce kept from an earlier step would fail the login.
        QCOMPARE(login.sendTimes(81, Mode::Get).size(), 2);
        QVERIFY(login.detector->isLoggedIn());
    }

    void aLogoutNoticeIsOnlyLogged()
    {
        Login login;
        fwup::test::MessageCapture capture;
        // Sent before the agent starts, so the notice is waiting when the first poll comes and
        // arrives without having been asked for.
        login.detector->sendPacket(QByteArray::fromHex("8200530100"));
        QVERIFY(login.run());
        QVERIFY(capture.contains(QtDebugMsg, "Logout occurred!?"));
        // The notice must neither end the login nor add a report of its own.
        QCOMPARE(login.results, QVector<bool>{true});
    }

    void stateNames()
    {
        QCOMPARE(fwup::UserLoginAgent::stateName(fwup::UserLoginAgent::AWAIT_LOGIN_RESULT),
                 QStringLiteral("AWAIT_LOGIN_RESULT"));
        // A number that is not a state gives an empty string, so logging an odd value does not
        // read past the name table.
        QCOMPARE(fwup::UserLoginAgent::stateName(fwup::UserLoginAgent::StateId(9)), QString());
    }
};

QTEST_GUILESS_MAIN(TestUserLoginAgent)
#include "tst_user_login_agent.moc"
