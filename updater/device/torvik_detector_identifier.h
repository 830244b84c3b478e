#pragma once

#include "updater/core/detector_identifier.h"
#include "updater/core/detector_info.h"
#include "updater/device/user_login_agent.h"

#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/commands.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace fwup {

struct TorvikDetectorIdentifierTiming
{
    // A reply has timed out when more than replyTimeoutMs - 1 ms have passed.
    int replyTimeoutMs = 250;
    UserLoginAgentTiming login;
};

// Identifies a detector of the Torvik platform at a location: product type, login, model from the
// feature words (application) or from the detector record file (bootloader), hardware version,
// user verification code, serial number and software version. identify() runs the machine to its
// end and keeps the thread's event loop going between steps, so the login agent's timer runs.
class TorvikDetectorIdentifier : public DetectorIdentifier
{
public:
    enum StateId : int {
        IDLE = 0,
        ISSUE_GET_PRODUCT_TYPE = 1,
        WAIT_INF_PRODUCT_TYPE = 2,
        ISSUE_GET_FEATURE_UNLOCKS = 3,
        WAIT_INF_FEATURE_UNLOCKS = 4,
        ISSUE_GET_HARDWARE_VERSION = 5,
        WAIT_INF_HARDWARE_VERSION = 6,
        ISSUE_GET_SERIAL_NUMBER = 7,
        WAIT_INF_SERIAL_NUMBER = 8,
        ISSUE_GET_USER_VERIFICATION_CODE = 9,
        WAIT_INF_USER_VERIFICATION_CODE = 10,
        ISSUE_GET_SOFTWARE_VERSION = 11,
        WAIT_INF_SOFTWARE_VERSION = 12,
        START_USER_LOGIN = 13,
        WAIT_USER_LOGIN = 14,
        ISSUE_RESET_TO_BOOTLOADER = 15,
        COMPLETE = 16,
        ERROR = 17,
    };

    using Timing = TorvikDetectorIdentifierTiming;

    explicit TorvikDetectorIdentifier(const QString& recordFilePath, const Timing& timing = Timing());

    bool identify(const QString& location, DetectorInfo& info) override;

    static QString stateName(StateId state);
    StateId currentState() const { return state; }
    bool isComplete() const { return state == COMPLETE; }
    bool isError() const { return state == ERROR; }
    bool isBusy() const { return state >= ISSUE_GET_PRODUCT_TYPE && state <= ISSUE_RESET_TO_BOOTLOADER; }

private:
    void reset();
    void step();
    void startLogin();
    void onLoginFinished(bool ok);

    void onProductType(std::unique_ptr<bvsw::fennox::control::ProductTypeCommand>&& command);
    void onFeatureUnlocks(std::unique_ptr<bvsw::fennox::control::FeatureUnlocksCommand>&& command);
    void onHardwareVersion(std::unique_ptr<bvsw::fennox::control::HardwareVersionCommand>&& command);
    void onUserVerificationCode(std::unique_ptr<bvsw::fennox::control::UserVerificationCodeCommand>&& command);
    void onSerialNumber(std::unique_ptr<bvsw::fennox::control::SerialNumberCommand>&& command);
    void onSoftwareVersion(std::unique_ptr<bvsw::fennox::control::SoftwareVersionCommand>&& command);

    template <typename Command>
    void request(StateId wait, StateId next);
    void modelFromRecord();
    void enterWaitState(StateId wait, StateId next);
    void advanceToNextState();
    void setState(StateId newState);
    void checkReplyTimeout();

    Timing timing;
    StateId state = IDLE;
    StateId previousState = IDLE;
    StateId nextState = IDLE;
    bool featureMismatch = false;
    bool running = false;
    int retryCount = 0;
    QElapsedTimer replyTimer;
    bvsw::fennox::ControlCentre controlCentre;
    quint16 productType = 0;
    DetectorInfo results;
    QString recordFilePath;
    UserLoginAgent loginAgent;
    std::vector<std::uint8_t> password;
};

} // namespace fwup
