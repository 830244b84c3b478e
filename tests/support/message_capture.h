#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

namespace fwup::test {

// Collects every message sent through Qt's message logging while it lives (debug included)
// and puts the previous handler back afterwards. Not nestable.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    const std::vector<Message>& messages() const;
    // The texts of the messages of one level, in order.
    QStringList texts(QtMsgType type) const;
    bool contains(QtMsgType type, const QString& text) const;
    void clear();

private:
    QtMessageHandler m_previous;
};

} // namespace fwup::test
