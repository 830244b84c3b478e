/*
 * Runs the login exchange from two sides: timer steps send the requests and watch for time-outs,
 * while reply handlers only store values and change the state. Sending a request moves to its wait
 * state, and an accepted reply selects the next request, which the following step sends. A reply
 * that arrives outside its own wait state is dropped. The end states are also acted on by a step,
 * which stops the timer and calls the callback.
 */
#include "updater/device/user_login_agent.h"

#include "bvsw/bvbv3/sha256.h"
#include "bvsw/protocol/control_centre.h"

#include <QDebug>

namespace fwup {

namespace {

using namespace bvsw::fennox;

constexpr quint8 sha256HashAlgorithm = 1;
constexpr quint8 operatorLoggedInFlag = 0x02;

} // namespace

UserLoginAgent::UserLoginAgent(ControlCentre* controlCentre, const Timing& timing)
    : timing(timing), controlCentre(controlCentre)
{
    // The handlers capture this, so the control centre must not dispatch these commands after the
    // agent is destroyed.
    controlCentre->setHandler<control::UserLoginStatusCommand>(
        [this](std::unique_ptr<control::UserLoginStatusCommand>&& command) { onUserLoginStatus(std::move(command)); });
    controlCentre->setHandler<control::UserLoginSessionCommand>(
        [this](std::unique_ptr<control::UserLoginSessionCommand>&& command) { onUserLoginSession(std::move(command)); });
    controlCentre->setHandler<control::UserLoginCommand>(
        [this](std::unique_ptr<control::UserLoginCommand>&& command) { onUserLogin(std::move(command)); });
    controlCentre->setHandler<control::UserLogoutCommand>(
        [this](std::unique_ptr<control::UserLogoutCommand>&& command) { onUserLogout(std::move(command)); });
    stepTimer.setInterval(timing.stepIntervalMs);
    connect(&stepTimer, &QTimer::timeout, this, &UserLoginAgent::step);
}

UserLoginAgent::~UserLoginAgent()
{
    std::fill(password.begin(), password.end(), 0);
}

void UserLoginAgent::setPassword(const std::vector<std::uint8_t>& newPassword)
{
    // The old bytes are overwritten first, because the assignment may free the old buffer or leave
    // a tail of it beyond a shorter password.
    std::fill(password.begin(), password.end(), 0);
    password = newPassword;
}

void UserLoginAgent::setFinishedCallback(const std::function<void(bool)>& callback)
{
    finishedCallback = callback;
}

void UserLoginAgent::start()
{
    // Works from any state, since the state and the reply wait both start afresh; the first
    // request goes out on a timer step, not from this call.
    state = ISSUE_GET_USER_STATUS;
    replyWait.reset();
    stepTimer.start();
}

bool UserLoginAgent::isBusy() const
{
    switch (state) {
    case IDLE:
    case COMPLETE:
    case ERROR:
        return false;
    case ISSUE_GET_USER_STATUS:
    case AWAIT_STATUS:
    case ISSUE_GET_SESSION_ID:
    case AWAIT_SESSION:
    case ISSUE_SET_USER_LOGIN:
    case AWAIT_LOGIN_RESULT:
        return true;
    }
    qFatal("Out of bounds value for StateId enum");
    return false;
}

QString UserLoginAgent::stateName(StateId state)
{
    static const char* const names[] = {FWUP_USER_LOGIN_STATES(FWUP_STATE_NAME)};
    return stateNameFrom(names, state);
}

void UserLoginAgent::step()
{
    switch (state) {
    case IDLE:
        break;
    case ISSUE_GET_USER_STATUS: {
        qDebug() << "Issue get user status";
        auto command = std::make_unique<control::UserLoginStatusCommand>();
        command->mode = control::Mode::GET;
        controlCentre->send(std::move(command), ControlCentre::Priority::NORMAL);
        enterWaitState(AWAIT_STATUS);
        break;
    }
    case ISSUE_GET_SESSION_ID: {
        qDebug() << "Issue get session id";
        auto command = std::make_unique<control::UserLoginSessionCommand>();
        command->mode = control::Mode::GET;
        command->hashAlgorithm = sha256HashAlgorithm;
        controlCentre->send(std::move(command), ControlCentre::Priority::NORMAL);
        enterWaitState(AWAIT_SESSION);
        break;
    }
    case ISSUE_SET_USER_LOGIN: {
        qDebug() << "Issue set user login";
        // The nonce must come before the password, as the digest depends on their order. A resend
        // after a time-out hashes the same stored nonce again.
        std::vector<std::uint8_t> message(nonce);
        message.insert(message.end(), password.begin(), password.end());
        std::vector<std::uint8_t> digest(32);
        bvsw::bvbv3::sha256(message.data(), static_cast<unsigned long>(message.size()), digest.data());
        // The joined message holds a copy of the password, so it is overwritten before its buffer
        // is freed.
        std::fill(message.begin(), message.end(), 0);
        auto command = std::make_unique<control::UserLoginCommand>();
        command->mode = control::Mode::SET;
        command->user = user;
        command->hashAlgorithm = sha256HashAlgorithm;
        command->data.assign(digest.begin(), digest.end());
        controlCentre->send(std::move(command), ControlCentre::Priority::NORMAL);
        enterWaitState(AWAIT_LOGIN_RESULT);
        break;
    }
    case AWAIT_STATUS:
    case AWAIT_SESSION:
    case AWAIT_LOGIN_RESULT:
        checkReplyTimeout();
        break;
    case COMPLETE:
        finish(true);
        break;
    case ERROR:
        finish(false);
        break;
    }
}

void UserLoginAgent::checkReplyTimeout()
{
    if (!replyWait.timedOut(timing.replyTimeoutMs))
        return;
    qDebug() << "Command response timed out" << stateName(state);
    state = replyWait.takeIssuingState();
    // A count of 1 or 2 keeps the issuing state, so the next step sends the command again; a count
    // of 3 replaces it with ERROR.
    if (replyWait.countTimeout() > 2) {
        qWarning() << "Command retry exceeded, giving up";
        state = ERROR;
        replyWait.clearTimeouts();
    }
}

void UserLoginAgent::finish(bool ok)
{
    // The timer stops before the callback runs, so the result is reported once and a callback that
    // calls start() again keeps its new timer running.
    stepTimer.stop();
    if (finishedCallback)
        finishedCallback(ok);
}

void UserLoginAgent::enterWaitState(StateId wait)
{
    // This must come before the state changes: the issuing state recorded here is where a time-out
    // returns to send the command again.
    replyWait.start(state);
    state = wait;
}

void UserLoginAgent::moveOn(StateId issue)
{
    state = issue;
    // Clearing the count gives each request its own allowance of retries.
    replyWait.clearTimeouts();
}

void UserLoginAgent::onUserLoginStatus(std::unique_ptr<control::UserLoginStatusCommand>&& command)
{
    if (state != AWAIT_STATUS)
        return;
    // The state stays AWAIT_STATUS here, so the time-out decides whether to ask again.
    if (command->mode != control::Mode::INF) {
        qDebug() << "Received non-inf user login status";
        return;
    }
    if (command->hashAlgorithm != sha256HashAlgorithm) {
        qDebug() << "Device does not use SHA2 256 for hash alg";
        state = ERROR;
    } else if (command->flags & operatorLoggedInFlag) {
        // Flags 0x03 & 0x02 give 0x02, so the login ends without using the password; flags 0x01
        // give 0 and lead to the session request.
        qDebug() << "Already logged in as user OPERATOR.";
        state = COMPLETE;
    } else {
        moveOn(ISSUE_GET_SESSION_ID);
        qDebug() << "Got Status, Awaiting Session...";
    }
}

void UserLoginAgent::onUserLoginSession(std::unique_ptr<control::UserLoginSessionCommand>&& command)
{
    if (state != AWAIT_SESSION)
        return;
    if (command->mode == control::Mode::ERR) {
        qDebug() << "Received err response";
        state = ERROR;
    } else if (command->mode != control::Mode::INF) {
        qDebug() << "Received non-INF user login session";
    } else if (command->hashAlgorithm != sha256HashAlgorithm) {
        qDebug() << "Device now indicating that it doesn't use SHA2 256 for login, after it said it did.";
        state = ERROR;
    } else {
        // Both are kept because a later step builds the digest, and the login reply is checked
        // against this user.
        user = command->user;
        nonce.assign(command->nonce.begin(), command->nonce.end());
        moveOn(ISSUE_SET_USER_LOGIN);
        qDebug() << "Got Session, Awaiting Result...";
    }
}

void UserLoginAgent::onUserLogin(std::unique_ptr<control::UserLoginCommand>&& command)
{
    if (state != AWAIT_LOGIN_RESULT)
        return;
    // An INF reply for another user number changes nothing; the wait goes on until a matching
    // reply or the time-out.
    if (command->mode == control::Mode::ERR) {
        qDebug() << "Received err login response";
        state = ERROR;
    } else if (command->mode == control::Mode::INF && command->user == user) {
        qDebug() << "Got Login for user:" << command->hashAlgorithm;
        state = COMPLETE;
    }
}

void UserLoginAgent::onUserLogout(std::unique_ptr<control::UserLogoutCommand>&&)
{
    qDebug() << "Logout occurred!?";
}

} // namespace fwup
