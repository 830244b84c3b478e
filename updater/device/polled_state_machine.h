#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstddef>

// The pieces the polled device state machines (login agent, identifier, updater) share. Each
// machine lists its states once, as X(NAME) entries of a list macro, and makes both its
// enumeration (numbered from 0 in list order) and its name table from that list:
//
//     #define MY_STATES(X) X(IDLE) X(ISSUE_GET_THING) X(WAIT_INF_THING)
//     enum StateId : int { MY_STATES(FWUP_STATE_ENUMERATOR) };
//     static const char* const names[] = { MY_STATES(FWUP_STATE_NAME) };
#define FWUP_STATE_ENUMERATOR(name) name,
#define FWUP_STATE_NAME(name) #name,

namespace fwup {

// The name of a state from a name table made as above; fallback outside the table.
template <std::size_t N>
QString stateNameFrom(const char* const (&names)[N], int state, const QString& fallback = QString())
{
    if (state < 0 || state >= int(N))
        return fallback;
    return QString::fromLatin1(names[state]);
}

// The wait for the reply to the command a machine issued last: the state that issued it (to
// send it again from), the time since it was sent, and the time-outs counted so far. How many
// time-outs a machine allows, and when it counts them, is the machine's own rule.
template <typename State>
class ReplyWait
{
public:
    // The command issued in the state issuing has been sent.
    void start(State issuing)
    {
        m_issuing = issuing;
        m_timer.restart();
    }
    // The wait has timed out once more than timeoutMs - 1 ms have passed since start.
    bool timedOut(int timeoutMs) const { return m_timer.elapsed() > timeoutMs - 1; }
    // The state to issue the command again from; the wait forgets it (state 0, IDLE).
    State takeIssuingState()
    {
        const State issuing = m_issuing;
        m_issuing = State(0);
        return issuing;
    }

    int timeouts() const { return m_timeouts; }
    int countTimeout() { return ++m_timeouts; }
    void clearTimeouts() { m_timeouts = 0; }
    // Forgets the issuing state and the time-outs, as at the start of a run.
    void reset()
    {
        m_issuing = State(0);
        m_timeouts = 0;
    }

private:
    State m_issuing = State(0);
    int m_timeouts = 0;
    QElapsedTimer m_timer;
};

} // namespace fwup
