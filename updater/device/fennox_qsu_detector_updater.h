#pragma once

#include "updater/core/detector_info.h"
#include "updater/core/detector_updater.h"
#include "updater/core/firmware_catalog_entry.h"
#include "updater/core/software_version.h"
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

enum QsuUpdateStates : int {
    IDLE = 0,
    ISSUE_GET_PRODUCT_TYPE = 1,
    WAITING_INF_PRODUCT_TYPE = 2,
    ISSUE_RESET_TO_BOOTLOADER = 3,
    WAITING_INF_RESET_TO_BOOTLOADER = 4,
    START_USER_LOGIN = 5,
    WAITING_USER_LOGIN = 6,
    ISSUE_GET_FILE_PUT_LPD = 7,
    WAITING_INF_GET_FILE_PUT_LPD = 8,
    ISSUE_SET_FILE_PUT_LPD = 9,
    WAITING_INF_SET_FILE_PUT_LPD = 10,
    ISSUE_RESET_TO_APPLICATION = 11,
    WAITING_INF_RESET_TO_APPLICATION = 12,
    ISSUE_GET_SOFTWARE_VERSION = 13,
    WAITING_INF_SOFTWARE_VERSION = 14,
    ISSUE_GET_COMPONENT_VERSION_BY_ID = 15,
    WAIT_INF_COMPONENT_VERSION_BY_ID = 16,
    ISSUE_GET_COMPONENT_NAME_BY_ID = 17,
    WAIT_INF_COMPONENT_NAME_BY_ID = 18,
    LOCATING_DETECTOR = 19,
    UPDATE_COMPLETE = 20,
    UPDATE_INCOMPLETE = 21,
    ERROR = 22,
};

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
    QsuUpdateStates previousState = IDLE;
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
    // How many times in a row the device has asked again for the offset it was just sent.
    int offsetRepeats = 0;
    int retryCount = 0;
    QTimer timer;
    QElapsedTimer replyTimer;
    UserLoginAgent loginAgent;
    std::vector<std::uint8_t> password;
};

} // namespace fwup
