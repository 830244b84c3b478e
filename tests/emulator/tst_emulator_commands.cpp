// The emulator's replies read through the production connections, control centre and command
// classes, by each of the three ways in: every reply a host asks for must pass the host's
// decoding rules (complete bodies, ERR layout, the 256-byte receive limit).

#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/emulator/emulated_hid_device.h"
#include "tests/support/emulator/emulated_serial_line.h"
#include "tests/support/emulator/emulator_bus.h"
#include "tests/support/platform_skips.h"
#include "updater/core/registry.h"
#include "updater/link/fennox_connection.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#include "updater/link/hid_detector_locator.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_connection_mechanism_factory.h"
#endif

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace bvsw::fennox;
using namespace bvsw::fennox::control;
using fwup::test::DetectorEmulator;
using fwup::test::DetectorMode;
using fwup::test::EmulatedHidDevice;
using fwup::test::EmulatedSerialLine;
using fwup::test::EmulatorBus;

namespace {

// The two passwords differ, so that a login with the other mode's password is refused;
// errorRepliesCarryTheirRequest relies on this.
const QByteArray kApplicationPassword = "application-pass";
const QByteArray kBootloaderPassword = "bootloader-pass!";

// InProcess and Tunnel both plug the detector into EmulatorBus and differ just in the location
// string; Hid goes through the fake hidapi and Pty through a pseudo-terminal.
enum class Way
{
    InProcess,
    Tunnel,
    Hid,
    Pty,
};

// One detector, reached one way.
class Attached
{
public:
    // Makes the detector visible to the locator that belongs to the way. The Pty way uses
    // serialLocator(), which is null until initTestCase has registered it, so no such object may
    // be built earlier.
    Attached(Way way, DetectorMode mode) : way(way), detector(std::make_shared<DetectorEmulator>(mode))
    {
        detector->settings().applicationPassword = kApplicationPassword;
        detector->settings().bootloaderPassword = kBootloaderPassword;
        switch (way) {
        case Way::InProcess:
        case Way::Tunnel:
            EmulatorBus::plug(detector);
            break;
        case Way::Hid:
            hid = std::make_unique<EmulatedHidDevice>(detector);
            break;
        case Way::Pty:
            line = std::make_unique<EmulatedSerialLine>(detector);
            serialLocator()->setLocations({line->location()});
            break;
        }
    }
    // Where to reach the detector: the location the locators report, or a tunnel through it.
    QString reach(const QString& location) const
    {
        // The tunnel location is a prefix before the plain one; the field 3 after TNLV3 is the
        // tunnel port that the identification test expects on the last packet.
        return way == Way::Tunnel ? "TNLV3::3::OUT::5::" + location : location;
    }

    // Runs for every way, before the members are destroyed, so that no bus or serial location of
    // this detector is left for the next data row; theLocation() accepts exactly one.
    ~Attached()
    {
        EmulatorBus::clear();
        serialLocator()->setLocations({});
    }

    // Returned by reference so that initTestCase can store the registered locator here and later
    // Attached objects can change its list.
    static QSharedPointer<fwup::test::FixedDetectorLocator>& serialLocator()
    {
        static QSharedPointer<fwup::test::FixedDetectorLocator> locator;
        return locator;
    }

    Way way;
    std::shared_ptr<DetectorEmulator> detector;
    std::unique_ptr<EmulatedHidDevice> hid;
    std::unique_ptr<EmulatedSerialLine> line;
};

// Every location the registered locators see now.
QStringList locateAll()
{
    QStringList all;
    for (const auto& locator : fwup::globalRegistry<fwup::DetectorLocator>())
        all += locator->locate();
    return all;
}

// A control centre on a connection made by createFennoxConnection, with a handler for every
// command that keeps the last reply of its kind.
class Client
{
public:
    // The connection may be null, so tests check it before asking anything. The handlers refer to
    // this object's members, so a Client must stay where it was built.
    explicit Client(const QString& location) : connection(fwup::createFennoxConnection(location))
    {
        if (connection)
            connection->setControlCentre(&centre);
        keep(productType);
        keep(status);
        keep(session);
        keep(login);
        keep(features);
        keep(hardware);
        keep(code);
        keep(serial);
        keep(software);
        keep(filePut);
        keep(resetToBootloader);
        keep(reset);
    }

    // Sends one command and polls until the reply for its id has come (or 2 s have passed).
    template <typename T>
    void ask(std::unique_ptr<T> command, std::unique_ptr<T>& reply)
    {
        // Clears an earlier reply of this kind, which would otherwise end the loop at once.
        reply.reset();
        centre.send(std::move(command));
        QElapsedTimer timer;
        timer.start();
        // Qt events and the connection are pumped in turn on this one thread. After a timeout
        // reply is still null, so a caller has to check it before use.
        while (!reply && timer.elapsed() < 2000) {
            QCoreApplication::processEvents();
            connection->process();
        }
    }

    // Login takes two exchanges: the session reply brings a user and a nonce, and the answer is
    // the SHA-256 of the nonce followed by the password, so the password itself is not sent. Both
    // requests name hash algorithm 1.
    void logIn(const QByteArray& password)
    {
        auto request = std::make_unique<UserLoginSessionCommand>(Mode::GET);
        request->hashAlgorithm = 1;
        ask(std::move(request), session);
        QVERIFY(session && session->mode == Mode::INF);
        auto digest = std::make_unique<UserLoginCommand>(Mode::SET);
        digest->user = session->user;
        digest->hashAlgorithm = 1;
        const QByteArray nonce(reinterpret_cast<const char*>(session->nonce.data()), int(session->nonce.size()));
        const QByteArray hash = QCryptographicHash::hash(nonce + password, QCryptographicHash::Sha256);
        digest->data.assign(hash.begin(), hash.end());
        ask(std::move(digest), login);
    }

    std::shared_ptr<fwup::FennoxConnection> connection;
    ControlCentre centre;
    std::unique_ptr<ProductTypeCommand> productType;
    std::unique_ptr<UserLoginStatusCommand> status;
    std::unique_ptr<UserLoginSessionCommand> session;
    std::unique_ptr<UserLoginCommand> login;
    std::unique_ptr<FeatureUnlocksCommand> features;
    std::unique_ptr<HardwareVersionCommand> hardware;
    std::unique_ptr<UserVerificationCodeCommand> code;
    std::unique_ptr<SerialNumberCommand> serial;
    std::unique_ptr<SoftwareVersionCommand> software;
    std::unique_ptr<FilePutLpdCommand> filePut;
    std::unique_ptr<SoftwareResetToBootloaderCommand> resetToBootloader;
    std::unique_ptr<SoftwareResetCommand> reset;

private:
    template <typename T>
    void keep(std::unique_ptr<T>& slot)
    {
        // The slot takes ownership of the reply and drops the one it held, so a second reply of
        // the same kind replaces the first.
        centre.setHandler<T>([&slot](std::unique_ptr<T>&& command) { slot = std::move(command); });
    }
};

// Builds the SET request for one piece of the firmware file. The bytes are copied, so a temporary
// from mid() may be passed.
std::unique_ptr<FilePutLpdCommand> chunk(quint32 offset, const QByteArray& bytes)
{
    auto command = std::make_unique<FilePutLpdCommand>(Mode::SET);
    command->fileId = DetectorEmulator::kFirmwareFileId;
    command->offset = offset;
    command->data.assign(bytes.begin(), bytes.end());
    return command;
}

// The one location the locators report, after waiting up to 2 s for the detector to be back.
QString theLocation()
{
    QElapsedTimer timer;
    timer.start();
    QStringList found = locateAll();
    // No location and more than one both count as not settled. A detector on its way between two
    // modes shows none; if 2 s pass without exactly one, the result is an empty string.
    while (found.size() != 1 && timer.elapsed() < 2000) {
        QCoreApplication::processEvents();
        found = locateAll();
    }
    return found.size() == 1 ? found.first() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Way)

class TestEmulatorCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The in-process factory first, so that it takes the bus's HID locations.
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::test::EmulatorConnectionMechanismFactory>();
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::HidConnectionMechanismFactory>();
#ifdef FWUP_HAVE_SERIAL_PORT
        fwup::registerComponent<fwup::ConnectionMechanismFactory, fwup::SerialConnectionMechanismFactory>();
#endif
        fwup::registerComponent<fwup::DetectorLocator, fwup::test::EmulatorDetectorLocator>();
        // One locator for each USB product id: 0x10F0 in the application, 0x10F1 in the
        // bootloader. With just one of them, theLocation() would lose a detector on the fake HID
        // bus after a mode change.
        fwup::registerComponent<fwup::DetectorLocator, fwup::HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F0));
        fwup::registerComponent<fwup::DetectorLocator, fwup::HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F1));
        // Starts with no locations; Attached fills the list for the Pty way and empties it again.
        Attached::serialLocator() =
            fwup::registerComponent<fwup::DetectorLocator, fwup::test::FixedDetectorLocator>(QStringList());
    }

    // Qt Test calls this after each data row, so the next row starts from a reset fake HID bus.
    void cleanup() { fwup::test::FakeHid::reset(); }

    void identificationInTheApplication_data() { addWays(); }
    void identificationInTheApplication()
    {
        QFETCH(Way, way);
#ifndef FWUP_HAVE_SERIAL_PORT
        if (way == Way::Pty)
            QSKIP(fwup::test::kNoSerialPortModule);
#endif
        Attached attached(way, DetectorMode::Application);
        auto& detector = attached.detector;
        detector->setModel(2, false);
        // 513 is 0x0201, so swapped bytes would show as 258. The verification code 4294967295 is
        // the largest quint32, which a narrower field would not bring through.
        detector->setApplicationVersion({1, 6, 2}, 513);
        detector->settings().userVerificationCode = 4294967295u;
        const QString location = theLocation();
        QVERIFY(!location.isEmpty());
        Client client(attached.reach(location));
        QVERIFY(client.connection);

        // Product type and login status are asked before the login and have to be answered all the
        // same. Flags are 0 at this point and FLAG_OPERATOR_LOGGED_IN when status is asked again
        // at the end.
        client.ask(std::make_unique<ProductTypeCommand>(), client.productType);
        QVERIFY(client.productType);
        QCOMPARE(client.productType->mode, Mode::INF);
        QCOMPARE(client.productType->productType, quint16(78));
        client.ask(std::make_unique<UserLoginStatusCommand>(), client.status);
        QVERIFY(client.status);
        QCOMPARE(client.status->hashAlgorithm, quint8(1));
        QCOMPARE(client.status->flags, quint8(0));
        client.logIn(kApplicationPassword);
        QVERIFY(client.login);
        QCOMPARE(client.login->mode, Mode::INF);
        QCOMPARE(client.login->user, client.session->user);
        QCOMPARE(client.session->nonce.size(), size_t(16));

        client.ask(std::make_unique<FeatureUnlocksCommand>(), client.features);
        QVERIFY(client.features);
        // Compares just the bits set in both words, so a bit present in one alone does not matter.
        QCOMPARE(client.features->first & client.features->second, quint32(0x40));
        client.ask(std::make_unique<HardwareVersionCommand>(), client.hardware);
        QVERIFY(client.hardware);
        QCOMPARE(client.hardware->hardwareVersion, quint8(2));
        client.ask(std::make_unique<UserVerificationCodeCommand>(), client.code);
        QVERIFY(client.code);
        QCOMPARE(client.code->code, 4294967295u);
        client.ask(std::make_unique<SerialNumberCommand>(), client.serial);
        QVERIFY(client.serial);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(client.serial->serialNumber.data()), 16),
                 detector->settings().serialNumber);
        client.ask(std::make_unique<SoftwareVersionCommand>(), client.software);
        QVERIFY(client.software);
        QCOMPARE(client.software->major, quint8(1));
        QCOMPARE(client.software->minor, quint8(6));
        QCOMPARE(client.software->patch, quint8(2));
        QCOMPARE(client.software->build, quint16(513));
        client.ask(std::make_unique<UserLoginStatusCommand>(), client.status);
        QCOMPARE(client.status->flags, UserLoginStatusCommand::FLAG_OPERATOR_LOGGED_IN);
        // Through a tunnel: the two set-up records first, then every packet on tunnel port 3.
        if (way == Way::Tunnel) {
            QCOMPARE(detector->packets().first().frameCommand, quint8(0xF5));
            QCOMPARE(detector->packets().last().tunnelPort, 3);
        }
        // One list serves all four ways, so the tunnel's set-up records must not appear in it. It
        // runs product type 20, status 82, session 81, login 80, then the identification commands
        // and status again.
        QCOMPARE(detector->commandIds(),
                 (QVector<quint16>{20, 82, 81, 80, 75, 35, 56, 17, 3, 82}));
    }

    void errorRepliesCarryTheirRequest_data() { addWays(); }
    void errorRepliesCarryTheirRequest()
    {
        QFETCH(Way, way);
#ifndef FWUP_HAVE_SERIAL_PORT
        if (way == Way::Pty)
            QSKIP(fwup::test::kNoSerialPortModule);
#endif
        Attached attached(way, DetectorMode::Bootloader);
        Client client(attached.reach(theLocation()));
        QVERIFY(client.connection);
        // Sent before any login, so the refusal is NotLoggedIn. The ERR reply also names the mode
        // of the request it answers, GET here and SET for the login below.
        client.ask(std::make_unique<HardwareVersionCommand>(), client.hardware);
        QVERIFY(client.hardware);
        QCOMPARE(client.hardware->mode, Mode::ERR);
        QCOMPARE(client.hardware->errorCode, quint8(DetectorEmulator::NotLoggedIn));
        QCOMPARE(client.hardware->requestMode, Mode::GET);

        client.logIn(kApplicationPassword); // the application's password is wrong in the bootloader
        QVERIFY(client.login);
        QCOMPARE(client.login->mode, Mode::ERR);
        QCOMPARE(client.login->requestMode, Mode::SET);
        client.logIn(kBootloaderPassword);
        QCOMPARE(client.login->mode, Mode::INF);

        // The login has succeeded by now, so this refusal is about the request itself: the offset
        // is 256 below the 32-bit limit, while a new transfer starts at 0. The ERR reply still
        // names the file.
        client.ask(chunk(0xFFFFFF00u, "ab"), client.filePut);
        QVERIFY(client.filePut);
        QCOMPARE(client.filePut->mode, Mode::ERR);
        QCOMPARE(client.filePut->requestMode, Mode::SET);
        QCOMPARE(client.filePut->fileId, DetectorEmulator::kFirmwareFileId);
    }

    void installationThroughTheBootloader_data() { addWays(); }
    void installationThroughTheBootloader()
    {
        QFETCH(Way, way);
#ifndef FWUP_HAVE_SERIAL_PORT
        if (way == Way::Pty)
            QSKIP(fwup::test::kNoSerialPortModule);
#endif
        Attached attached(way, DetectorMode::Application);
        auto& detector = attached.detector;
        // The delay of 100 ms leaves a period in which the detector is absent, which the waits on
        // isPresent() have to catch.
        detector->settings().reenumerationDelayMs = 100;
        QByteArray image(2500, '\0');
        // The chunk size is no multiple of 251, so chunks start with different bytes (0, 20 and 40
        // at offsets 0, 1024 and 2048) and a misplaced chunk would change the image.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i % 251);
        // Gives the detector the image to expect and the version to report once it is installed;
        // minor 1 and build 9 are read back at the end.
        detector->acceptImage(image, {2, 1, 0}, 9);
        {
            // This client has its own block, so its connection is released before the bootloader
            // is searched for.
            Client client(attached.reach(theLocation()));
            QVERIFY(client.connection);
            client.logIn(kApplicationPassword);
            client.ask(std::make_unique<SoftwareResetToBootloaderCommand>(Mode::SET), client.resetToBootloader);
            QVERIFY(client.resetToBootloader);
            QCOMPARE(client.resetToBootloader->mode, Mode::INF);
            // Absence has to be seen first: the reply comes before the detector leaves, so the
            // later wait for isPresent() could otherwise be met by the detector that has not yet
            // gone.
            QTRY_VERIFY(!detector->isPresent());
        }
        // Found again once it is back, in the bootloader (under its own product id on USB; the
        // serial line keeps its location).
        QTRY_VERIFY(detector->isPresent());
        const QString bootloader = theLocation();
        QCOMPARE(detector->mode(), DetectorMode::Bootloader);
        if (way != Way::Pty)
            QVERIFY2(bootloader.contains("0x10f1"), qPrintable(bootloader));

        {
            Client client(attached.reach(bootloader));
            QVERIFY(client.connection);
            client.logIn(kBootloaderPassword);
            // GET asks where to begin; the INF reply carries the offset, 0 for a new transfer.
            auto get = std::make_unique<FilePutLpdCommand>(Mode::GET);
            get->fileId = DetectorEmulator::kFirmwareFileId;
            client.ask(std::move(get), client.filePut);
            QVERIFY(client.filePut);
            QCOMPARE(client.filePut->mode, Mode::INF);
            QVector<quint32> asked;
            // The detector leads: the offset in its reply names the next byte it wants. Chunks of
            // 1024, 1024 and 452 bytes move it to 1024, 2048 and 2500, which ends the loop. A
            // timeout ends it too, through the null pointer.
            while (client.filePut && client.filePut->offset < quint32(image.size())) {
                const quint32 offset = client.filePut->offset;
                asked.append(offset);
                client.ask(chunk(offset, image.mid(int(offset), 1024)), client.filePut);
            }
            QVERIFY(client.filePut);
            QCOMPARE(client.filePut->offset, quint32(2500));
            QVERIFY(client.filePut->data.empty());
            QCOMPARE(asked, (QVector<quint32>{0, 1024, 2048}));
            client.ask(std::make_unique<SoftwareResetCommand>(Mode::SET), client.reset);
            QVERIFY(client.reset);
            QTRY_VERIFY(!detector->isPresent());
        }
        QTRY_VERIFY(detector->isPresent());

        Client after(attached.reach(theLocation()));
        QVERIFY(after.connection);
        QCOMPARE(detector->mode(), DetectorMode::Application);
        after.logIn(kApplicationPassword);
        after.ask(std::make_unique<SoftwareVersionCommand>(), after.software);
        QVERIFY(after.software);
        QCOMPARE(after.software->minor, quint8(1));
        QCOMPARE(after.software->build, quint16(9));
    }

private:
    // The pseudo-terminal row is listed in every build; the tests skip it themselves when there is
    // no serial port module.
    static void addWays()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("in-process") << Way::InProcess;
        QTest::newRow("tunnel, in-process") << Way::Tunnel;
        QTest::newRow("hidapi fake") << Way::Hid;
        QTest::newRow("pseudo-terminal") << Way::Pty;
    }
};

QTEST_GUILESS_MAIN(TestEmulatorCommands)
#include "tst_emulator_commands.moc"
