// The emulator's replies read through the production control centre and command classes: every
// reply a host asks for must pass the host's decoding rules (complete bodies, ERR layout).

#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "tests/support/buffer_bytes.h"
#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/emulator/emulator_endpoint.h"
#include "tests/support/recording_notifier.h"

#include <QCryptographicHash>
#include <QtTest>

#include <memory>

using namespace bvsw::fennox;
using namespace bvsw::fennox::control;
using fwup::test::DetectorEmulator;
using fwup::test::DetectorMode;
using fwup::test::EmulatorEndpoint;

namespace {

const QByteArray kApplicationPassword = "application-pass";
const QByteArray kBootloaderPassword = "bootloader-pass!";

// A control centre over the production 7E codec and an in-process endpoint, with a handler for
// every command that keeps the last reply of its kind.
class Client : public FramePortal
{
public:
    explicit Client(const std::shared_ptr<DetectorEmulator>& detector) : m_endpoint(detector)
    {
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

    void handleFrame(Notifier&, quint8 command, const quint8* data, quint32 length) override
    {
        if (command == CONTROL)
            centre.dispatch(data, length);
    }
    bool nextFrame(Notifier&, quint8&, Buffer*&) override { return false; }

    // Sends one command and polls until the reply for its id has come (or 1 s has passed).
    template <typename T>
    void ask(std::unique_ptr<T> command, std::unique_ptr<T>& reply)
    {
        reply.reset();
        centre.send(std::move(command));
        std::vector<quint8> packet;
        while (centre.takeNextPacket(packet)) {
            fwup::test::setBytes(m_payload, notifier, QByteArray(reinterpret_cast<const char*>(packet.data()), int(packet.size())));
            m_codec.encode(notifier, CONTROL, m_payload, m_tx);
        }
        QElapsedTimer timer;
        timer.start();
        while (!reply && timer.elapsed() < 1000) {
            m_endpoint.write(notifier, m_tx);
            m_endpoint.read(notifier, m_rx);
            m_codec.decode(notifier, m_rx, m_frame, *this);
            m_rx.clear();
        }
    }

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

    ControlCentre centre;
    fwup::test::RecordingNotifier notifier;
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
        centre.setHandler<T>([&slot](std::unique_ptr<T>&& command) { slot = std::move(command); });
    }

    EmulatorEndpoint m_endpoint;
    SevenEDemarcatedCodec m_codec;
    StdVectorBuffer m_tx;
    StdVectorBuffer m_rx;
    StdVectorBuffer m_frame;
    StdVectorBuffer m_payload;
};

std::shared_ptr<DetectorEmulator> makeDetector(DetectorMode mode)
{
    auto detector = std::make_shared<DetectorEmulator>(mode);
    detector->settings().applicationPassword = kApplicationPassword;
    detector->settings().bootloaderPassword = kBootloaderPassword;
    return detector;
}

std::unique_ptr<FilePutLpdCommand> chunk(quint32 offset, const QByteArray& bytes)
{
    auto command = std::make_unique<FilePutLpdCommand>(Mode::SET);
    command->fileId = DetectorEmulator::kFirmwareFileId;
    command->offset = offset;
    command->data.assign(bytes.begin(), bytes.end());
    return command;
}

} // namespace

class TestEmulatorCommands : public QObject
{
    Q_OBJECT

private slots:
    void identificationInTheApplication()
    {
        auto detector = makeDetector(DetectorMode::Application);
        detector->setModel(2, false);
        detector->setApplicationVersion({1, 6, 2}, 513);
        detector->settings().userVerificationCode = 4294967295u;
        Client client(detector);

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
    }

    void errorRepliesCarryTheirRequest()
    {
        auto detector = makeDetector(DetectorMode::Bootloader);
        Client client(detector);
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

        client.ask(chunk(0xFFFFFF00u, "ab"), client.filePut);
        QVERIFY(client.filePut);
        QCOMPARE(client.filePut->mode, Mode::ERR);
        QCOMPARE(client.filePut->requestMode, Mode::SET);
        QCOMPARE(client.filePut->fileId, DetectorEmulator::kFirmwareFileId);
    }

    void installationThroughTheBootloader()
    {
        auto detector = makeDetector(DetectorMode::Application);
        QByteArray image(2500, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i % 251);
        detector->acceptImage(image, {2, 1, 0}, 9);
        {
            Client client(detector);
            client.logIn(kApplicationPassword);
            client.ask(std::make_unique<SoftwareResetToBootloaderCommand>(Mode::SET), client.resetToBootloader);
            QVERIFY(client.resetToBootloader);
            QCOMPARE(client.resetToBootloader->mode, Mode::INF);
        }
        QVERIFY(detector->isPresent());
        QCOMPARE(detector->mode(), DetectorMode::Bootloader);

        Client client(detector);
        client.logIn(kBootloaderPassword);
        auto get = std::make_unique<FilePutLpdCommand>(Mode::GET);
        get->fileId = DetectorEmulator::kFirmwareFileId;
        client.ask(std::move(get), client.filePut);
        QVERIFY(client.filePut);
        QCOMPARE(client.filePut->mode, Mode::INF);
        QVector<quint32> asked;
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

        QVERIFY(detector->isPresent());
        Client after(detector);
        after.logIn(kApplicationPassword);
        after.ask(std::make_unique<SoftwareVersionCommand>(), after.software);
        QVERIFY(after.software);
        QCOMPARE(after.software->minor, quint8(1));
        QCOMPARE(after.software->build, quint16(9));
    }
};

QTEST_GUILESS_MAIN(TestEmulatorCommands)
#include "tst_emulator_commands.moc"
