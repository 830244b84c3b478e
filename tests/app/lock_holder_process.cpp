/*
 * Drives a child program over its standard streams: start() waits for its "ready" line, waitFor()
 * compares one line at a time, and stop() closes its input so that it can end by itself.
 */
#include "tests/app/lock_holder_process.h"

namespace fwup::test {

bool LockHolderProcess::start(const QStringList& arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(LOCK_HOLDER_PATH), arguments);
    return m_process.waitForStarted(30000) && waitFor("ready");
}

bool LockHolderProcess::waitFor(const QByteArray& line, int milliseconds)
{
    // The limit covers each wait for more bytes, so a line arriving in pieces may take longer.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(milliseconds))
            return false;
    }
    return m_process.readLine().trimmed() == line;
}

int LockHolderProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(30000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace fwup::test
