#pragma once

#include <QByteArray>
#include <QString>

namespace fwup::test {

// A pseudo-terminal pair in raw mode. The code under test opens the terminal side by its
// path (QSerialPort accepts it as a port name); the test plays the far end of the line
// through the controlling side. Unix only; isValid() is false elsewhere.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return m_controller >= 0; }
    // Path of the terminal side, for example "/dev/pts/4".
    QString terminalPath() const { return m_terminalPath; }

    // Sends bytes to whoever has the terminal side open; false when they could not all be sent.
    bool write(const QByteArray& bytes);
    // Waits up to timeoutMs for the first bytes, then returns everything readable at once
    // (empty when nothing came in time).
    QByteArray read(int timeoutMs);
    // Reads until `count` bytes have arrived or timeoutMs has passed.
    QByteArray readExactly(int count, int timeoutMs);
    // Closes the controlling side: the line hangs up for the terminal side.
    void hangUp();

private:
    int m_controller = -1;
    int m_terminalKeeper = -1;
    QString m_terminalPath;
};

} // namespace fwup::test
