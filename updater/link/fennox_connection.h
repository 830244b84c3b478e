#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace bvsw::fennox {
class ControlCentre;
}

namespace fwup {

// Sees every frame a connection receives during one processWithHandler call.
class FrameHandler
{
public:
    virtual ~FrameHandler() = default;
    virtual void handleFrame(quint8 frameCommand, const QByteArray& payload) = 0;
};

// A device connection, shared by its client and by tunnels through it. Each poll moves bytes
// both ways, hands received control packets to the control centre and turns its queued
// commands into frames. Releasing the last reference closes the device.
class FennoxConnection : public std::enable_shared_from_this<FennoxConnection>
{
public:
    virtual ~FennoxConnection() = default;
    virtual void process() = 0;
    virtual void processWithHandler(FrameHandler* handler) = 0;
    // Queues one raw frame; queued control packets go first.
    virtual void sendFrame(quint8 frameCommand, const QByteArray& payload) = 0;
    // Not owned; must stay valid while the connection is polled. May be replaced at any time.
    virtual void setControlCentre(bvsw::fennox::ControlCentre* controlCentre) = 0;
};

// A new connection for the location (a tunnel, or the first registered connection-mechanism
// factory's mechanism); empty when none can be made.
std::shared_ptr<FennoxConnection> createFennoxConnection(const QString& location);

} // namespace fwup
