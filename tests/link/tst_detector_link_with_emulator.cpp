/*
 * Holds whole conversations between the updater's link and emulated detectors. A command goes from
 * the control centre through the connection to the emulated device, and the reply comes back to
 * the handler set on the centre while the test keeps calling process(). That gives each test the
 * same order: plug in a device, locate it, create a connection for the location, attach the
 * centre, then send and poll. Handlers write into local variables, which the tests then compare.
 */
#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "updater/core/registry.h"
#include "updater/link/fennox_connection.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#include "updater/link/hid_detector_locator.h"

#include <QCryptographicHash>
#include <QtTest>

#include <memory>

using namespace bvsw::fennox;
using fwup::test::DetectorEmulator;
using fwup::test::EmulatedHidDevice;
using fwup::test::FakeHid;

// The default composition's link (HID locator, HID factory, direct connection, 7E codec)
// against the device side of the emulator on the fake USB bus.
class TestDetectorLinkWithEmulator : public QObject
{
    Q_OBJECT

private:
    // Polls until the condition holds or a second has passed.
    template <typename Condition>
    bool pollUntil(fwup::FennoxConnection& connection, Condition condition)
    {
        // The link is driven from this thread, so waiting has to be a loop that calls process()
        // itself; simply sleeping would stop the exchange.
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 1000) {
            connection.process();
            QCoreApplication::processEvents();
        }
        // Asked once more, so a condition met in the last round still counts even if the second
        // has just run out.
        return condition();
    }

    // Logs in the way the detector expects: session nonce, then SHA-256 of nonce and password.
    bool logIn(fwup::FennoxConnection& connection, ControlCentre& centre, const QByteArray& password)
    {
        // The login is a chain of two handlers: the reply to the session request sends the login
        // command, and the reply to that sets loggedIn. The function itself sends only the first
        // command and then polls.
        bool loggedIn = false;
        centre.setHandler<control::UserLoginSessionCommand>([&](std::unique_ptr<control::UserLoginSessionCommand>&& session) {
            // Without a session no login is sent. loggedIn stays false, and the caller gets false
            // once the wait runs out.
            if (session->isError())
                return;
            QCryptographicHash digest(QCryptographicHash::Sha256);
            digest.addData(reinterpret_cast<const char*>(session->nonce.data()), int(session->nonce.size()));
            digest.addData(password);
            const QByteArray result = digest.result();
            auto login = std::make_unique<control::UserLoginCommand>(control::Mode::SET);
            // Taken from the session reply, so that both commands concern the same user.
            login->user = session->user;
            login->hashAlgorithm = 1;
            login->data.assign(result.begin(), result.end());
            centre.send(std::move(login));
        });
        centre.setHandler<control::UserLoginCommand>(
            [&](std::unique_ptr<control::UserLoginCommand>&& reply) { loggedIn = !reply->isError(); });
        // Both handlers are set by now, so no reply can arrive before there is something to
        // receive it.
        auto session = std::make_unique<control::UserLoginSessionCommand>(control::Mode::GET);
        session->hashAlgorithm = 1;
        centre.send(std::move(session));
        return pollUntil(connection, [&] { return loggedIn; });
    }

private slots:
    void initTestCase()
    {
        // createFennoxConnection is given a location but no factory, so the factory is registered
        // once before the first test runs.
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::HidConnectionMechanismFactory>();
    }

    void init() { FakeHid::reset(); }

    void twoDetectorsAreReachedSeparately()
    {
        auto first = std::make_shared<DetectorEmulator>();
        auto second = std::make_shared<DetectorEmulator>();
        // Sixteen bytes of 0x11 are 32 times the digit 1 in hex, and 0x22 gives 32 times the digit
        // 2. This is what the last comparison expects.
        first->settings().serialNumber = QByteArray(16, '\x11');
        second->settings().serialNumber = QByteArray(16, '\x22');
        first->settings().applicationPassword = "first password";
        second->settings().applicationPassword = "second password";
        EmulatedHidDevice firstDevice(first, "/dev/hidraw-a");
        EmulatedHidDevice secondDevice(second, "/dev/hidraw-b");

        const QStringList locations = fwup::HidDetectorLocator(0x1C6E, 0x10F0).locate();
        // The loop pairs location 0 with the first password, so it relies on locate() listing the
        // devices in the order in which they were plugged in.
        QCOMPARE(locations.size(), 2);

        // Each location reaches its own detector: each logs in with its own password.
        QStringList serials;
        const QByteArray passwords[] = {"first password", "second password"};
        for (int index = 0; index < 2; ++index) {
            auto connection = fwup::createFennoxConnection(locations.at(index));
            QVERIFY(connection);
            // A new centre for each round, so that no handler from the previous connection is left
            // in place.
            ControlCentre centre;
            connection->setControlCentre(&centre);
            // The passwords differ, so a connection that reached the wrong detector would already
            // fail to log in.
            QVERIFY(logIn(*connection, centre, passwords[index]));
            QByteArray serial;
            centre.setHandler<control::SerialNumberCommand>([&](std::unique_ptr<control::SerialNumberCommand>&& reply) {
                serial = QByteArray(reinterpret_cast<const char*>(reply->serialNumber.data()), 16);
            });
            centre.send(std::make_unique<control::SerialNumberCommand>());
            // serial starts out empty and is filled only by the reply, so it also serves as the
            // sign that the reply has come.
            QVERIFY(pollUntil(*connection, [&] { return !serial.isEmpty(); }));
            serials << QString::fromLatin1(serial.toHex());
        }
        QCOMPARE(serials, (QStringList{QString(32, '1'), QString(32, '2')}));
    }

    void queriesOfTheIdentificationAreAnswered()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        detector->settings().applicationPassword = "password";
        EmulatedHidDevice device(detector, "/dev/hidraw-c");
        const QStringList locations = fwup::HidDetectorLocator(0x1C6E, 0x10F0).locate();
        QCOMPARE(locations.size(), 1);
        auto connection = fwup::createFennoxConnection(locations.first());
        QVERIFY(connection);

        ControlCentre centre;
        // Starting values that differ from the expected answers, so a reply that never came shows
        // up in the comparisons.
        int productType = -1;
        QString version;
        int hardwareVersion = -1;
        quint32 code = 0;
        centre.setHandler<control::ProductTypeCommand>(
            [&](std::unique_ptr<control::ProductTypeCommand>&& reply) { productType = reply->productType; });
        centre.setHandler<control::SoftwareVersionCommand>([&](std::unique_ptr<control::SoftwareVersionCommand>&& reply) {
            version = QStringLiteral("%1.%2.%3").arg(reply->major).arg(reply->minor).arg(reply->patch);
        });
        centre.setHandler<control::HardwareVersionCommand>(
            [&](std::unique_ptr<control::HardwareVersionCommand>&& reply) { hardwareVersion = reply->hardwareVersion; });
        centre.setHandler<control::UserVerificationCodeCommand>(
            [&](std::unique_ptr<control::UserVerificationCodeCommand>&& reply) { code = reply->code; });
        connection->setControlCentre(&centre);
        QVERIFY(logIn(*connection, centre, "password"));
        centre.send(std::make_unique<control::ProductTypeCommand>());
        centre.send(std::make_unique<control::SoftwareVersionCommand>());
        centre.send(std::make_unique<control::HardwareVersionCommand>());
        centre.send(std::make_unique<control::UserVerificationCodeCommand>());

        // Waits only for the answer to the last query. The other three values are compared right
        // after it, so the test counts on replies coming in the order of the queries.
        QVERIFY(pollUntil(*connection, [&] { return code != 0; }));
        QCOMPARE(productType, 78);
        QCOMPARE(version, QString("1.0.0"));
        QCOMPARE(hardwareVersion, 2);
        // 305419896 is 0x12345678; its four bytes all differ, so a wrong byte order would show.
        QCOMPARE(code, 305419896u);
    }

    void unpluggedDetectorIsSilentAndReturns()
    {
        auto detector = std::make_shared<DetectorEmulator>();
        EmulatedHidDevice device(detector, "/dev/hidraw-d");
        // value(0) answers an empty string for an empty list, where first() requires an element.
        const QString location = fwup::HidDetectorLocator(0x1C6E, 0x10F0).locate().value(0);
        auto connection = fwup::createFennoxConnection(location);
        QVERIFY(connection);
        ControlCentre centre;
        int replies = 0;
        centre.setHandler<control::ProductTypeCommand>([&](std::unique_ptr<control::ProductTypeCommand>&&) { ++replies; });
        connection->setControlCentre(&centre);

        // Happens after the connection was created, so the device vanishes from under an existing
        // link.
        device.unplug();
        centre.send(std::make_unique<control::ProductTypeCommand>());
        // A fixed number of polls, because the test waits for something that must not happen and
        // pollUntil would have no condition to end on.
        for (int poll = 0; poll < 30; ++poll)
            connection->process();
        QCOMPARE(replies, 0);
        // Comes back under a new path, as a re-enumerated device does: this location's
        // connection stays silent instead of talking to another device.
        device.plug();
        for (int poll = 0; poll < 60; ++poll)
            connection->process();
        QCOMPARE(replies, 0);
        const QString again = fwup::HidDetectorLocator(0x1C6E, 0x10F0).locate().value(0);
        // Both halves matter: the detector has to be found again, and under another location than
        // before.
        QVERIFY(!again.isEmpty() && again != location);
        auto reconnected = fwup::createFennoxConnection(again);
        // The centre moves to the new connection and keeps its handler. replies is still 0 here,
        // so reaching 1 is the work of the new connection.
        reconnected->setControlCentre(&centre);
        centre.send(std::make_unique<control::ProductTypeCommand>());
        QVERIFY(pollUntil(*reconnected, [&] { return replies == 1; }));
    }
};

QTEST_GUILESS_MAIN(TestDetectorLinkWithEmulator)
#include "tst_detector_link_with_emulator.moc"
