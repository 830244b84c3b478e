#pragma once

#include "tests/support/emulator/device_frame_codec.h"
#include "updater/core/software_version.h"

#include <QBitArray>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace fwup::test {

// A detector of the Torvik platform as the host sees it over its USB link, for tests.
//
// It keeps the state of one detector (mode, identity, versions, login, the firmware image being
// received in the bootloader), answers the host's control packets from the device's side of the
// protocol and records every packet it receives. It is transport-neutral: a transport hands it
// the bytes the host sent (receiveFromHost) and passes on the bytes it answers (takeOutput). Time
// moves on only when a transport calls in (every call first runs what has fallen due), measured
// with a clock that tests may replace.
//
// Typical use:
//
//     DetectorEmulator detector;                          // application mode, Harrowel 54
//     detector.settings().serialNumber = QByteArray(16, '\x42');
//     detector.setModel(2);                               // feature words of a Harrowel 44
//     detector.setApplicationVersion({1, 6, 2}, 17);
//     detector.acceptImage(image, {1, 7, 0}, 3);          // what a written image will report
//     detector.faults().silentReplies[0x14] = 2;          // ignore the product-type GET twice
//
//     DetectorEmulator bootloader(DetectorMode::Bootloader);
//
// then hand it to a transport and afterwards assert on packets(), mode(), image() and the like.
// The ways in (each holds the detector by a shared pointer):
// - EmulatorBus::plug(detector) with EmulatorDetectorLocator and EmulatorConnectionMechanismFactory
//   registered: fwup::createFennoxConnection reaches it in-process (emulator_bus.h); or an
//   EmulatorEndpoint made by hand (emulator_endpoint.h);
// - EmulatedHidDevice: on the hidapi fake's bus, for HidDetectorLocator and
//   HidConnectionMechanismFactory (emulated_hid_device.h, library fwup_detector_emulator_hid);
// - EmulatedSerialLine: on a pseudo-terminal, for an "SRL" location given by a FixedDetectorLocator
//   and SerialConnectionMechanismFactory (emulated_serial_line.h).
// With the Dle16 frame format on USB, give the detector product ids the HID factory maps to that
// format (0x10D1, 0x10D2); the serial line's location picks the product id by itself.
//
// Behaviour in brief:
// - Application mode reports product type 78, the bootloader 79. Product type and the three
//   login commands are answered at any time; every other command needs a login first and is
//   otherwise answered with ERR (error code NotLoggedIn). Commands of the other mode, unknown ids
//   and malformed bodies are answered with ERR as well.
// - Login: status INF {1, flags (0x02 when logged in), 0}; session INF {1, user, nonce}; login SET
//   with the digest SHA-256(nonce || password of the mode) gives INF {user, 1, empty data}, any
//   other digest, user or hash algorithm ERR (LoginRefused). The passwords are the device
//   passwords of the build's key set unless settings() names others. A login lasts until the
//   detector restarts; a new host connection finds it still logged in.
// - Reset to the bootloader (19) and reset (5): acknowledged with an empty INF; once the host has
//   taken the acknowledgement (or at most 50 ms later) the detector leaves the bus, and after
//   settings().reenumerationDelayMs it is back, logged out, in the bootloader (19) or in the
//   application (5: only when the image received since entering the bootloader is whole and
//   accepted by acceptImage/acceptAnyImage, which also give the new version; otherwise it comes
//   back in the bootloader; from the application, 5 restarts the application). A new
//   attachment has fresh frame numbers, a bootloader a fresh image.
// - File put (78, bootloader only, file id 11000): GET answers the next offset wanted (0 in a
//   fresh bootloader); SET writes the data at its offset and answers the offset right after it.
//   Replies carry no data, so that they stay within the host's 256-byte receive limit.
// - Software version: the application's version and build, or in the bootloader the bootloader's.
// - A control packet inside a tunnel frame (0xF4: header with the tunnel port, 0xFF, packet) is
//   answered the same way inside a tunnel frame of the same port (header bit 0x10 clear); tunnel
//   set-up records (0xF5) are recorded and not answered.
class DetectorEmulator
{
public:
    // The device password of product type 78 or 79 in the build's key set (empty for others).
    static QByteArray keySetPassword(quint16 productType);

    enum class DetectorMode
    {
        Application,
        Bootloader,
    };

    enum class Mode : quint8
    {
        Get = 0,
        Set = 1,
        Inf = 2,
        Err = 3,
    };

    // Error codes of ERR replies.
    enum ErrorCode : quint8
    {
        UnknownCommand = 0x01,
        BadMode = 0x02,
        MalformedBody = 0x03,
        NotLoggedIn = 0x04,
        LoginRefused = 0x05,
        BadFile = 0x06,
        BadOffset = 0x07,
        InjectedError = 0x0E,
    };

    // Command ids of the commands the detector knows (all in command set 2).
    enum CommandId : quint16
    {
        SoftwareVersionId = 3,
        SoftwareResetId = 5,
        SerialNumberId = 17,
        ResetToBootloaderId = 19,
        ProductTypeId = 20,
        HardwareVersionId = 35,
        UserVerificationCodeId = 56,
        FeatureUnlocksId = 75,
        FilePutId = 78,
        UserLoginId = 80,
        UserLoginSessionId = 81,
        UserLoginStatusId = 82,
        UserLogoutId = 83,
    };

    static constexpr quint16 kFirmwareFileId = 11000;
    static constexpr quint8 kSha256 = 1;
    static constexpr quint8 kControlFrame = 0xFF;
    static constexpr quint8 kTunnelFrame = 0xF4;
    // The largest image the bootloader takes; a file-put beyond it is answered with ERR.
    static constexpr qint64 kMaxImageSize = 16 * 1024 * 1024;

    struct Settings
    {
        FrameFormat frameFormat = FrameFormat::SevenE;
        quint16 vendorId = 0x1C6E;
        quint16 applicationProductId = 0x10F0;
        quint16 bootloaderProductId = 0x10F1;
        quint16 applicationProductType = 78;
        quint16 bootloaderProductType = 79;
        // The two further values of the product-type reply.
        quint16 productTypeExtra1 = 0;
        quint16 productTypeExtra2 = 0;
        QByteArray serialNumber = QByteArray::fromHex("0123456789abcdeffedcba9876543210");
        quint8 hardwareVersion = 2;
        quint32 userVerificationCode = 305419896;
        // Feature words of a Harrowel 54 with its software (see setModel).
        quint32 featureWord1 = 0x00002080;
        quint32 featureWord2 = 0x0000FFFF;
        SoftwareVersion applicationVersion{1, 0, 0};
        quint16 applicationBuild = 1;
        SoftwareVersion bootloaderVersion{0, 9, 0};
        quint16 bootloaderBuild = 1;
        // Login passwords of the two modes: by default the device passwords of the key set the
        // build was made with (the development key set unless FWUP_KEYSET names another).
        QByteArray applicationPassword = keySetPassword(78);
        QByteArray bootloaderPassword = keySetPassword(79);
        // User number handed out with a session.
        quint8 loginUser = 1;
        // Nonce of every session (at most 250 bytes are used); empty gives a fresh random
        // 16-byte nonce per session.
        QByteArray fixedNonce;
        // How long the detector stays away from the bus after a reset.
        int reenumerationDelayMs = 0;
        // How long an acknowledged reset waits for the host to take the acknowledgement.
        int resetLeaveTimeoutMs = 50;
    };

    // Misbehaviour on request. Counters count down as they are used; maps are keyed by command id.
    struct Faults
    {
        // Requests of a command dropped unanswered (as if lost), this many times (-1: always).
        QMap<quint16, int> silentReplies;
        // Requests of a command answered with ERR (errorReplyCode) instead, this many times (-1: always).
        QMap<quint16, int> errorReplies;
        quint8 errorReplyCode = InjectedError;
        // Replies to a command held back by this many ms.
        QMap<quint16, int> replyDelayMs;
        // Replies to a command sent twice, this many times.
        QMap<quint16, int> duplicateReplies;
        // Values put into the login replies in place of the right ones.
        std::optional<quint8> statusHashAlgorithm;
        std::optional<quint8> sessionHashAlgorithm;
        std::optional<quint8> loginReplyUser;
        // Offset answered to the first file-put GET after entering the bootloader.
        std::optional<quint32> firstFilePutGetOffset;
        // File-put SET replies, counted from 1 since entering the bootloader, that ask again for
        // the offset of the chunk just written instead of the next one.
        QVector<int> repeatChunkAtSet;
        // File-put SET replies (counted as above) that ask for an offset skipFilePutBytes further on.
        QVector<int> skipChunkAtSet;
        quint32 skipFilePutBytes = 1024;
        // Resets happen at once, without an acknowledgement.
        bool resetWithoutAcknowledge = false;
        // Applied when the detector comes back after its next reset.
        std::optional<QByteArray> serialNumberAfterReset;
        std::optional<std::pair<quint32, quint32>> featureWordsAfterReset;
        // The application keeps reporting its old version after an update.
        bool keepOldVersionAfterUpdate = false;
        // Bytes sent before each of the next replies (noise between frames), this many times.
        QByteArray garbageBeforeReply;
        int garbageReplies = 0;
        // A copy of the reply with a wrong checksum sent before each of the next replies.
        int badChecksumFramesBeforeReply = 0;
        // The next replies sent only with a wrong checksum (the host sees nothing).
        int badChecksumReplies = 0;
    };

    // A packet received from the host, in the order of arrival.
    struct ReceivedPacket
    {
        qint64 timeMs = 0;        // clock value at arrival
        quint8 frameCommand = 0;  // 0xFF for control packets
        quint8 sequence = 0;      // the host's frame number
        QByteArray payload;       // the whole frame payload (the control packet)
        Mode mode = Mode::Get;    // the fields below are valid for a control packet of 3 bytes or more
        quint8 set = 0;
        quint16 id = 0;
        QByteArray body;
        bool answered = false;    // false when a fault knob dropped it or the detector was resetting

        // For a control packet that came through a tunnel (frame 0xF4): its tunnel port, else -1.
        int tunnelPort = -1;

        bool isControl() const { return (frameCommand == kControlFrame && payload.size() >= 3) || tunnelPort >= 0; }
        bool is(quint16 commandId, Mode m) const { return isControl() && id == commandId && mode == m; }
        // For a file-put SET: the offset and the data it carries (-1 and empty otherwise).
        qint64 filePutOffset() const;
        QByteArray filePutData() const;
    };

    using Clock = std::function<qint64()>;

    explicit DetectorEmulator(DetectorMode mode = DetectorMode::Application);
    ~DetectorEmulator();
    DetectorEmulator(const DetectorEmulator&) = delete;
    DetectorEmulator& operator=(const DetectorEmulator&) = delete;

    // --- configuration (before or between exchanges)
    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    Faults& faults() { return m_faults; }
    // Feature words of Harrowel model 1, 2 or 3 (34, 44, 54) with or without its software bit.
    void setModel(int model, bool withSoftware = true);
    void setApplicationVersion(const SoftwareVersion& version, quint16 build = 1);
    // An image that, received whole, makes the application report this version.
    void acceptImage(const QByteArray& image, const SoftwareVersion& version, quint16 build = 1);
    // Several images, each making the application report its own version.
    void acceptImages(const QVector<std::pair<QByteArray, SoftwareVersion>>& images, quint16 build = 1);
    // Every whole image (written from offset 0 without a gap) makes the application report this version.
    void acceptAnyImage(const SoftwareVersion& version, quint16 build = 1);
    // Replaces the clock (milliseconds, monotonic). The default runs from construction.
    void setClock(Clock clock);

    // --- transport side
    // Bytes from the host. Dropped while the detector is away from the bus or restarting.
    void receiveFromHost(const QByteArray& bytes);
    // Up to maxBytes (all when negative) of what the detector has sent and the host not yet taken.
    QByteArray takeOutput(int maxBytes = -1);
    // Runs what has fallen due (late replies, leaving and coming back after a reset).
    void advance();
    // On the bus (enumerable and reachable). False between leaving and coming back after a reset
    // and while unplugged.
    bool isPresent();
    // Counts the times the detector came onto the bus; a transport holding a handle from an earlier
    // attachment knows it is gone.
    int attachment() const { return m_attachment; }
    quint16 currentProductId() const;
    // Loses power and starts again in the same mode: logged out, nothing pending, a bootloader
    // forgets the image it was receiving; counts as a new attachment.
    void powerCycle();
    // The USB cable: unplugged, the detector is off the bus (every transport sees it gone);
    // plugging it back in starts it up again (powerCycle).
    void unplug();
    void plugIn();
    bool isPluggedIn() const { return m_pluggedIn; }
    // Called whenever the detector leaves the bus or comes onto it (one listener; a transport
    // that mirrors the bus sets it).
    void setPresenceListener(std::function<void()> listener) { m_presenceListener = std::move(listener); }
    // Sends an unsolicited packet to the host (for example a logout notice 82 00 53 01 00).
    void sendPacket(const QByteArray& packet);

    // --- state, for assertions
    DetectorMode mode() const { return m_mode; }
    bool isLoggedIn() const { return m_loggedIn; }
    QByteArray lastNonce() const { return m_nonce; }
    QByteArray image() const { return m_image; }
    // Whether every byte of image() was written.
    bool imageIsWhole() const;
    quint32 nextFilePutOffset() const { return m_nextOffset; }
    SoftwareVersion currentVersion() const;
    int resetCount() const { return m_resetCount; }
    const DeviceFrameCodec& codec() const { return *m_codec; }

    // --- packet record
    const QVector<ReceivedPacket>& packets() const { return m_packets; }
    // The ids of the control packets received, in order (handy for asserting a command order).
    QVector<quint16> commandIds() const;
    int count(quint16 commandId, Mode mode) const;
    void clearRecord() { m_packets.clear(); }

private:
    enum class ResetStage
    {
        None,
        AwaitingDrain,
        Away,
    };

    struct ScheduledReply
    {
        qint64 dueMs = 0;
        QByteArray packet;
        int tunnelPort = -1;
    };

    qint64 now() const;
    void handleFrame(const DeviceFrame& frame);
    // Answers one control packet; returns false when a fault knob dropped it.
    bool handlePacket(const ReceivedPacket& packet);
    void answer(const ReceivedPacket& request, const QByteArray& reply);
    void answerError(const ReceivedPacket& request, quint8 code);
    void queueReply(const QByteArray& packet, int delayMs);
    void emitFrame(const QByteArray& packet, int tunnelPort = -1);

    QByteArray handleProductType(const ReceivedPacket& request);
    QByteArray handleLoginStatus(const ReceivedPacket& request);
    QByteArray handleLoginSession(const ReceivedPacket& request);
    QByteArray handleLogin(const ReceivedPacket& request);
    QByteArray handleFilePut(const ReceivedPacket& request);
    QByteArray handleReset(const ReceivedPacket& request, DetectorMode target);

    void scheduleReset(DetectorMode target);
    void leaveBus();
    void comeBack();
    void startUp();
    void presenceChanged();
    void enterBootloader();
    void useConfiguredFrameFormat();
    QByteArray password() const;
    static bool takeCount(QMap<quint16, int>& counters, quint16 id);

    Settings m_settings;
    Faults m_faults;
    Clock m_clock;
    QElapsedTimer m_elapsed;
    std::unique_ptr<DeviceFrameCodec> m_codec;

    DetectorMode m_mode;
    bool m_present = true;
    bool m_pluggedIn = true;
    std::function<void()> m_presenceListener;
    int m_attachment = 1;
    int m_resetCount = 0;
    ResetStage m_resetStage = ResetStage::None;
    DetectorMode m_resetTarget = DetectorMode::Application;
    qint64 m_resetDeadline = 0;

    bool m_loggedIn = false;
    bool m_haveSession = false;
    QByteArray m_nonce;

    QByteArray m_image;
    QBitArray m_written;
    quint32 m_nextOffset = 0;
    int m_filePutGets = 0;
    int m_filePutSets = 0;
    std::function<std::optional<std::pair<SoftwareVersion, quint16>>(const QByteArray&)> m_imageCheck;

    QVector<ScheduledReply> m_scheduled;
    // Tunnel port of the request being answered (-1: a direct one).
    int m_replyTunnelPort = -1;
    QByteArray m_output;
    QVector<ReceivedPacket> m_packets;
};

using DetectorMode = DetectorEmulator::DetectorMode;

} // namespace fwup::test
