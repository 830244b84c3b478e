#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace fwup::test {

// Runs the lock_holder program (see lock_holder.cpp) on a lock file: start() returns once the
// program has made the file; the program goes on until stop() or the object's end.
class LockHolderProcess
{
public:
    LockHolderProcess() = default;
    ~LockHolderProcess() { stop(); }
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    // The mode and the path, then whatever else the mode takes. False when the program failed
    // to make the file.
    bool start(const QStringList& arguments);
    // Waits for the program's next line of output, up to the time limit; false when another
    // line came or none.
    bool waitFor(const QByteArray& line, int milliseconds = 30000);
    // Ends the input the program waits on and waits for it to end; the exit code, or -1.
    int stop();

private:
    QProcess m_process;
};

} // namespace fwup::test
