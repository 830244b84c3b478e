/*
 * Installs a firmware image on one detector over a FENNOX connection with a state machine stepped
 * by a timer. performUpdate() checks the request; after that step() sends the command of an
 * issuing state or watches the clock of a wait state, and the reply handlers choose what comes
 * next. The usual road is to locate the detector, ask its product type, log in, read the version,
 * reset to the bootloader, locate and log in again, write the image, reset to the application and
 * compare the version it then reports. The end states lead to finish(), which emits finished().
 */
#include "updater/device/fennox_qsu_detector_updater.h"

#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/detector_platform.h"
#include "updater/core/detector_type.h"
#include "updater/core/registry.h"
#include "updater/core/regular_file.h"
#include "updater/device/find_password.h"
#include "updater/link/fennox_connection.h"
#include "updater/link/product_type.h"

#include <QDebug>

namespace fwup {

namespace {

using namespace bvsw::fennox;

constexpr quint16 imageFileId = torvik::FIRMWARE_FILE_ID;
constexpr qint64 chunkSize = torvik::FIRMWARE_CHUNK_SIZE;

bool isZero(const SoftwareVersion& version)
{
    return version == SoftwareVersion();
}

// File-put replies in a row that ask for no offset past the highest one asked for so far. The
// device may ask again for a chunk now and then; a bootloader that does nothing else is stuck.
constexpr int maxStalledFilePutReplies = 8;

} // namespace

QString qsuUpdateStateName(int state)
{
    static const char* const names[] = {FWUP_QSU_UPDATE_STATES(FWUP_STATE_NAME)};
    return stateNameFrom(names, state, QStringLiteral("?INVALID_STATE?"));
}

FennoxQsuDetectorUpdater::FennoxQsuDetectorUpdater(int detectorType, quint16 bootloaderProductType,
                                                   quint16 applicationProductType, const Timing& timing)
    : timing(timing),
      servedDetectorType(detectorType),
      bootloaderProductType(bootloaderProductType),
      applicationProductType(applicationProductType),
      loginAgent(&controlCentre, timing.login)
{
    // The handlers are set once and outlive the single connection, because each new connection is
    // attached to this same control centre. Each handler tests the state first, since a reply can
    // come late or unasked.
    controlCentre.setHandler<control::ProductTypeCommand>(
        [this](std::unique_ptr<control::ProductTypeCommand>&& command) { onProductType(std::move(command)); });
    controlCentre.setHandler<control::SoftwareResetToBootloaderCommand>(
        [this](std::unique_ptr<control::SoftwareResetToBootloaderCommand>&& command) {
            onSoftwareResetToBootloader(std::move(command));
        });
    controlCentre.setHandler<control::FilePutLpdCommand>(
        [this](std::unique_ptr<control::FilePutLpdCommand>&& command) { onFilePutLpd(std::move(command)); });
    controlCentre.setHandler<control::SoftwareResetCommand>(
        [this](std::unique_ptr<control::SoftwareResetCommand>&& command) { onSoftwareReset(std::move(command)); });
    controlCentre.setHandler<control::SoftwareVersionCommand>(
        [this](std::unique_ptr<control::SoftwareVersionCommand>&& command) { onSoftwareVersion(std::move(command)); });
    timer.setInterval(timing.stepIntervalMs);
    connect(&timer, &QTimer::timeout, this, &FennoxQsuDetectorUpdater::onTimerTick);
}

FennoxQsuDetectorUpdater::~FennoxQsuDetectorUpdater() = default;

bool FennoxQsuDetectorUpdater::isBusy() const
{
    // The range test depends on the order of the enum: a new working state has to stand between
    // these two. The end states already count as not busy, although finished() is emitted only by
    // the next step.
    if (state >= ISSUE_GET_PRODUCT_TYPE && state <= LOCATING_DETECTOR)
        return true;
    if (state == IDLE || state == UPDATE_COMPLETE || state == UPDATE_INCOMPLETE || state == ERROR)
        return false;
    qFatal("Out of bounds value forced into QsuUpdateStates enum");
    return false;
}

// A false return means that no update was started and no finished() will follow for the request.
// After true the work goes on from the timer, and the outcome comes through finished().
bool FennoxQsuDetectorUpdater::performUpdate(const DetectorInfo& detector, const QString& location,
                                             const FirmwareCatalogEntry& firmware)
{
    if (detector.detectorType != servedDetectorType)
        return false;
    if (!QFile::exists(firmware.filePath)) {
        qWarning() << "Caught request to perform update with non-existant firmware:" << firmware.filePath;
        return false;
    }
    releaseUpdate();
    image.setFileName(firmware.filePath);
    if (!openRegularFileForReading(image)) {
        qWarning() << "Could not open" << firmware.filePath << "for reading:" << image.errorString();
        return false;
    }
    // With a size of 0 the detector's first request, offset 0, would already count as the end of
    // the image in onFilePutLpd(), and nothing would be written.
    if (image.size() == 0) {
        qWarning() << "Refusing to install the empty firmware image" << firmware.filePath;
        image.close();
        return false;
    }
    connection = createFennoxConnection(location);
    if (!connection) {
        qWarning() << "Could not create FENNOX connection for" << location;
        image.close();
        return false;
    }
    connection->setControlCentre(&controlCentre);

    // Exactly one of the two versions must be set, as it becomes the version the detector has to
    // report at the end. Pod 2.1.0 with detector 0.0.0 gives the target 2.1.0; two set versions or
    // two zero ones are refused.
    const bool podSet = !isZero(firmware.podVersion);
    const bool detectorSet = !isZero(firmware.detectorVersion);
    if (podSet == detectorSet) {
        qWarning() << "Either both Software versions are invalid or present which is not acceptable";
        releaseUpdate();
        return false;
    }
    targetVersion = podSet ? firmware.podVersion : firmware.detectorVersion;

    rememberedDetector = detector;
    firmwareEntry = firmware;
    timer.start();
    restart();
    return true;
}

void FennoxQsuDetectorUpdater::releaseUpdate()
{
    connection.reset();
    image.close();
}

// The reset counters are cleared only here and not when the detector is located again, so the
// limit of one reset of each kind holds for the whole update. The road starts with locating, which
// replaces the connection made in performUpdate() and checks the serial number before anything is
// sent.
void FennoxQsuDetectorUpdater::restart()
{
    offset = 0;
    replyWait.clearTimeouts();
    resetTransferProgress();
    bootloaderResetSeen = false;
    applicationResetSeen = false;
    imageWritten = false;
    bootloaderResetsIssued = 0;
    applicationResetsIssued = 0;
    awaitingReturn = false;
    state = LOCATING_DETECTOR;
}

void FennoxQsuDetectorUpdater::onTimerTick()
{
    // Identifying a detector runs the event loop; a step must never start inside another.
    if (stepping)
        return;
    stepping = true;
    step();
    // The connection may be released by a reply handler's consequences; keep it for this poll.
    if (const std::shared_ptr<FennoxConnection> polled = connection)
        polled->process();
    stepping = false;
}

// Sends a command that needs nothing but its mode. It has to be called while the state is still
// the issuing one, because enterWaitState() records that state for a repeat.
template <typename Command>
void FennoxQsuDetectorUpdater::issue(control::Mode mode, QsuUpdateStates wait)
{
    auto command = std::make_unique<Command>();
    command->mode = mode;
    controlCentre.send(std::move(command), ControlCentre::Priority::NORMAL);
    enterWaitState(wait);
}

void FennoxQsuDetectorUpdater::step()
{
    switch (state) {
    case ISSUE_GET_PRODUCT_TYPE:
        qDebug() << "ISSUE_GET_PRODUCT_TYPE";
        issue<control::ProductTypeCommand>(control::Mode::GET, WAITING_INF_PRODUCT_TYPE);
        break;
    case ISSUE_RESET_TO_BOOTLOADER:
        issueReset(true);
        break;
    case START_USER_LOGIN:
        qDebug() << "START_USER_LOGIN";
        if (!findPassword(productType, password)) {
            qDebug() << "No Password provided for product type" << qUtf8Printable(productTypeName(productType));
            state = ERROR;
            break;
        }
        startLogin();
        enterWaitState(WAITING_USER_LOGIN);
        break;
    // Asks the detector which offset it wants first. onFilePutLpd() starts the transfer only when
    // the answer is 0.
    case ISSUE_GET_FILE_PUT_LPD: {
        auto command = std::make_unique<control::FilePutLpdCommand>();
        command->mode = control::Mode::GET;
        command->fileId = imageFileId;
        controlCentre.send(std::move(command), ControlCentre::Priority::NORMAL);
        enterWaitState(WAITING_INF_GET_FILE_PUT_LPD);
        break;
    }
    case ISSUE_SET_FILE_PUT_LPD:
        sendChunk();
        break;
    case ISSUE_RESET_TO_APPLICATION:
        issueReset(false);
        break;
    case ISSUE_GET_SOFTWARE_VERSION:
        qDebug() << "ISSUE_GET_SOFTWARE_VERSION";
        issue<control::SoftwareVersionCommand>(control::Mode::GET, WAITING_INF_SOFTWARE_VERSION);
        break;
    case WAITING_INF_PRODUCT_TYPE:
    case WAITING_INF_GET_FILE_PUT_LPD:
    case WAITING_INF_SET_FILE_PUT_LPD:
    case WAITING_INF_SOFTWARE_VERSION:
        checkReplyTimeout();
        break;
    case WAITING_INF_RESET_TO_BOOTLOADER:
    case WAITING_INF_RESET_TO_APPLICATION:
        checkResetTimeout();
        break;
    case LOCATING_DETECTOR:
        locateDetector();
        break;
    case UPDATE_COMPLETE:
        finish(STATUS_COMPLETE);
        break;
    case UPDATE_INCOMPLETE:
        finish(STATUS_INCOMPLETE);
        break;
    case ERROR:
        qDebug() << "Update failed. Stopping process and emitting finish";
        finish(STATUS_FAILED);
        break;
    // Waiting for the login has no time-out here: the login agent was given its own timing, and
    // its finished callback moves the state on.
    case IDLE:
    case WAITING_USER_LOGIN:
    case ISSUE_GET_COMPONENT_VERSION_BY_ID:
    case WAIT_INF_COMPONENT_VERSION_BY_ID:
    case ISSUE_GET_COMPONENT_NAME_BY_ID:
    case WAIT_INF_COMPONENT_NAME_BY_ID:
        break;
    }
}

void FennoxQsuDetectorUpdater::issueReset(bool toBootloader)
{
    // The road of one update has one reset of each kind; a detector that keeps needing more
    // (it never resets, or keeps holding a partial image) would otherwise loop for ever.
    int& issued = toBootloader ? bootloaderResetsIssued : applicationResetsIssued;
    if (issued > 0) {
        fail(toBootloader ? QStringLiteral("Update failed: the detector needs a second reset into its bootloader")
                          : QStringLiteral("Update failed: the detector needs a second reset into its application"));
        return;
    }
    ++issued;
    if (toBootloader) {
        qDebug() << "ISSUE_RESET_TO_BOOTLOADER";
        issue<control::SoftwareResetToBootloaderCommand>(control::Mode::SET, WAITING_INF_RESET_TO_BOOTLOADER);
    } else {
        qDebug() << "ISSUE_RESET_TO_APPLICATION";
        issue<control::SoftwareResetCommand>(control::Mode::SET, WAITING_INF_RESET_TO_APPLICATION);
    }
}

// The detector decides which part comes next; this only sends what it asked for, so a repeated or
// earlier offset needs no special case. The last chunk may be short: with chunks of 1024 bytes and
// an image of 2500, offset 2048 yields 452 bytes.
void FennoxQsuDetectorUpdater::sendChunk()
{
    if (!image.seek(offset)) {
        qWarning() << "Failed to seek to" << offset << "-" << image.errorString();
        state = ERROR;
        return;
    }
    const QByteArray chunk = image.read(chunkSize);
    if (chunk.isEmpty() && image.error() != QFileDevice::NoError) {
        qWarning() << "Failed to read chunk from firmware file:" << image.errorString();
        state = ERROR;
        return;
    }
    auto command = std::make_unique<control::FilePutLpdCommand>();
    command->mode = control::Mode::SET;
    command->fileId = imageFileId;
    command->offset = static_cast<quint32>(offset);
    command->data.assign(chunk.cbegin(), chunk.cend());
    controlCentre.send(std::move(command), ControlCentre::Priority::NORMAL);
    enterWaitState(WAITING_INF_SET_FILE_PUT_LPD);
}

// At the first three time-outs the count reads 0, 1 and 2, and the state goes back to the issuing
// one, so that the next step sends the command again. At the fourth it reads 3 and the update
// fails.
void FennoxQsuDetectorUpdater::checkReplyTimeout()
{
    if (!replyWait.timedOut(timing.replyTimeoutMs))
        return;
    // Tested before it is raised: the first send and three re-issues.
    if (replyWait.timeouts() > 2) {
        qDebug() << "Update process FAILED because" << 3 << "responses in state"
                 << qUtf8Printable(qsuUpdateStateName(state)) << "were not received";
        qWarning() << "Update failed because response to command was not received after retries";
        state = ERROR;
        return;
    }
    const int timeouts = replyWait.countTimeout();
    qDebug() << "Did not receive response within" << 5000 << "ms in state"
             << qUtf8Printable(qsuUpdateStateName(state)) << "- issuing attempt" << timeouts + 1;
    state = replyWait.takeIssuingState();
}

// A reset without an answer is not sent again, since the detector may have restarted before it
// could reply. The kind of reset is read from the wait state, so resetSeen() has to run before the
// state changes.
void FennoxQsuDetectorUpdater::checkResetTimeout()
{
    if (!replyWait.timedOut(timing.resetTimeoutMs))
        return;
    const QString waited = qsuUpdateStateName(state);
    resetSeen(state == WAITING_INF_RESET_TO_BOOTLOADER);
    qDebug() << "Timed out waiting for response to" << qUtf8Printable(waited)
             << "- Assuming reset was successful. Advancing to locating detector";
    state = LOCATING_DETECTOR;
}

// A reset has been acknowledged or assumed: the detector leaves and comes back in the other mode.
void FennoxQsuDetectorUpdater::resetSeen(bool intoBootloader)
{
    bootloaderResetSeen = intoBootloader;
    applicationResetSeen = !intoBootloader;
    // This opens the waiting period of keepLocating(), and the expected product type lets
    // onProductType() tell a detector that has come back from one that has not left yet.
    awaitingReturn = true;
    expectedProductType = intoBootloader ? bootloaderProductType : applicationProductType;
    returnTimer.restart();
}

// True while a detector that was reset may still be absent; the state then stays or returns to
// LOCATING_DETECTOR and the next step looks again. With a limit of 1000 ms, 999 ms still waits and
// 1000 ms gives up. Without a preceding reset it is false at once, so a detector missing at the
// start of an update fails immediately.
bool FennoxQsuDetectorUpdater::keepLocating(const char* reason)
{
    if (!awaitingReturn || returnTimer.elapsed() > timing.resetTimeoutMs - 1)
        return false;
    qDebug() << "Waiting for the detector to come back:" << reason;
    return true;
}

// Runs at the start and after each reset, and takes the detector at whatever location it has now.
// The old connection is dropped first, before the locators and identifiers look at the locations.
void FennoxQsuDetectorUpdater::locateDetector()
{
    connection.reset();
    qDebug() << "LOCATING_DETECTOR";

    QStringList locations;
    const auto locators = globalRegistry<DetectorLocator>();
    for (const auto& locator : locators)
        locations += locator->locate();
    if (locations.isEmpty()) {
        if (!keepLocating("no location"))
            fail(QStringLiteral("Can't locate a detector to update"));
        return;
    }

    // Each successful identification counts, so two detectors, or one location claimed by two
    // identifiers, both give 2 and end the update. Only an empty result may be waited out after a
    // reset.
    QVector<DetectorInfo> found;
    QString foundLocation;
    const auto identifiers = globalRegistry<DetectorIdentifier>();
    for (const QString& location : locations) {
        for (const auto& identifier : identifiers) {
            DetectorInfo info;
            if (identifier->identify(location, info)) {
                found.append(info);
                foundLocation = location;
            }
        }
    }
    if (found.size() != 1) {
        if (found.isEmpty() && keepLocating("not identified yet"))
            return;
        fail(QStringLiteral("Invalid number of detectors found"));
        return;
    }

    const DetectorInfo& detector = found.first();
    // The image was chosen for one particular unit, so another one that turns up in its place is
    // never written to, even when it is the same model.
    if (detector.serialNumber != rememberedDetector.serialNumber) {
        qWarning() << "We intended to update unit with S/N" << rememberedDetector.serialNumber
                   << "but now we can only find" << detector.serialNumber;
        state = ERROR;
        return;
    }
    // Two guesses of the model of one detector in its bootloader (the workflow may have taken
    // another model than the identifier's guess) say nothing about it: it is the same detector.
    const bool bothGuessed = rememberedDetector.speculative && detector.speculative;
    // Three outcomes for the model: if it is the same, or both are guesses, the update goes on. If
    // the remembered model was a guess and the detector now reports another for certain, the
    // update ends as incomplete, so that the caller can find it again. If the remembered model was
    // certain, a different one is an error.
    if (detector.detectorType != rememberedDetector.detectorType && !bothGuessed) {
        if (rememberedDetector.speculative) {
            qDebug() << "Looks like the previous update was a speculative update, entering"
                     << qUtf8Printable(qsuUpdateStateName(UPDATE_INCOMPLETE));
            state = UPDATE_INCOMPLETE;
        } else {
            qDebug() << "Looking for" << qUtf8Printable(detectorTypeName(rememberedDetector.detectorType))
                     << "but found" << qUtf8Printable(detectorTypeName(detector.detectorType));
            state = ERROR;
        }
        return;
    }

    connection = createFennoxConnection(foundLocation);
    if (!connection) {
        qWarning() << "Could not create FENNOX connection for" << foundLocation;
        state = ERROR;
        return;
    }
    connection->setControlCentre(&controlCentre);
    state = ISSUE_GET_PRODUCT_TYPE;
}

void FennoxQsuDetectorUpdater::startLogin()
{
    loginAgent.setPassword(password);
    loginAgent.setFinishedCallback([this](bool ok) { onLoginFinished(ok); });
    loginAgent.start();
}

// The product type shows which mode the detector is in, and imageWritten which half of the road
// this is. A bootloader before the transfer gets the image, and an application is asked for its
// version in both halves. A bootloader after the transfer means the new application did not start.
void FennoxQsuDetectorUpdater::onLoginFinished(bool ok)
{
    if (state != WAITING_USER_LOGIN)
        return;
    if (!ok) {
        qDebug() << "Failed to log in.";
        advanceTo(ERROR);
        return;
    }
    qDebug() << "Log in complete";
    if (productType == bootloaderProductType && !imageWritten) {
        advanceTo(ISSUE_GET_FILE_PUT_LPD);
    } else if (productType == applicationProductType) {
        advanceTo(ISSUE_GET_SOFTWARE_VERSION);
    } else {
        if (productType == bootloaderProductType)
            qWarning() << "Update failed: the detector did not start its application after the image was written";
        else
            qWarning() << "Update failed: cannot update a device of product type" << productType;
        advanceTo(ERROR);
    }
}

void FennoxQsuDetectorUpdater::onProductType(std::unique_ptr<control::ProductTypeCommand>&& command)
{
    // A stray product type must not start another login.
    if (state != WAITING_INF_PRODUCT_TYPE)
        return;
    if (command->mode != control::Mode::INF) {
        advanceTo(ERROR);
        return;
    }
    productType = command->productType;
    // Soon after a reset the detector may still answer in its old mode, so it is located again
    // until the waiting period is over. After that the type is accepted as it is: a detector still
    // in its application then passes login and version query and fails at the second bootloader
    // reset in issueReset().
    if (awaitingReturn && productType != expectedProductType && keepLocating("still in its previous mode")) {
        advanceTo(LOCATING_DETECTOR);
        return;
    }
    awaitingReturn = false;
    advanceTo(START_USER_LOGIN);
}

// The offset in the reply drives the transfer. Below the image size it asks for the chunk at that
// place; at the size or beyond, the detector has everything. An image of 2500 bytes in chunks of
// 1024 normally gives 0, 1024, 2048 and 2500.
void FennoxQsuDetectorUpdater::onFilePutLpd(std::unique_ptr<control::FilePutLpdCommand>&& command)
{
    if (state != WAITING_INF_GET_FILE_PUT_LPD && state != WAITING_INF_SET_FILE_PUT_LPD)
        return;
    if (command->mode == control::Mode::ERR) {
        // The wait goes on; its time-out sends the last command again.
        state = WAITING_INF_SET_FILE_PUT_LPD;
        return;
    }
    if (command->mode != control::Mode::INF) {
        advanceTo(ERROR);
        return;
    }
    const qint64 next = command->offset;
    const qint64 size = image.size();
    if (state == WAITING_INF_GET_FILE_PUT_LPD)
        resetTransferProgress();
    // This comes before the size tests, so an offset at the very end of the image also leads to a
    // reset instead of passing as a finished transfer. In the next condition transferStalled()
    // stands last because it counts: it must see only replies to a sent chunk that ask for more.
    if (state == WAITING_INF_GET_FILE_PUT_LPD && next != 0) {
        // The device holds a partly written image: start it afresh.
        advanceTo(ISSUE_RESET_TO_BOOTLOADER);
    } else if (next < size && state == WAITING_INF_SET_FILE_PUT_LPD && transferStalled(next)) {
        fail(QStringLiteral("Update failed: the detector asked %1 times in a row for offset %2 and no further")
                 .arg(maxStalledFilePutReplies)
                 .arg(next));
    } else if (next < size) {
        offset = next;
        // The share is cut to a whole percent: offset 1024 of 2500 is 40.96 and is reported as 40.
        emit updateProgress(true, static_cast<int>(static_cast<double>(next) / static_cast<double>(size) * 100.0));
        advanceTo(ISSUE_SET_FILE_PUT_LPD);
    } else {
        qDebug() << "Finished writing firmware to device. Resetting to app.";
        emit updateProgress(false, -1);
        // From here on a version reply is compared with the target, and a login to the bootloader
        // is an error instead of the start of a transfer.
        imageWritten = true;
        advanceTo(ISSUE_RESET_TO_APPLICATION);
    }
}

void FennoxQsuDetectorUpdater::resetTransferProgress()
{
    highestOffsetAsked = 0;
    stalledFilePutReplies = 0;
}

// Only a new highest offset clears the count; going back and climbing again does not. If the
// highest is 2048, eight replies in a row at or below 2048 make the eighth return true.
bool FennoxQsuDetectorUpdater::transferStalled(qint64 next)
{
    if (next > highestOffsetAsked) {
        highestOffsetAsked = next;
        stalledFilePutReplies = 0;
        return false;
    }
    return ++stalledFilePutReplies >= maxStalledFilePutReplies;
}

void FennoxQsuDetectorUpdater::onSoftwareVersion(std::unique_ptr<control::SoftwareVersionCommand>&& command)
{
    // A stray version must not reset the detector in the middle of a transfer.
    if (state != WAITING_INF_SOFTWARE_VERSION)
        return;
    if (command->mode != control::Mode::INF) {
        advanceTo(ERROR);
        return;
    }
    const SoftwareVersion reported{command->major, command->minor, command->patch};
    // The version is asked twice, before and after the transfer, and this flag tells the two
    // replies apart. Only the second is compared with the target.
    const bool written = imageWritten;
    imageWritten = false;
    if (!written) {
        // The image is written even when the detector already runs the target version.
        advanceTo(ISSUE_RESET_TO_BOOTLOADER);
    } else if (reported == targetVersion) {
        qInfo() << "Firmware update completed successfully";
        advanceTo(UPDATE_COMPLETE);
    } else {
        qWarning() << "Firmware update failed. Wanted to update to" << formatSoftwareVersion(targetVersion)
                   << "but detector now has" << formatSoftwareVersion(reported);
        advanceTo(ERROR);
    }
}

void FennoxQsuDetectorUpdater::onSoftwareReset(std::unique_ptr<control::SoftwareResetCommand>&& command)
{
    if (state != WAITING_INF_RESET_TO_APPLICATION) {
        qWarning() << "Bug!";
        return;
    }
    // A refusal leaves the state waiting, so checkResetTimeout() later treats the reset as done
    // and the detector is located again. If it then stays in its bootloader, onLoginFinished()
    // ends the update, because the image is already written.
    if (command->mode == control::Mode::ERR) {
        qDebug() << "The detector refused the reset to its application";
        return;
    }
    if (applicationResetSeen) {
        qWarning() << "Second time we're handling software reset command?";
        advanceTo(ERROR);
        return;
    }
    qDebug() << "Handling software reset for the first time. Need to locate detectors next";
    resetSeen(false);
    advanceTo(LOCATING_DETECTOR);
}

void FennoxQsuDetectorUpdater::onSoftwareResetToBootloader(
    std::unique_ptr<control::SoftwareResetToBootloaderCommand>&& command)
{
    if (state != WAITING_INF_RESET_TO_BOOTLOADER) {
        qDebug() << "BUG !";
        return;
    }
    // The wait goes on here too. A detector that stays in its application is found again after the
    // time-out and ends at the limit in issueReset().
    if (command->mode == control::Mode::ERR) {
        qDebug() << "The detector refused the reset to its bootloader";
        return;
    }
    if (bootloaderResetSeen) {
        advanceTo(ERROR);
        return;
    }
    qDebug() << "Received response to reset to bootloader command";
    resetSeen(true);
    advanceTo(LOCATING_DETECTOR);
}

// Sets the state only; the next step reports the failure through finish(). Callers inside a step
// or a reply handler can therefore return normally while the connection still exists.
void FennoxQsuDetectorUpdater::fail(const QString& warning)
{
    qWarning().noquote() << warning;
    state = ERROR;
}

// The file, the connection and the timer are let go before the signal, so that a slot may call
// performUpdate() directly. In the other order, this function would stop the timer and drop the
// connection of the update just started.
void FennoxQsuDetectorUpdater::finish(UpdaterStatus status)
{
    releaseUpdate();
    timer.stop();
    emit finished(status);
}

// The current state is handed over before it is overwritten: it is the issuing state to which
// checkReplyTimeout() returns for a repeat.
void FennoxQsuDetectorUpdater::enterWaitState(QsuUpdateStates wait)
{
    replyWait.start(state);
    state = wait;
}

// Moving on after a reply clears the time-out count, so the next command has all its repeats
// again.
void FennoxQsuDetectorUpdater::advanceToNextState()
{
    state = nextState;
    nextState = IDLE;
    replyWait.clearTimeouts();
}

void FennoxQsuDetectorUpdater::advanceTo(QsuUpdateStates newState)
{
    nextState = newState;
    advanceToNextState();
}

} // namespace fwup
