#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtGlobal>

// Reports the command values a detector sends. The application only declares its signal and
// its command type; a build that drives the machine adds the states and the commands.
class FennoxCommunicatorStateMachine : public QObject
{
    Q_OBJECT
public:
    // The commands whose values the machine reports; four bytes wide so that it travels through
    // queued connections as one registered meta-type.
    enum SupportedCommand : qint32 {};

    explicit FennoxCommunicatorStateMachine(QObject* parent = nullptr);
    ~FennoxCommunicatorStateMachine() override;

signals:
    void commandValueReceieved(QString value, FennoxCommunicatorStateMachine::SupportedCommand command);

private:
    // Kept for the build that drives the machine: the value being assembled, the machine's state
    // and the command it waits for.
    QString m_receivedValue;
    [[maybe_unused]] qint32 m_state = 0;
    [[maybe_unused]] qint32 m_awaitedCommand = 0;
};

Q_DECLARE_METATYPE(FennoxCommunicatorStateMachine::SupportedCommand)
