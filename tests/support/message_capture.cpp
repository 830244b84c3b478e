/*
 * Records Qt log messages in one process-wide list, which the constructor empties before its
 * handler starts to fill it; the destructor restores the earlier handler.
 */
#include "tests/support/message_capture.h"

namespace fwup::test {

namespace {

// Qt's handler is a plain function without an object, so the list is static.
std::vector<MessageCapture::Message>& captured()
{
    static std::vector<MessageCapture::Message> messages;
    return messages;
}

void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    captured().push_back({type, text});
}

} // namespace

MessageCapture::MessageCapture()
{
    captured().clear();
    m_previous = qInstallMessageHandler(captureMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    captured().clear();
}

// The reference shows the live list, which later messages and clear() change.
const std::vector<MessageCapture::Message>& MessageCapture::messages() const
{
    return captured();
}

QStringList MessageCapture::texts(QtMsgType type) const
{
    QStringList result;
    for (const Message& message : captured()) {
        if (message.type == type)
            result << message.text;
    }
    return result;
}

bool MessageCapture::contains(QtMsgType type, const QString& text) const
{
    // Matches whole texts, not parts.
    return texts(type).contains(text);
}

void MessageCapture::clear()
{
    captured().clear();
}

} // namespace fwup::test
