#pragma once

#include <QtGlobal>

namespace fwup {

// Keeps the messages of the start-up steps that run before the log is open, so that the log gets
// them too: without a console, a Windows program shows them nowhere else. While it lives (or
// until stopKeeping) every message is kept; deliver() hands them to the handler installed then.
// One at a time.
class EarlyMessages
{
public:
    EarlyMessages();
    // Delivers what is still kept.
    ~EarlyMessages();
    EarlyMessages(const EarlyMessages&) = delete;
    EarlyMessages& operator=(const EarlyMessages&) = delete;

    // Gives the output back to the handler that had it before.
    void stopKeeping();
    // Stops keeping, then hands the kept messages, in order, to the handler installed now.
    void deliver();

private:
    QtMessageHandler m_previous;
    bool m_keeping = true;
};

} // namespace fwup
