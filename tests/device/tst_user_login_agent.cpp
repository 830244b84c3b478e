#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/message_capture.h"
#include "updater/device/user_login_agent.h"

#include "bvsw/protocol/control_centre.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using fwup::test::DetectorEmulator;
using Mode = DetectorEmulator::Mode;

namespace {

const QByteArray password = QByteArray::fromHex("00112233445566778899aabbccddeeff");

std::vector<std::uint8_t> bytes(const QByteArray& data)
{
    return std::vector<std::uint8_t>(data.cbegin(), data.cend());
}

// Carries the control centre's packets to the emulator and its replies back, framed by the
// detector's own codec on both sides (the frame layer is not what these tests look at).
class Exchange
{
public:
    Exchange(DetectorEmulator& detector, bvsw::fennox::ControlCentre& centre)
        : m_detector(detector),
          m_centre(centre),
          m_toDevice(fwup::test::DeviceFrameCodec::create(fwup::test::FrameFormat::SevenE)),
          m_fromDevice(fwup::test::DeviceFrameCodec::create(fwup::test::FrameFormat::SevenE))
    {
    }

    void poll()
    {
        std::vector<quint8> packet;
        while (m_centre.takeNextPacket(packet)) {
            m_detector.receiveFromHost(
                m_toDevice->encode(0xFF, QByteArray(reinterpret_cast<const char*>(packet.data()), int(packet.size()))));
        }
        m_detector.advance();
        const auto frames = m_fromDevice->decode(m_detector.takeOutput());
        inDispatch = true;
        for (const auto& frame : frames) {
            if (frame.command == 0xFF)
                m_centre.dispatch(reinterpret_cast<const quint8*>(frame.payload.constData()), quint32(frame.payload.size()));
        }
        inDispatch = false;
    }

    bool inDispatch = false;

private:
    DetectorEmulator& m_detector;
    bvsw::fennox::ControlCentre& m_centre;
    std::unique_ptr<fwup::test::DeviceFrameCodec> m_toDevice;
    std::unique_ptr<fwup::test::DeviceFrameCodec> m_fromDevice;
};

// One detector, one control centre and one agent, with the results the callback reported.
struct Login
{
    Login() : exchange(detector, centre), agent(&centre)
    {
        detector.settings().applicationPassword = password;
        agent.setPassword(bytes(password));
        agent.setFinishedCallback([this](bool ok) {
            results.append(ok);
            calledInsideReplyHandler = calledInsideReplyHandler || exchange.inDispatch;
        });
    }

    // Starts the agent and polls until it has reported (or long after it should have).
    bool run(int limitMs = 3000)
    {
        const int before = results.size();
        agent.start();
        QElapsedTimer clock;
        clock.start();
        while (results.size() == before && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            exchange.poll();
            QThread::msleep(1);
        }
        // Any further report would arrive within a few steps.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(10);
            exchange.poll();
        }
        return results.size() == before + 1 && results.last();
    }

    QVector<qint64> sendTimes(quint16 id, Mode mode) const
    {
        QVector<qint64> times;
        for (const auto& packet : detector.packets()) {
            if (packet.is(id, mode))
                times.append(packet.timeMs);
        }
        return times;
    }

    DetectorEmulator detector;
    bvsw::fennox::ControlCentre centre;
    Exchange exchange;
    fwup::UserLoginAgent agent;
    QVector<bool> results;
    bool calledInsideReplyHandler = false;
};

} // namespace

class TestUserLoginAgent : public QObject
{
    Q_OBJECT

private slots:
    void fullLoginSendsTheDigestOfNonceAndPassword()
    {
        Login login;
        QVERIFY(login.run());
        QCOMPARE(login.results.size(), 1);
        QVERIFY(!login.calledInsideReplyHandler);
        QVERIFY(login.detector.isLoggedIn());
        QVERIFY(login.agent.isComplete());
        QCOMPARE(login.detector.commandIds(), (QVector<quint16>{82, 81, 80}));

        const auto& packets = login.detector.packets();
        QCOMPARE(packets.at(1).body, QByteArray::fromHex("01"));
        const QByteArray digest =
            QCryptographicHash::hash(login.detector.lastNonce() + password, QCryptographicHash::Sha256);
        QCOMPARE(packets.at(2).body, QByteArray::fromHex("010120") + digest);
    }

    void anAgentAlreadyLoggedInOnlyAsksForTheStatus()
    {
        Login login;
        QVERIFY(login.run());
        login.detector.clearRecord();
        QVERIFY(login.run());
        QCOMPARE(login.results, (QVector<bool>{true, true}));
        QCOMPARE(login.detector.commandIds(), (QVector<quint16>{82}));
    }

    void anEmptyPasswordGivesTheDigestOfTheNonceAlone()
    {
        Login login;
        login.detector.settings().applicationPassword.clear();
        login.agent.setPassword({});
        QVERIFY(login.run());
        const QByteArray digest = QCryptographicHash::hash(login.detector.lastNonce(), QCryptographicHash::Sha256);
        QCOMPARE(login.detector.packets().last().body.mid(3), digest);
    }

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
        QTest::newRow("ERR to the login") << 3 << QVector<quint16>{82, 81, 80} << "Received err login response";
        QTest::newRow("wrong password") << 4 << QVector<quint16>{82, 81, 80} << "Received err login response";
    }

    void refusals()
    {
        QFETCH(int, fault);
        QFETCH(QVector<quint16>, commands);
        QFETCH(QString, line);
        Login login;
        auto& faults = login.detector.faults();
        switch (fault) {
        case 0: faults.statusHashAlgorithm = 2; break;
        case 1: faults.sessionHashAlgorithm = 2; break;
        case 2: faults.errorReplies[81] = 1; break;
        case 3: faults.errorReplies[80] = 1; break;
        case 4: login.agent.setPassword(bytes(QByteArray(16, 'x'))); break;
        }
        fwup::test::MessageCapture capture;
        QVERIFY(!login.run());
        QCOMPARE(login.results, QVector<bool>{false});
        QVERIFY(!login.calledInsideReplyHandler);
        QVERIFY(login.agent.isError());
        QCOMPARE(login.detector.commandIds(), commands);
        QVERIFY(capture.contains(QtDebugMsg, line));
        QVERIFY(!login.detector.isLoggedIn());
    }

    void aLoginReplyForAnotherUserIsNotTaken()
    {
        Login login;
        login.detector.faults().loginReplyUser = 7;
        QVERIFY(!login.run());
        QCOMPARE(login.results, QVector<bool>{false});
        const auto logins = login.sendTimes(80, Mode::Set);
        QCOMPARE(logins.size(), 3);
        // The same digest each time, 250 ms apart at the least.
        QVector<QByteArray> bodies;
        for (const auto& packet : login.detector.packets()) {
            if (packet.is(80, Mode::Set))
                bodies.append(packet.body);
        }
        QCOMPARE(bodies.at(1), bodies.at(0));
        QCOMPARE(bodies.at(2), bodies.at(0));
        QVERIFY(logins.at(1) - logins.at(0) >= 249);
        QVERIFY(logins.at(2) - logins.at(1) >= 249);
    }

    void aSilentDetectorGetsThreeSendsThenTheLoginFails()
    {
        Login login;
        login.detector.faults().silentReplies[82] = -1;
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
        QVERIFY(sends.at(1) - sends.at(0) < 400);
        QVERIFY(clock.elapsed() >= 750);
        QCOMPARE(capture.texts(QtWarningMsg), QStringList{"Command retry exceeded, giving up"});
    }

    void anErrorToTheStatusIsAskedAgain()
    {
        Login login;
        login.detector.faults().errorReplies[82] = 1;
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
        login.detector.faults().silentReplies[81] = 1;
        QVERIFY(login.run());
        QCOMPARE(login.sendTimes(81, Mode::Get).size(), 2);
        QVERIFY(login.detector.isLoggedIn());
    }

    void aLogoutNoticeIsOnlyLogged()
    {
        Login login;
        fwup::test::MessageCapture capture;
        login.detector.sendPacket(QByteArray::fromHex("8200530100"));
        QVERIFY(login.run());
        QVERIFY(capture.contains(QtDebugMsg, "Logout occurred!?"));
        QCOMPARE(login.results, QVector<bool>{true});
    }

    void stateNames()
    {
        QCOMPARE(fwup::UserLoginAgent::stateName(fwup::UserLoginAgent::AWAIT_LOGIN_RESULT),
                 QStringLiteral("AWAIT_LOGIN_RESULT"));
        QCOMPARE(fwup::UserLoginAgent::stateName(fwup::UserLoginAgent::StateId(9)), QString());
    }
};

QTEST_GUILESS_MAIN(TestUserLoginAgent)
#include "tst_user_login_agent.moc"
