/*
 * Buffers Qt's messages in a process-wide list guarded by a mutex, then replays them through
 * whichever handler is installed by then. Construction installs the buffering handler, and a
 * caller with a handler of its own installs it between stopKeeping() and deliver().
 */
#include "updater/app/early_messages.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

namespace fwup {

namespace {

QMutex& mutex()
{
    static QMutex m;
    return m;
}

std::vector<std::pair<QtMsgType, QString>>& kept()
{
    static std::vector<std::pair<QtMsgType, QString>> messages;
    return messages;
}

void keep(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // A fatal message ends the process as soon as this returns.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMutexLocker locker(&mutex());
    kept().emplace_back(type, text);
}

} // namespace

EarlyMessages::EarlyMessages() : m_previous(qInstallMessageHandler(keep)) {}

EarlyMessages::~EarlyMessages()
{
    deliver();
}

void EarlyMessages::stopKeeping()
{
    // Without this check, the call from deliver() would put m_previous back over a handler
    // installed since the first stop.
    if (!m_keeping)
        return;
    qInstallMessageHandler(m_previous);
    m_keeping = false;
}

void EarlyMessages::deliver()
{
    stopKeeping();
    std::vector<std::pair<QtMsgType, QString>> messages;
    {
        // Swapping under the lock lets the handler run unlocked and leaves the list empty, so the
        // destructor's later deliver() repeats nothing.
        QMutexLocker locker(&mutex());
        messages.swap(kept());
    }
    for (const auto& [type, text] : messages)
        qt_message_output(type, QMessageLogContext(), text);
}

} // namespace fwup
