#pragma once

#include "updater/core/detector_identifier.h"
#include "updater/core/detector_info.h"
#include "updater/device/polled_state_machine.h"
#include "updater/device/user_login_agent.h"

#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/commands.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace fwup {

// The identifier's states, in the order of their values (0 to 17).
#define FWUP_TORVIK_IDENTIFIER_STATES(X)                                                           \
    X(IDLE) X(ISSUE_GET_PRODUCT_TYPE) X(WAIT_INF_PRODUCT_TYPE) X(ISSUE_GET_FEATURE_UNLOCKS)        \
    X(WAIT_INF_FEATURE_UNLOCKS) X(ISSUE_GET_HARDWARE_VERSION) X(WAIT_INF_HARDWARE_VERSION)         \
    X(ISSUE_GET_SERIAL_NUMBER) X(WAIT_INF_SERIAL_NUMBER) X(ISSUE_GET_USER_VERIFICATION_CODE)       \
    X(WAIT_INF_USER_VERIFICATION_CODE) X(ISSUE_GET_SOFTWARE_VERSION) X(WAIT_INF_SOFTWARE_VERSION)  \
    X(START_USER_LOGIN) X(WAIT_USER_LOGIN) X(ISSUE_RESET_TO_BOOTLOADER) X(COMPLETE) X(ERROR)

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
    enum StateId : int { FWUP_TORVIK_IDENTIFIER_STATES(FWUP_STATE_ENUMERATOR) };

    using Timing = TorvikDetectorIdentifierTiming;

    explicit TorvikDetectorIdentifier(const QString& recordFilePath, const Timing& timing = Timing());

    bool identify(const QString& location, DetectorInfo& info) override;

    static QString stateName(StateId state);
    StateId currentState() const { return state; }
    const QString& detectorRecordFilePath() const { return recordFilePath; }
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
    StateId nextState = IDLE;
    bool featureMismatch = false;
    bool running = false;
    ReplyWait<StateId> replyWait;
    bvsw::fennox::ControlCentre controlCentre;
    quint16 productType = 0;
    DetectorInfo results;
    QString recordFilePath;
    UserLoginAgent loginAgent;
    std::vector<std::uint8_t> password;
};

} // namespace fwup
