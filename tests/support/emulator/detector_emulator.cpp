/*
 * Plays the device end of the host's connection in memory: it decodes the host's frames, answers
 * commands in application or bootloader mode and takes in a firmware image. receiveFromHost()
 * passes each frame through handleFrame() and handlePacket() to its handler; the reply is encoded
 * at once or scheduled, and takeOutput() hands the bytes over. No timer runs here: delayed replies
 * and resets move on in advance(), which isPresent() calls, so the host side has to keep polling.
 * A reset waits for the output to drain, leaves the bus and ends in startUp(), which drops login,
 * session and queued replies.
 */
#include "tests/support/emulator/detector_emulator.h"

#include "keys/keyset.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cstring>

namespace fwup::test {

namespace {

constexpr quint8 kCommandSet = 2;
constexpr int kNonceSize = 16;
// A session reply has 3 header bytes and 3 body bytes in front of the nonce, so 250 brings it to
// 256.
constexpr int kMaxNonce = 250;
// An ERR reply echoes at most this much of the request body.
constexpr int kMaxErrorEcho = 64;

void append8(QByteArray& out, quint8 value) { out.append(char(value)); }

// Numbers travel with the high byte first: 0x1234 is appended as 0x12, 0x34.
void append16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void append32(QByteArray& out, quint32 value)
{
    append16(out, quint16(value >> 16));
    append16(out, quint16(value & 0xFFFF));
}

// The caller has to make sure that both bytes exist. The casts to quint8 keep a byte such as 0xFF
// from being widened as a negative char.
quint16 read16(const QByteArray& in, int at) { return quint16((quint8(in[at]) << 8) | quint8(in[at + 1])); }

quint32 read32(const QByteArray& in, int at) { return (quint32(read16(in, at)) << 16) | read16(in, at + 2); }

// The first byte holds the mode in its top two bits and the command set in the lower six: mode
// value 1 gives 0x42. The id follows in two bytes.
QByteArray header(DetectorEmulator::Mode mode, quint16 id)
{
    QByteArray out;
    append8(out, quint8((quint8(mode) << 6) | kCommandSet));
    append16(out, id);
    return out;
}

QByteArray infPacket(quint16 id, const QByteArray& body = {})
{
    return header(DetectorEmulator::Mode::Inf, id) + body;
}

} // namespace

QByteArray DetectorEmulator::keySetPassword(quint16 productType)
{
    const std::uint8_t* table = fwup::keyset::passwordTable(productType);
    const std::uint16_t* positions = fwup::keyset::passwordPositions(productType);
    QByteArray password;
    if (table == nullptr || positions == nullptr)
        return password;
    // The modulo keeps each position inside the table. A product type without table or positions
    // has already returned an empty password.
    for (std::size_t i = 0; i < fwup::keyset::PASSWORD_LENGTH; ++i)
        password.append(char(table[positions[i] % fwup::keyset::PASSWORD_TABLE_SIZE]));
    return password;
}

// The body holds a 2-byte file id, a 4-byte offset, a 2-byte length and then the data. The wide
// return type leaves -1 free as the answer for other packets, since the offset may use all 32
// bits.
qint64 DetectorEmulator::ReceivedPacket::filePutOffset() const
{
    if (!is(FilePutId, Mode::Set) || body.size() < 8)
        return -1;
    return read32(body, 2);
}

QByteArray DetectorEmulator::ReceivedPacket::filePutData() const
{
    if (!is(FilePutId, Mode::Set) || body.size() < 8)
        return {};
    // Gives fewer bytes than the length field says when the body ends early.
    return body.mid(8, read16(body, 6));
}

DetectorEmulator::DetectorEmulator(DetectorMode mode)
    : m_codec(DeviceFrameCodec::create(FrameFormat::SevenE))
    , m_mode(mode)
{
    m_elapsed.start();
    m_clock = [this] { return m_elapsed.elapsed(); };
}

DetectorEmulator::~DetectorEmulator() = default;

void DetectorEmulator::setModel(int model, bool withSoftware)
{
    static const quint32 hardwareBits[] = {0x20, 0x40, 0x80};
    static const quint32 softwareBits[] = {0x800, 0x1000, 0x2000};
    // Models outside 1 to 3 are clamped: 5 counts as 3, which gives index 2 and so 0x80, with
    // 0x2000 added when software is wanted.
    const int index = qBound(1, model, 3) - 1;
    m_settings.featureWord1 = hardwareBits[index] | (withSoftware ? softwareBits[index] : 0);
    m_settings.featureWord2 = 0x0000FFFF;
}

void DetectorEmulator::setApplicationVersion(const SoftwareVersion& version, quint16 build)
{
    m_settings.applicationVersion = version;
    m_settings.applicationBuild = build;
}

void DetectorEmulator::acceptImage(const QByteArray& image, const SoftwareVersion& version, quint16 build)
{
    // The lambda keeps its own copy of the image, and it replaces a check set earlier. It is asked
    // when the detector comes back from a reset out of the bootloader.
    m_imageCheck = [image, version, build](const QByteArray& received)
        -> std::optional<std::pair<SoftwareVersion, quint16>> {
        if (received == image)
            return std::make_pair(version, build);
        return std::nullopt;
    };
}

void DetectorEmulator::acceptImages(const QVector<std::pair<QByteArray, SoftwareVersion>>& images, quint16 build)
{
    m_imageCheck = [images, build](const QByteArray& received) -> std::optional<std::pair<SoftwareVersion, quint16>> {
        // The first equal image decides the version, so the order matters if the list holds the
        // same image twice.
        for (const auto& [image, version] : images) {
            if (received == image)
                return std::make_pair(version, build);
        }
        return std::nullopt;
    };
}

void DetectorEmulator::acceptAnyImage(const SoftwareVersion& version, quint16 build)
{
    // Accepts any contents, but comeBack() still asks first that the image has no gaps.
    m_imageCheck = [version, build](const QByteArray&) -> std::optional<std::pair<SoftwareVersion, quint16>> {
        return std::make_pair(version, build);
    };
}

void DetectorEmulator::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 DetectorEmulator::now() const
{
    return m_clock();
}

void DetectorEmulator::receiveFromHost(const QByteArray& bytes)
{
    // Bytes sent while the detector is absent are lost, not kept for later.
    if (!isPresent())
        return;
    useConfiguredFrameFormat();
    const QVector<DeviceFrame> frames = m_codec->decode(bytes);
    // A frame may start a reset while others from the same bytes are still waiting. Those are
    // recorded by handleFrame() but get no answer.
    for (const DeviceFrame& frame : frames)
        handleFrame(frame);
}

QByteArray DetectorEmulator::takeOutput(int maxBytes)
{
    if (!isPresent())
        return {};
    // A negative limit means everything. With 10 bytes waiting, a limit of 4 returns the first 4
    // and keeps 6 for the next call.
    if (maxBytes < 0 || maxBytes >= m_output.size()) {
        QByteArray all;
        all.swap(m_output);
        return all;
    }
    const QByteArray part = m_output.left(maxBytes);
    m_output.remove(0, maxBytes);
    return part;
}

void DetectorEmulator::advance()
{
    const qint64 t = now();
    // Sends all due replies in the order of their due times. The strict comparison lets the one
    // queued first win a tie, so replies with equal delay keep their order.
    while (!m_scheduled.isEmpty()) {
        int earliest = 0;
        for (int i = 1; i < m_scheduled.size(); ++i) {
            if (m_scheduled[i].dueMs < m_scheduled[earliest].dueMs)
                earliest = i;
        }
        if (m_scheduled[earliest].dueMs > t)
            break;
        // Copied because the list entry is removed before the reply is sent.
        const ScheduledReply due = m_scheduled[earliest];
        m_scheduled.removeAt(earliest);
        emitFrame(due.packet, due.tunnelPort);
    }
    // Waits until the host has fetched the acknowledgement, but no longer than the deadline, so a
    // host that stops reading cannot hold up the reset.
    if (m_resetStage == ResetStage::AwaitingDrain
        && ((m_output.isEmpty() && m_scheduled.isEmpty()) || t >= m_resetDeadline))
        leaveBus();
    // leaveBus() above has set a new deadline. With a delay of 0 and a clock that has not moved,
    // leaving and coming back happen in one call.
    if (m_resetStage == ResetStage::Away && t >= m_resetDeadline)
        comeBack();
}

bool DetectorEmulator::isPresent()
{
    advance();
    return m_present && m_pluggedIn;
}

void DetectorEmulator::unplug()
{
    // Mode and image stay as they are until plugIn() runs the power cycle.
    m_pluggedIn = false;
    presenceChanged();
}

void DetectorEmulator::plugIn()
{
    if (m_pluggedIn)
        return;
    m_pluggedIn = true;
    powerCycle();
}

quint16 DetectorEmulator::currentProductId() const
{
    return m_mode == DetectorMode::Application ? m_settings.applicationProductId : m_settings.bootloaderProductId;
}

// Sends a packet nobody asked for. It goes straight to the output, past the reply delays and the
// injected faults.
void DetectorEmulator::sendPacket(const QByteArray& packet)
{
    useConfiguredFrameFormat();
    m_output += m_codec->encode(kControlFrame, packet);
}

bool DetectorEmulator::imageIsWhole() const
{
    // m_written has one bit per image byte. Writing bytes 0 to 99 and 150 to 199 leaves 50 bits
    // unset, so the image is not whole. A missing tail does not show here, as the size ends at the
    // highest byte written.
    return !m_image.isEmpty() && m_written.count(true) == m_written.size();
}

SoftwareVersion DetectorEmulator::currentVersion() const
{
    return m_mode == DetectorMode::Application ? m_settings.applicationVersion : m_settings.bootloaderVersion;
}

QVector<quint16> DetectorEmulator::commandIds() const
{
    QVector<quint16> ids;
    for (const ReceivedPacket& p : m_packets) {
        if (p.isControl())
            ids.append(p.id);
    }
    return ids;
}

int DetectorEmulator::count(quint16 commandId, Mode mode) const
{
    int n = 0;
    for (const ReceivedPacket& p : m_packets)
        n += p.is(commandId, mode) ? 1 : 0;
    return n;
}

void DetectorEmulator::handleFrame(const DeviceFrame& frame)
{
    ReceivedPacket packet;
    packet.timeMs = now();
    packet.frameCommand = frame.command;
    packet.sequence = frame.sequence;
    packet.payload = frame.payload;
    QByteArray control = frame.payload;
    // A tunnelled payload starts with the port and the inner frame command, so 5 bytes are the
    // least that leave room for a 3-byte packet header.
    if (frame.command == kTunnelFrame && frame.payload.size() >= 5 && quint8(frame.payload[1]) == kControlFrame) {
        packet.tunnelPort = quint8(frame.payload[0]) & 0x0F;
        control = frame.payload.mid(2);
    }
    if (packet.isControl()) {
        // Undoes header(): 0x42 splits into mode value 1 and command set 2.
        const quint8 first = quint8(control[0]);
        packet.mode = Mode(first >> 6);
        packet.set = first & 0x3F;
        packet.id = read16(control, 1);
        packet.body = control.mid(3);
    }
    // While restarting after a reset the detector hears nothing.
    if (m_resetStage == ResetStage::None && packet.isControl()) {
        // Replies made while this packet is handled go back through the port it came from. The
        // member returns to -1 afterwards, so nothing later is tunnelled by mistake.
        m_replyTunnelPort = packet.tunnelPort;
        packet.answered = handlePacket(packet);
        m_replyTunnelPort = -1;
    }
    // Appended after handling so that the record carries the answered flag. Packets heard during a
    // restart are recorded too, as unanswered.
    m_packets.append(packet);
}

// Returns false only for a request that a fault setting keeps silent. The order of the tests
// decides which error the host sees when several apply.
bool DetectorEmulator::handlePacket(const ReceivedPacket& request)
{
    if (takeCount(m_faults.silentReplies, request.id))
        return false;
    // Replies and notices from the host are not answered.
    if (request.mode == Mode::Inf || request.mode == Mode::Err)
        return true;
    if (request.set != kCommandSet) {
        answerError(request, UnknownCommand);
        return true;
    }
    // Comes before the command is looked at, so an injected error also means that the command has
    // no effect.
    if (takeCount(m_faults.errorReplies, request.id)) {
        answerError(request, m_faults.errorReplyCode);
        return true;
    }

    const bool application = m_mode == DetectorMode::Application;
    // These commands work without a login, since the host needs them to log in at all.
    const bool free = request.id == ProductTypeId || request.id == UserLoginStatusId
        || request.id == UserLoginSessionId || request.id == UserLoginId || request.id == UserLogoutId;
    // Feature words exist in the application alone and file transfer in the bootloader alone; in
    // the other mode they count as unknown, even before the login is checked.
    const bool known = request.id == SoftwareVersionId || request.id == SoftwareResetId
        || request.id == SerialNumberId || request.id == ResetToBootloaderId || request.id == HardwareVersionId
        || request.id == UserVerificationCodeId || (request.id == FeatureUnlocksId && application)
        || (request.id == FilePutId && !application) || free;
    if (!known) {
        answerError(request, UnknownCommand);
        return true;
    }
    if (!free && !m_loggedIn) {
        answerError(request, NotLoggedIn);
        return true;
    }

    const bool get = request.mode == Mode::Get;
    const bool set = request.mode == Mode::Set;
    QByteArray body;
    // A case that carries out its command returns. A break means the mode does not fit the command
    // and leads to the BadMode reply at the end.
    switch (request.id) {
    case ProductTypeId:
        if (!get)
            break;
        answer(request, handleProductType(request));
        return true;
    case UserLoginStatusId:
        if (!get)
            break;
        answer(request, handleLoginStatus(request));
        return true;
    case UserLoginSessionId:
        if (!get)
            break;
        answer(request, handleLoginSession(request));
        return true;
    case UserLoginId:
        if (!set)
            break;
        answer(request, handleLogin(request));
        return true;
    case UserLogoutId:
        if (!set)
            break;
        if (request.body.isEmpty()) {
            answerError(request, MalformedBody);
            return true;
        }
        // The session ends with the login, so the host has to ask for a new nonce before it can
        // log in again.
        m_loggedIn = false;
        m_haveSession = false;
        append8(body, quint8(request.body[0]));
        append8(body, 0);
        answer(request, infPacket(UserLogoutId, body));
        return true;
    case FeatureUnlocksId:
        if (!get)
            break;
        append32(body, m_settings.featureWord1);
        append32(body, m_settings.featureWord2);
        answer(request, infPacket(request.id, body));
        return true;
    case HardwareVersionId:
        if (!get)
            break;
        append8(body, m_settings.hardwareVersion);
        answer(request, infPacket(request.id, body));
        return true;
    case UserVerificationCodeId:
        if (!get)
            break;
        append32(body, m_settings.userVerificationCode);
        answer(request, infPacket(request.id, body));
        return true;
    case SerialNumberId:
        if (!get)
            break;
        // The reply is fixed at 16 bytes: a longer serial number is cut, and one of 10 characters
        // gets 6 zero bytes.
        body = m_settings.serialNumber.left(16);
        body.append(QByteArray(16 - body.size(), '\0'));
        answer(request, infPacket(request.id, body));
        return true;
    case SoftwareVersionId: {
        if (!get)
            break;
        const SoftwareVersion v = currentVersion();
        append8(body, v.major);
        append8(body, v.minor);
        append8(body, v.patch);
        append16(body, application ? m_settings.applicationBuild : m_settings.bootloaderBuild);
        answer(request, infPacket(request.id, body));
        return true;
    }
    case FilePutId:
        if (!get && !set)
            break;
        answer(request, handleFilePut(request));
        return true;
    case ResetToBootloaderId:
        if (!set)
            break;
        answer(request, handleReset(request, DetectorMode::Bootloader));
        return true;
    case SoftwareResetId:
        if (!set)
            break;
        answer(request, handleReset(request, DetectorMode::Application));
        return true;
    default:
        break;
    }
    answerError(request, BadMode);
    return true;
}

QByteArray DetectorEmulator::handleProductType(const ReceivedPacket& request)
{
    QByteArray body;
    append16(body, m_mode == DetectorMode::Application ? m_settings.applicationProductType
                                                       : m_settings.bootloaderProductType);
    append16(body, m_settings.productTypeExtra1);
    append16(body, m_settings.productTypeExtra2);
    return infPacket(request.id, body);
}

QByteArray DetectorEmulator::handleLoginStatus(const ReceivedPacket& request)
{
    QByteArray body;
    // An override in the fault settings reports another algorithm here, while handleLogin() goes
    // on accepting kSha256 alone.
    append8(body, m_faults.statusHashAlgorithm.value_or(kSha256));
    append8(body, m_loggedIn ? 0x02 : 0x00);
    append8(body, 0);
    return infPacket(request.id, body);
}

QByteArray DetectorEmulator::handleLoginSession(const ReceivedPacket& request)
{
    if (request.body.isEmpty()) {
        // Handlers send their errors themselves and return an empty packet, which answer() takes
        // as nothing more to send.
        answerError(request, MalformedBody);
        return {};
    }
    if (quint8(request.body[0]) != kSha256) {
        answerError(request, LoginRefused);
        return {};
    }
    m_nonce = m_settings.fixedNonce;
    // Without a fixed nonce each session gets 16 fresh random bytes. A fixed one makes the
    // expected digest predictable for a test.
    if (m_nonce.isEmpty()) {
        m_nonce.resize(kNonceSize);
        for (char& c : m_nonce)
            c = char(QRandomGenerator::global()->bounded(256));
    }
    // Keeps the reply within the host's 256-byte receive limit.
    m_nonce = m_nonce.left(kMaxNonce);
    m_haveSession = true;
    QByteArray body;
    append8(body, m_faults.sessionHashAlgorithm.value_or(kSha256));
    append8(body, m_settings.loginUser);
    append8(body, quint8(m_nonce.size()));
    body += m_nonce;
    return infPacket(request.id, body);
}

QByteArray DetectorEmulator::handleLogin(const ReceivedPacket& request)
{
    const QByteArray& in = request.body;
    // The first test guards the second, which reads the digest length from the third byte.
    if (in.size() < 3 || in.size() < 3 + quint8(in[2])) {
        answerError(request, MalformedBody);
        return {};
    }
    const quint8 user = quint8(in[0]);
    const quint8 algorithm = quint8(in[1]);
    const QByteArray digest = in.mid(3, quint8(in[2]));
    const QByteArray expected = QCryptographicHash::hash(m_nonce + password(), QCryptographicHash::Sha256);
    // The digest must be SHA-256 over nonce and password, in that order. A refusal leaves session
    // and nonce in place, so the host may try again without a new session, and it does not undo an
    // earlier login.
    if (!m_haveSession || user != m_settings.loginUser || algorithm != kSha256 || digest != expected) {
        answerError(request, LoginRefused);
        return {};
    }
    m_loggedIn = true;
    QByteArray body;
    append8(body, m_faults.loginReplyUser.value_or(m_settings.loginUser));
    append8(body, kSha256);
    append8(body, 0);
    return infPacket(request.id, body);
}

QByteArray DetectorEmulator::handleFilePut(const ReceivedPacket& request)
{
    const QByteArray& in = request.body;
    if (in.size() < 2) {
        answerError(request, MalformedBody);
        return {};
    }
    if (read16(in, 0) != kFirmwareFileId) {
        answerError(request, BadFile);
        return {};
    }
    quint32 replyOffset = m_nextOffset;
    if (request.mode == Mode::Get) {
        ++m_filePutGets;
        // Only the first query can be given another offset; it also becomes the offset that later
        // queries report.
        if (m_filePutGets == 1 && m_faults.firstFilePutGetOffset)
            m_nextOffset = replyOffset = *m_faults.firstFilePutGetOffset;
    } else {
        if (in.size() < 8 || in.size() < 8 + read16(in, 6)) {
            answerError(request, MalformedBody);
            return {};
        }
        // Offset and end are kept in 64 bits, so an offset near the 32-bit limit plus the length
        // cannot wrap around and slip under the size limit.
        const qint64 offset = read32(in, 2);
        const int length = read16(in, 6);
        const qint64 end = offset + length;
        if (end > kMaxImageSize) {
            answerError(request, BadOffset);
            return {};
        }
        // Grows the image with zero bytes up to the new end. The added bits start as false, so a
        // gap in front of this chunk stays marked as unwritten.
        if (end > m_image.size()) {
            m_image.append(QByteArray(int(end) - m_image.size(), '\0'));
            m_written.resize(int(end));
        }
        std::memcpy(m_image.data() + offset, in.constData() + 8, size_t(length));
        m_written.fill(true, int(offset), int(end));
        const int setNumber = ++m_filePutSets;
        replyOffset = quint32(end);
        // The chunk is already stored in each case; only the offset asked for next differs. For
        // 512 bytes at 1024 the normal reply is 1536, a repeat asks for 1024 again, and a skip
        // adds skipFilePutBytes to 1536. Chunk numbers count from 1, and repeat wins if both sets
        // hold the number.
        if (m_faults.repeatChunkAtSet.contains(setNumber))
            replyOffset = quint32(offset);
        else if (m_faults.skipChunkAtSet.contains(setNumber))
            replyOffset = quint32(end + m_faults.skipFilePutBytes);
        m_nextOffset = replyOffset;
    }
    QByteArray body;
    append16(body, kFirmwareFileId);
    append32(body, replyOffset);
    append16(body, 0);
    return infPacket(request.id, body);
}

QByteArray DetectorEmulator::handleReset(const ReceivedPacket& request, DetectorMode target)
{
    // Only marks the reset as pending. The acknowledgement returned below is queued afterwards and
    // still reaches the host, because advance() waits for the output to drain.
    scheduleReset(target);
    if (m_faults.resetWithoutAcknowledge) {
        leaveBus();
        return {};
    }
    return infPacket(request.id);
}

void DetectorEmulator::answer(const ReceivedPacket& request, const QByteArray& reply)
{
    if (reply.isEmpty())
        return;
    const int delay = m_faults.replyDelayMs.value(request.id, 0);
    queueReply(reply, delay);
    // The copy gets the same delay as the first reply and follows directly after it.
    if (takeCount(m_faults.duplicateReplies, request.id))
        queueReply(reply, delay);
}

void DetectorEmulator::answerError(const ReceivedPacket& request, quint8 code)
{
    QByteArray body;
    append8(body, code);
    append8(body, quint8(request.mode));
    append32(body, 0);
    // A refused file transfer echoes just its 2-byte file id, not the chunk data.
    body += request.id == FilePutId ? request.body.left(2) : request.body.left(kMaxErrorEcho);
    const int delay = m_faults.replyDelayMs.value(request.id, 0);
    queueReply(header(Mode::Err, request.id) + body, delay);
}

void DetectorEmulator::queueReply(const QByteArray& packet, int delayMs)
{
    if (delayMs <= 0) {
        emitFrame(packet, m_replyTunnelPort);
        return;
    }
    // The port is stored with the reply because m_replyTunnelPort is back at -1 by the time the
    // reply is due.
    m_scheduled.append(ScheduledReply{now() + delayMs, packet, m_replyTunnelPort});
}

void DetectorEmulator::emitFrame(const QByteArray& reply, int tunnelPort)
{
    const quint8 frameCommand = tunnelPort >= 0 ? kTunnelFrame : kControlFrame;
    // Puts the port and the inner frame command in front, the same layout handleFrame() takes
    // apart.
    const QByteArray packet = tunnelPort >= 0 ? char(tunnelPort) + (char(kControlFrame) + reply) : reply;
    if (m_faults.garbageReplies > 0) {
        --m_faults.garbageReplies;
        m_output += m_faults.garbageBeforeReply;
    }
    // These damaged copies come in addition to the good frame, whereas badChecksumReplies below
    // replaces it. Each counter drops by one per reply frame sent.
    if (m_faults.badChecksumFramesBeforeReply > 0) {
        --m_faults.badChecksumFramesBeforeReply;
        m_output += m_codec->encodeWithBadChecksum(frameCommand, packet);
    }
    if (m_faults.badChecksumReplies > 0) {
        --m_faults.badChecksumReplies;
        m_output += m_codec->encodeWithBadChecksum(frameCommand, packet);
        return;
    }
    m_output += m_codec->encode(frameCommand, packet);
}

void DetectorEmulator::scheduleReset(DetectorMode target)
{
    ++m_resetCount;
    m_resetTarget = target;
    m_resetStage = ResetStage::AwaitingDrain;
    m_resetDeadline = now() + m_settings.resetLeaveTimeoutMs;
}

void DetectorEmulator::leaveBus()
{
    m_present = false;
    m_output.clear();
    // Whatever the host has not fetched by now is lost, which matters when the deadline forced the
    // reset.
    m_scheduled.clear();
    m_resetStage = ResetStage::Away;
    m_resetDeadline = now() + m_settings.reenumerationDelayMs;
    // Called after the state is complete, since the listener may query the detector at once.
    presenceChanged();
}

void DetectorEmulator::presenceChanged()
{
    if (m_presenceListener)
        m_presenceListener();
}

void DetectorEmulator::comeBack()
{
    if (m_resetTarget == DetectorMode::Bootloader) {
        enterBootloader();
    } else if (m_mode == DetectorMode::Bootloader) {
        // Leaving the bootloader needs a whole image that the check accepts. Otherwise the
        // detector stays there with an emptied image, and the host has to start the transfer over.
        std::optional<std::pair<SoftwareVersion, quint16>> installed;
        if (imageIsWhole() && m_imageCheck)
            installed = m_imageCheck(m_image);
        if (installed) {
            m_mode = DetectorMode::Application;
            if (!m_faults.keepOldVersionAfterUpdate)
                setApplicationVersion(installed->first, installed->second);
        } else {
            enterBootloader();
        }
    }
    if (m_faults.serialNumberAfterReset) {
        m_settings.serialNumber = *m_faults.serialNumberAfterReset;
        // Cleared after use, so the change happens at one restart only.
        m_faults.serialNumberAfterReset.reset();
    }
    if (m_faults.featureWordsAfterReset) {
        m_settings.featureWord1 = m_faults.featureWordsAfterReset->first;
        m_settings.featureWord2 = m_faults.featureWordsAfterReset->second;
        m_faults.featureWordsAfterReset.reset();
    }
    startUp();
}

void DetectorEmulator::powerCycle()
{
    // A power cycle in the bootloader never installs anything: the partial image is dropped and
    // the transfer starts from offset 0.
    if (m_mode == DetectorMode::Bootloader)
        enterBootloader();
    startUp();
}

void DetectorEmulator::startUp()
{
    m_loggedIn = false;
    m_haveSession = false;
    m_nonce.clear();
    m_output.clear();
    m_scheduled.clear();
    // A new codec also drops anything the old one still held from before the restart.
    m_codec = DeviceFrameCodec::create(m_settings.frameFormat);
    m_resetStage = ResetStage::None;
    m_present = true;
    ++m_attachment;
    presenceChanged();
}

void DetectorEmulator::enterBootloader()
{
    m_mode = DetectorMode::Bootloader;
    m_image.clear();
    m_written.clear();
    // Offset and counters restart with the image, so the chunk numbers in the fault settings count
    // anew from each entry into the bootloader.
    m_nextOffset = 0;
    m_filePutGets = 0;
    m_filePutSets = 0;
}

void DetectorEmulator::useConfiguredFrameFormat()
{
    // The settings may change between calls, so the format is compared before each use. The codec
    // is replaced only on a difference, because a new one loses the state of the old.
    if (m_codec->format() != m_settings.frameFormat)
        m_codec = DeviceFrameCodec::create(m_settings.frameFormat);
}

QByteArray DetectorEmulator::password() const
{
    return m_mode == DetectorMode::Application ? m_settings.applicationPassword : m_settings.bootloaderPassword;
}

// A count of 2 applies to the next two requests with this id and then stops. A negative count is
// never used up, and a missing or zero one does nothing.
bool DetectorEmulator::takeCount(QMap<quint16, int>& counters, quint16 id)
{
    auto it = counters.find(id);
    if (it == counters.end() || it.value() == 0)
        return false;
    if (it.value() > 0)
        --it.value();
    return true;
}

} // namespace fwup::test
