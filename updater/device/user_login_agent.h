#pragma once

#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "updater/device/polled_state_machine.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace fwup {

// The login agent's states, in the order of their values (0 to 8).
#define FWUP_USER_LOGIN_STATES(X)                                                                  \
    X(IDLE) X(ISSUE_GET_USER_STATUS) X(AWAIT_STATUS) X(ISSUE_GET_SESSION_ID) X(AWAIT_SESSION)      \
    X(ISSUE_SET_USER_LOGIN) X(AWAIT_LOGIN_RESULT) X(COMPLETE) X(ERROR)

struct UserLoginAgentTiming
{
    // A reply has timed out when more than replyTimeoutMs - 1 ms have passed.
    int replyTimeoutMs = 250;
    int stepIntervalMs = 10;
};

// Logs a client in to a detector by its challenge procedure: login status, then a session (user
// number and nonce), then SHA-256 of the nonce followed by the password. It queues its commands on
// its owner's control centre and gets the replies through handlers registered there, so the owner
// keeps polling its connection meanwhile. It steps on its own 10 ms timer and reports once per
// start, through the finished callback, from a timer step (never from inside a reply handler).
class UserLoginAgent : public QObject
{
    Q_OBJECT
public:
    enum StateId : int { FWUP_USER_LOGIN_STATES(FWUP_STATE_ENUMERATOR) };

    using Timing = UserLoginAgentTiming;

    explicit UserLoginAgent(bvsw::fennox::ControlCentre* controlCentre, const Timing& timing = Timing());
    ~UserLoginAgent() override;

    // Both are written by the owner before start().
    void setPassword(const std::vector<std::uint8_t>& password);
    void setFinishedCallback(const std::function<void(bool)>& callback);

    void start();
    void step();

    static QString stateName(StateId state);
    StateId currentState() const { return state; }
    bool isComplete() const { return state == COMPLETE; }
    bool isError() const { return state == ERROR; }
    bool isBusy() const;

private:
    void onUserLoginStatus(std::unique_ptr<bvsw::fennox::control::UserLoginStatusCommand>&& command);
    void onUserLoginSession(std::unique_ptr<bvsw::fennox::control::UserLoginSessionCommand>&& command);
    void onUserLogin(std::unique_ptr<bvsw::fennox::control::UserLoginCommand>&& command);
    void onUserLogout(std::unique_ptr<bvsw::fennox::control::UserLogoutCommand>&& command);

    void enterWaitState(StateId wait);
    void checkReplyTimeout();
    void moveOn(StateId issue);
    void finish(bool ok);

    Timing timing;
    ReplyWait<StateId> replyWait;
    StateId state = IDLE;
    quint8 user = 0;
    bvsw::fennox::ControlCentre* controlCentre;
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> password;
    std::function<void(bool)> finishedCallback;
    QTimer stepTimer;
};

} // namespace fwup
