/*
 * Identifies a detector by running a polled state machine to its end inside one blocking call.
 * step() sends a request and enters a wait state; the reply handler stores the answer in results
 * and moves the machine on, or a time-out sends the request again. The product type comes first,
 * because it selects the login password and then the road. An application reports its features,
 * hardware, codes and software version, while a bootloader stops at the serial number and gets its
 * model from the record file. The caller's info is filled only after a completed run.
 */
#include "updater/device/torvik_detector_identifier.h"

#include "updater/core/detector_platform.h"
#include "updater/core/detector_type.h"
#include "updater/device/detector_record_file.h"
#include "updater/device/find_password.h"
#include "updater/link/fennox_connection.h"
#include "updater/link/product_type.h"

#include <QCoreApplication>
#include <QDebug>

namespace fwup {

namespace {

using namespace bvsw::fennox;

// These are the two product types accepted after login; with another one the run ends in ERROR.
constexpr quint16 applicationProductType = torvik::APPLICATION_PRODUCT_TYPE;
constexpr quint16 bootloaderProductType = torvik::BOOTLOADER_PRODUCT_TYPE;

// Bits of the AND of the two feature words.
constexpr quint32 model1Hardware = 0x20;
constexpr quint32 model2Hardware = 0x40;
constexpr quint32 model3Hardware = 0x80;
constexpr quint32 model1Software = 0x800;
constexpr quint32 model2Software = 0x1000;
constexpr quint32 model3Software = 0x2000;
// Either bit is enough. With 0x220 the 0x20 bit still picks model 1, but its software bit 0x800 is
// not looked at.
constexpr quint32 softwareCheckWaived = 0x200 | 0x400;

// Gives two lowercase digits per byte, so the bytes 0A FF become "0aff". The serial number in this
// form is the key of the record file; another format would no longer find existing records.
QString hexText(const quint8* bytes, int count)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), count).toHex());
}

} // namespace

// The handlers stay registered between runs, so each one checks the state itself and drops a reply
// that comes out of turn. The reset to the bootloader has no handler because its reply is not
// awaited.
TorvikDetectorIdentifier::TorvikDetectorIdentifier(const QString& recordFilePath, const Timing& timing)
    : timing(timing), recordFilePath(recordFilePath), loginAgent(&controlCentre, timing.login)
{
    controlCentre.setHandler<control::FeatureUnlocksCommand>(
        [this](std::unique_ptr<control::FeatureUnlocksCommand>&& command) { onFeatureUnlocks(std::move(command)); });
    controlCentre.setHandler<control::HardwareVersionCommand>(
        [this](std::unique_ptr<control::HardwareVersionCommand>&& command) { onHardwareVersion(std::move(command)); });
    controlCentre.setHandler<control::ProductTypeCommand>(
        [this](std::unique_ptr<control::ProductTypeCommand>&& command) { onProductType(std::move(command)); });
    controlCentre.setHandler<control::UserVerificationCodeCommand>(
        [this](std::unique_ptr<control::UserVerificationCodeCommand>&& command) {
            onUserVerificationCode(std::move(command));
        });
    controlCentre.setHandler<control::SerialNumberCommand>(
        [this](std::unique_ptr<control::SerialNumberCommand>&& command) { onSerialNumber(std::move(command)); });
    controlCentre.setHandler<control::SoftwareVersionCommand>(
        [this](std::unique_ptr<control::SoftwareVersionCommand>&& command) { onSoftwareVersion(std::move(command)); });
}

QString TorvikDetectorIdentifier::stateName(StateId state)
{
    static const char* const names[] = {FWUP_TORVIK_IDENTIFIER_STATES(FWUP_STATE_NAME)};
    return stateNameFrom(names, state);
}

bool TorvikDetectorIdentifier::identify(const QString& location, DetectorInfo& info)
{
    // The loop below runs Qt events, and one of those could call identify() again. A nested run
    // would reset the state and results of the outer one.
    if (running) {
        qWarning() << "Identification already running, refusing" << location;
        return false;
    }
    const std::shared_ptr<FennoxConnection> connection = createFennoxConnection(location);
    if (!connection) {
        qDebug() << "Unable to esablish a FENNOX connection using:" << location;
        return false;
    }
    running = true;
    connection->setControlCentre(&controlCentre);
    reset();
    // step() comes before process(), so a command queued in a pass is handled by the connection in
    // that same pass, even when the step has just ended the run.
    while (isBusy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        step();
        connection->process();
    }
    running = false;
    // A failed run leaves the caller's info untouched.
    if (state != COMPLETE)
        return false;

    info.detectorType = results.detectorType;
    info.mdHardwareVersion = results.mdHardwareVersion;
    if (featureMismatch) {
        qDebug() << "F-mismatch, setting software version to 0.0.0";
        info.detectorSoftwareVersion = SoftwareVersion();
    } else {
        info.detectorSoftwareVersion = results.detectorSoftwareVersion;
    }
    // A guessed model gets a general name that does not claim a size.
    results.displayName = results.speculative ? QStringLiteral("HARROWEL")
                                              : detectorTypeDisplayName(results.detectorType);
    info.displayName = results.displayName;
    info.recordFilePath = recordFilePath;
    info.userVerificationCode = results.userVerificationCode;
    info.serialNumber = results.serialNumber;
    info.speculative = results.speculative;
    // This is the mode the detector reported at the start of the run; a reset to the bootloader
    // sent at the end does not change it.
    info.bootloader = productType == bootloaderProductType;
    return true;
}

// nextState and productType may keep old values here, because both are set again before the run
// reads them.
void TorvikDetectorIdentifier::reset()
{
    featureMismatch = false;
    replyWait.clearTimeouts();
    results = DetectorInfo();
    state = ISSUE_GET_PRODUCT_TYPE;
}

template <typename Command>
void TorvikDetectorIdentifier::request(StateId wait, StateId next)
{
    auto command = std::make_unique<Command>();
    command->mode = control::Mode::GET;
    controlCentre.send(std::move(command), ControlCentre::Priority::NORMAL);
    // Must be called while state is still the issuing state, since enterWaitState() remembers that
    // state for the retry.
    enterWaitState(wait, next);
}

void TorvikDetectorIdentifier::step()
{
    switch (state) {
    case IDLE:
    case WAIT_USER_LOGIN:
    case COMPLETE:
    case ERROR:
        break;
    case ISSUE_GET_PRODUCT_TYPE:
        qDebug() << "Issue product type command";
        request<control::ProductTypeCommand>(WAIT_INF_PRODUCT_TYPE, START_USER_LOGIN);
        break;
    case ISSUE_GET_FEATURE_UNLOCKS:
        qDebug() << "Requesting F-Unlocks";
        request<control::FeatureUnlocksCommand>(WAIT_INF_FEATURE_UNLOCKS, ISSUE_GET_HARDWARE_VERSION);
        break;
    case ISSUE_GET_HARDWARE_VERSION:
        qDebug() << "Requesting hardware version";
        request<control::HardwareVersionCommand>(WAIT_INF_HARDWARE_VERSION, ISSUE_GET_USER_VERIFICATION_CODE);
        break;
    // The verification code has to be asked for before the serial number, because the serial
    // number handler writes both into the record file.
    case ISSUE_GET_USER_VERIFICATION_CODE:
        qDebug() << "Requesting user verification code";
        request<control::UserVerificationCodeCommand>(WAIT_INF_USER_VERIFICATION_CODE, ISSUE_GET_SERIAL_NUMBER);
        break;
    case ISSUE_GET_SERIAL_NUMBER:
        qDebug() << "Requesting serial no.";
        request<control::SerialNumberCommand>(WAIT_INF_SERIAL_NUMBER, ISSUE_GET_SOFTWARE_VERSION);
        break;
    case ISSUE_GET_SOFTWARE_VERSION:
        qDebug() << "Requesting SW version";
        request<control::SoftwareVersionCommand>(WAIT_INF_SOFTWARE_VERSION, ISSUE_RESET_TO_BOOTLOADER);
        break;
    case START_USER_LOGIN:
        qDebug() << "Start user login";
        // The password depends on the product type, so a detector in its bootloader may need
        // another one than the same detector in its application.
        if (findPassword(productType, password)) {
            startLogin();
            // This wait has no time-out here; it ends when the login agent calls
            // onLoginFinished(), which chooses the next state itself.
            enterWaitState(WAIT_USER_LOGIN, ISSUE_GET_FEATURE_UNLOCKS);
        } else {
            qDebug() << "No Password provided for product type" << qUtf8Printable(productTypeName(productType));
            setState(ERROR);
        }
        break;
    // An application run ends here with or without a mismatch; only a mismatch sends the reset.
    case ISSUE_RESET_TO_BOOTLOADER:
        if (featureMismatch) {
            qDebug() << "Requesting software reset to bootloader.";
            auto command = std::make_unique<control::SoftwareResetToBootloaderCommand>();
            command->mode = control::Mode::SET;
            controlCentre.send(std::move(command), ControlCentre::Priority::NORMAL);
        }
        // No reply is awaited: the poll that follows in this pass sends the command.
        setState(COMPLETE);
        break;
    case WAIT_INF_PRODUCT_TYPE:
    case WAIT_INF_FEATURE_UNLOCKS:
    case WAIT_INF_HARDWARE_VERSION:
    case WAIT_INF_SERIAL_NUMBER:
    case WAIT_INF_USER_VERIFICATION_CODE:
    case WAIT_INF_SOFTWARE_VERSION:
        checkReplyTimeout();
        break;
    }
}

void TorvikDetectorIdentifier::checkReplyTimeout()
{
    if (!replyWait.timedOut(timing.replyTimeoutMs))
        return;
    qDebug() << "Command response timed out during" << stateName(state);
    // Assigned directly instead of through setState(), which would clear the time-out count and
    // make the retries endless.
    state = replyWait.takeIssuingState();
    // The first and second time-outs in a row send the command again; the third ends the run. A
    // reply that moves the machine on clears the count.
    if (replyWait.countTimeout() > 2) {
        qWarning() << "Command retry exceeded, giving up";
        setState(ERROR);
    }
}

void TorvikDetectorIdentifier::startLogin()
{
    loginAgent.setPassword(password);
    loginAgent.setFinishedCallback([this](bool ok) { onLoginFinished(ok); });
    loginAgent.start();
}

void TorvikDetectorIdentifier::onLoginFinished(bool ok)
{
    if (!ok) {
        qDebug() << "Failed to log in.";
        nextState = IDLE;
        setState(ERROR);
        return;
    }
    qDebug() << "Log in complete.";
    // Only the application is asked for its feature words. The bootloader road skips them, so
    // detectorType stays as reset() left it until modelFromRecord() sets it.
    if (productType == applicationProductType) {
        qDebug() << "Talking to a TORVIK.";
        setState(ISSUE_GET_FEATURE_UNLOCKS);
    } else if (productType == bootloaderProductType) {
        qDebug() << "Talking to a TORVIK bootloader";
        setState(ISSUE_GET_HARDWARE_VERSION);
    } else {
        qWarning() << "Talking to non TORVIK device";
        setState(ERROR);
    }
}

void TorvikDetectorIdentifier::onProductType(std::unique_ptr<control::ProductTypeCommand>&& command)
{
    // A product type that nobody asked for is ignored.
    if (state != WAIT_INF_PRODUCT_TYPE)
        return;
    if (command->mode != control::Mode::INF) {
        nextState = ERROR;
        return;
    }
    productType = command->productType;
    setState(START_USER_LOGIN);
}

void TorvikDetectorIdentifier::onFeatureUnlocks(std::unique_ptr<control::FeatureUnlocksCommand>&& command)
{
    // A reply in another mode is ignored too, so the wait goes on and may time out into a retry.
    // The hardware version, verification code and serial number handlers do the same.
    if (state != WAIT_INF_FEATURE_UNLOCKS || command->mode != control::Mode::INF)
        return;
    // A feature counts only when its bit is set in both words. For example, 0x820 is model 1 with
    // matching software, while 0x1020 is model 1 hardware with model 2 software, a mismatch.
    const quint32 features = command->first & command->second;
    // With the check waived, missing hardware bits fall through to model 3 instead of ending in
    // ERROR, and featureMismatch stays false.
    if (features & softwareCheckWaived) {
        if (features & model1Hardware)
            results.detectorType = TORVIK_MODEL_1;
        else if (features & model2Hardware)
            results.detectorType = TORVIK_MODEL_2;
        else
            results.detectorType = TORVIK_MODEL_3;
    } else if (features & model1Hardware) {
        results.detectorType = TORVIK_MODEL_1;
        // A mismatch does not stop the run. It makes identify() report an empty software version
        // and sends the detector to its bootloader at the end.
        if (!(features & model1Software)) {
            featureMismatch = true;
            qDebug() << "F-Mismatch. MODEL 1 HW, non MODEL 1 SW";
        }
    } else if (features & model2Hardware) {
        results.detectorType = TORVIK_MODEL_2;
        if (!(features & model2Software)) {
            featureMismatch = true;
            qDebug() << "F-Mismatch. MODEL 2 HW, non MODEL 2 SW";
        }
    } else if (features & model3Hardware) {
        results.detectorType = TORVIK_MODEL_3;
        if (!(features & model3Software)) {
            featureMismatch = true;
            qDebug() << "F-Mismatch. MODEL 3 HW, non MODEL 3 SW";
        }
    } else {
        results.detectorType = NONE;
        qDebug() << "Unsupported TORVIK model encountered";
        setState(ERROR);
        return;
    }
    qDebug() << "Dealing with" << qUtf8Printable(detectorTypeName(results.detectorType));
    advanceToNextState();
}

void TorvikDetectorIdentifier::onHardwareVersion(std::unique_ptr<control::HardwareVersionCommand>&& command)
{
    if (state != WAIT_INF_HARDWARE_VERSION || command->mode != control::Mode::INF)
        return;
    qDebug() << "Talking to TORVIK with HW version" << command->hardwareVersion;
    results.mdHardwareVersion = command->hardwareVersion;
    advanceToNextState();
}

void TorvikDetectorIdentifier::onUserVerificationCode(
    std::unique_ptr<control::UserVerificationCodeCommand>&& command)
{
    if (state != WAIT_INF_USER_VERIFICATION_CODE || command->mode != control::Mode::INF)
        return;
    results.userVerificationCode = command->code;
    qDebug() << "Received user verification code when expected. Torvik UVC:" << command->code;
    advanceToNextState();
}

void TorvikDetectorIdentifier::onSoftwareVersion(std::unique_ptr<control::SoftwareVersionCommand>&& command)
{
    // Only the awaited reply moves the machine: a late duplicate must not end the identification.
    if (state != WAIT_INF_SOFTWARE_VERSION)
        return;
    // A reply in another mode still moves the machine on, but leaves the version as reset() set
    // it.
    if (command->mode == control::Mode::INF && productType != bootloaderProductType) {
        results.detectorSoftwareVersion = SoftwareVersion{command->major, command->minor, command->patch};
        qDebug() << "Received SW version when expected. Torvik SW VER:"
                 << formatSoftwareVersion(results.detectorSoftwareVersion);
    }
    advanceToNextState();
}

void TorvikDetectorIdentifier::onSerialNumber(std::unique_ptr<control::SerialNumberCommand>&& command)
{
    if (state != WAIT_INF_SERIAL_NUMBER || command->mode != control::Mode::INF)
        return;
    results.serialNumber = hexText(command->serialNumber.data(), int(command->serialNumber.size()));
    // A known type means the feature words were read, so this is the application road. The record
    // written here lets a later run recognise the same detector in its bootloader.
    if (results.detectorType != NONE) {
        qDebug() << "We have identified detector with S/N" << results.serialNumber << "as a"
                 << qUtf8Printable(detectorTypeName(results.detectorType));
        // The stored key must be one that modelFromRecord() knows; otherwise a later bootloader
        // run that reads it back ends in ERROR.
        storeDetectorRecord(recordFilePath, results.serialNumber, QString::number(results.userVerificationCode),
                            detectorTypeKey(results.detectorType));
        advanceToNextState();
        return;
    }
    // COMPLETE has to be set first, because modelFromRecord() may replace it with ERROR. In the
    // other order an unknown record would count as success.
    setState(COMPLETE);
    modelFromRecord();
}

// A detector in its bootloader cannot tell its model: take it from the record file, or assume the
// largest model and record that guess.
void TorvikDetectorIdentifier::modelFromRecord()
{
    const QString recorded = lookupDetectorRecord(recordFilePath, results.serialNumber);
    if (recorded.isEmpty()) {
        results.detectorType = TORVIK_MODEL_3;
        // The guess is stored under a speculative key, so a later run that reads it back still
        // reports the model as speculative.
        storeDetectorRecord(recordFilePath, results.serialNumber, QString::number(results.userVerificationCode),
                            QStringLiteral("speculativeHarrowel54"));
        results.speculative = true;
        qDebug() << "Speculating device with S/N" << results.serialNumber << "as a"
                 << qUtf8Printable(detectorTypeDisplayName(TORVIK_MODEL_3));
        return;
    }
    static const struct {
        int type;
        const char* key;
        const char* speculativeKey;
    } models[] = {
        {TORVIK_MODEL_3, "harrowel54", "speculativeHarrowel54"},
        {TORVIK_MODEL_2, "harrowel44", "speculativeHarrowel44"},
        {TORVIK_MODEL_1, "harrowel34", "speculativeHarrowel34"},
    };
    for (const auto& model : models) {
        // "speculativeHarrowel44" gives model 2 with speculative true, and "harrowel44" gives
        // model 2 with speculative false. The comparison is case-sensitive.
        if (recorded == QLatin1String(model.key) || recorded == QLatin1String(model.speculativeKey)) {
            results.detectorType = model.type;
            results.speculative = recorded == QLatin1String(model.speculativeKey);
            qDebug() << "Identified a" << recorded;
            return;
        }
    }
    // A record with an unknown key is neither overwritten nor replaced by a guess; the
    // identification fails.
    qWarning() << "Device that looks like a TORVIK is recorded as some other model";
    setState(ERROR);
}

void TorvikDetectorIdentifier::enterWaitState(StateId wait, StateId next)
{
    // Has to run before state changes: it stores the issuing state, and a retry from the wait
    // state itself would never send the command again.
    replyWait.start(state);
    state = wait;
    nextState = next;
}

void TorvikDetectorIdentifier::advanceToNextState()
{
    state = nextState;
    // nextState is good for one step only. A second call without a new wait would put the machine
    // in IDLE, which is why handlers check the state before they advance.
    nextState = IDLE;
    replyWait.clearTimeouts();
}

// For jumps that do not follow nextState, such as errors and the choice after login. It leaves
// nextState alone and gives the new state a fresh time-out count.
void TorvikDetectorIdentifier::setState(StateId newState)
{
    state = newState;
    replyWait.clearTimeouts();
}

} // namespace fwup
