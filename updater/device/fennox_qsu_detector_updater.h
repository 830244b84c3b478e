#pragma once

#include "updater/core/detector_info.h"
#include "updater/core/detector_updater.h"
#include "updater/core/firmware_catalog_entry.h"
#include "updater/core/software_version.h"
#include "updater/device/polled_state_machine.h"
#include "updater/device/user_login_agent.h"

#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/commands.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

namespace fwup {

class FennoxConnection;

// The updater's states, in the order of their values (0 to 22).
#define FWUP_QSU_UPDATE_STATES(X)                                                                  \
    X(IDLE) X(ISSUE_GET_PRODUCT_TYPE) X(WAITING_INF_PRODUCT_TYPE) X(ISSUE_RESET_TO_BOOTLOADER)     \
    X(WAITING_INF_RESET_TO_BOOTLOADER) X(START_USER_LOGIN) X(WAITING_USER_LOGIN)                   \
    X(ISSUE_GET_FILE_PUT_LPD) X(WAITING_INF_GET_FILE_PUT_LPD) X(ISSUE_SET_FILE_PUT_LPD)            \
    X(WAITING_INF_SET_FILE_PUT_LPD) X(ISSUE_RESET_TO_APPLICATION) X(WAITING_INF_RESET_TO_APPLICATION) \
    X(ISSUE_GET_SOFTWARE_VERSION) X(WAITING_INF_SOFTWARE_VERSION) X(ISSUE_GET_COMPONENT_VERSION_BY_ID) \
    X(WAIT_INF_COMPONENT_VERSION_BY_ID) X(ISSUE_GET_COMPONENT_NAME_BY_ID) X(WAIT_INF_COMPONENT_NAME_BY_ID) \
    X(LOCATING_DETECTOR) X(UPDATE_COMPLETE) X(UPDATE_INCOMPLETE) X(ERROR)

enum QsuUpdateStates : int { FWUP_QSU_UPDATE_STATES(FWUP_STATE_ENUMERATOR) };

// The enumerator's name; "?INVALID_STATE?" outside 0..22.
QString qsuUpdateStateName(int state);

struct FennoxQsuDetectorUpdaterTiming
{
    int stepIntervalMs = 10;
    // A reply has timed out when more than replyTimeoutMs - 1 ms have passed.
    int replyTimeoutMs = 5000;
    // An unacknowledged reset is taken as done after more than resetTimeoutMs - 1 ms; the
    // detector then has as long again to come back.
    int resetTimeoutMs = 10000;
    UserLoginAgentTiming login;
};

// Writes a plain firmware image into a Torvik detector through its bootloader: finds the detector
// again, logs in, resets it into the bootloader, sends the image in chunks at the offsets the
// device asks for, resets it into the application, finds it once more and compares the software
// version it reports with the image's. Steps on its own 10 ms timer.
class FennoxQsuDetectorUpdater : public DetectorUpdater
{
public:
    using Timing = FennoxQsuDetectorUpdaterTiming;

    FennoxQsuDetectorUpdater(int detectorType, quint16 bootloaderProductType, quint16 applicationProductType,
                             const Timing& timing = Timing());
    ~FennoxQsuDetectorUpdater() override;

    bool performUpdate(const DetectorInfo& detector, const QString& location,
                       const FirmwareCatalogEntry& firmware) override;

    QsuUpdateStates currentState() const { return state; }
    // The product types the detector reports in its bootloader and in its application.
    quint16 bootloaderProductTypeExpected() const { return bootloaderProductType; }
    quint16 applicationProductTypeExpected() const { return applicationProductType; }
    bool isComplete() const { return state == UPDATE_COMPLETE; }
    bool isError() const { return state == ERROR; }
    bool isBusy() const;

private:
    void onTimerTick();
    void step();
    void startLogin();
    void onLoginFinished(bool ok);

    void onProductType(std::unique_ptr<bvsw::fennox::control::ProductTypeCommand>&& command);
    void onFilePutLpd(std::unique_ptr<bvsw::fennox::control::FilePutLpdCommand>&& command);
    void onSoftwareReset(std::unique_ptr<bvsw::fennox::control::SoftwareResetCommand>&& command);
    void onSoftwareVersion(std::unique_ptr<bvsw::fennox::control::SoftwareVersionCommand>&& command);
    void onSoftwareResetToBootloader(std::unique_ptr<bvsw::fennox::control::SoftwareResetToBootloaderCommand>&& command);

    void locateDetector();
    bool keepLocating(const char* reason);
    void sendChunk();
    void resetTransferProgress();
    // Counts a file-put reply; true once too many in a row have not moved past the highest offset.
    bool transferStalled(qint64 next);
    template <typename Command>
    void issue(bvsw::fennox::control::Mode mode, QsuUpdateStates wait);
    void issueReset(bool toBootloader);
    void checkReplyTimeout();
    void checkResetTimeout();
    void resetSeen(bool intoBootloader);
    void finish(UpdaterStatus status);
    void fail(const QString& warning);
    void releaseUpdate();

    void enterWaitState(QsuUpdateStates wait);
    void advanceToNextState();
    void advanceTo(QsuUpdateStates newState);
    void restart();

    Timing timing;
    std::shared_ptr<FennoxConnection> connection;
    QFile image;
    bvsw::fennox::ControlCentre controlCentre;
    DetectorInfo rememberedDetector;
    int servedDetectorType;
    FirmwareCatalogEntry firmwareEntry;
    SoftwareVersion targetVersion;
    QsuUpdateStates nextState = IDLE;
    QsuUpdateStates state = IDLE;
    bool bootloaderResetSeen = false;
    bool applicationResetSeen = false;
    bool imageWritten = false;
    // Resets issued during this update; the road needs one of each kind.
    int bootloaderResetsIssued = 0;
    int applicationResetsIssued = 0;
    // After a reset the detector has resetTimeoutMs to come back in the mode it was sent to.
    bool awaitingReturn = false;
    quint16 expectedProductType = 0;
    QElapsedTimer returnTimer;
    bool stepping = false;
    quint16 bootloaderProductType;
    quint16 applicationProductType;
    quint16 productType = 0;
    qint64 offset = 0;
    qint64 highestOffsetAsked = 0;
    int stalledFilePutReplies = 0;
    QTimer timer;
    // The wait for a reply, and for the acknowledgement of a reset.
    ReplyWait<QsuUpdateStates> replyWait;
    UserLoginAgent loginAgent;
    std::vector<std::uint8_t> password;
};

} // namespace fwup
