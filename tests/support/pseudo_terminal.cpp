/*
 * Opens a Unix pseudo-terminal and plays the far end of a serial line through its controlling
 * descriptor. The constructor leaves that descriptor non-blocking, and both write() and read()
 * rely on this: they poll for readiness instead of hanging a test. A descriptor of -1 marks a
 * failed opening or a line already hung up. Without Unix, stubs report failure or return nothing.
 */
#include "tests/support/pseudo_terminal.h"

#include <QElapsedTimer>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace fwup::test {

#if defined(Q_OS_UNIX)

PseudoTerminal::PseudoTerminal()
{
    m_controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_controller < 0)
        return;
    const char* name = nullptr;
    if (grantpt(m_controller) != 0 || unlockpt(m_controller) != 0 || (name = ptsname(m_controller)) == nullptr) {
        ::close(m_controller);
        // Back to -1 after the close, so isValid() is false and the destructor does not close the
        // descriptor a second time.
        m_controller = -1;
        return;
    }
    m_terminalPath = QString::fromLocal8Bit(name);
    // Raw mode on the terminal side, and one descriptor kept open on it so that the line does
    // not hang up between the opens and closes of the code under test.
    m_terminalKeeper = ::open(name, O_RDWR | O_NOCTTY);
    termios settings{};
    if (m_terminalKeeper >= 0 && tcgetattr(m_terminalKeeper, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(m_terminalKeeper, TCSANOW, &settings);
    }
    // Without O_NONBLOCK the loop in read() would block once the waiting bytes are drained,
    // instead of ending.
    fcntl(m_controller, F_SETFL, fcntl(m_controller, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_terminalKeeper >= 0)
        ::close(m_terminalKeeper);
    hangUp();
}

bool PseudoTerminal::write(const QByteArray& bytes)
{
    if (m_controller < 0)
        return false;
    qsizetype sent = 0;
    QElapsedTimer timer;
    timer.start();
    // A terminal side that nobody reads fills up, so the two-second limit turns a stuck line into
    // a false result.
    while (sent < bytes.size() && timer.elapsed() < 2000) {
        const ssize_t n = ::write(m_controller, bytes.constData() + sent, size_t(bytes.size() - sent));
        if (n > 0) {
            sent += n;
        } else {
            pollfd descriptor{m_controller, POLLOUT, 0};
            ::poll(&descriptor, 1, 10);
        }
    }
    return sent == bytes.size();
}

QByteArray PseudoTerminal::read(int timeoutMs)
{
    QByteArray result;
    if (m_controller < 0)
        return result;
    pollfd descriptor{m_controller, POLLIN, 0};
    if (::poll(&descriptor, 1, timeoutMs) <= 0)
        return result;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_controller, chunk, sizeof chunk);
        if (n <= 0)
            break;
        result.append(chunk, int(n));
    }
    return result;
}

QByteArray PseudoTerminal::readExactly(int count, int timeoutMs)
{
    QByteArray result;
    QElapsedTimer timer;
    timer.start();
    while (result.size() < count) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            break;
        // Each call gets just the time that is left. read() takes whatever is waiting, so the
        // result can be longer than count.
        result += read(int(left));
    }
    return result;
}

void PseudoTerminal::hangUp()
{
    if (m_controller >= 0) {
        ::close(m_controller);
        m_controller = -1;
    }
}

#else

PseudoTerminal::PseudoTerminal() = default;
PseudoTerminal::~PseudoTerminal() = default;
bool PseudoTerminal::write(const QByteArray&) { return false; }
QByteArray PseudoTerminal::read(int) { return {}; }
QByteArray PseudoTerminal::readExactly(int, int) { return {}; }
void PseudoTerminal::hangUp() {}

#endif

} // namespace fwup::test
