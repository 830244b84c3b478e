#pragma once

#include "bvsw/protocol/notifier.h"
#include "updater/link/fennox_connection.h"
#include "updater/link/locations.h"

#include <memory>
#include <vector>

// A connection to a device behind another device: its frames travel as tunnel frames
// (header, inner frame command, inner payload) through the parent connection.
class TunnelDeviceFennoxConnection : public fwup::FennoxConnection,
                                     public fwup::FrameHandler,
                                     public bvsw::fennox::Notifier
{
public:
    static constexpr quint8 HEADER_OUT_FACET = 0x10;
    static constexpr quint8 HEADER_FLAG = 0x20;
    static constexpr quint8 HEADER_PORT_MASK = 0x0F;
    // Header byte and inner frame command.
    static constexpr int TUNNEL_HEADER_SIZE = 2;

    TunnelDeviceFennoxConnection(fwup::TunnelFacet facet, quint8 port, std::shared_ptr<fwup::FennoxConnection> parent);

    void process() override;
    void processWithHandler(fwup::FrameHandler* handler) override;
    void sendFrame(quint8 frameCommand, const QByteArray& payload) override;
    void setControlCentre(bvsw::fennox::ControlCentre* controlCentre) override { m_controlCentre = controlCentre; }

    // As the parent's frame handler.
    void handleFrame(quint8 frameCommand, const QByteArray& payload) override;

    void notify(quint32, quint32) override {}
    void count(quint32, quint32, quint32) override {}

private:
    quint8 header() const;
    void poll(fwup::FrameHandler* handler);

    quint8 m_flag = 0;
    fwup::TunnelFacet m_facet;
    quint8 m_port;
    std::shared_ptr<fwup::FennoxConnection> m_parent;
    bvsw::fennox::ControlCentre* m_controlCentre = nullptr;
    fwup::FrameHandler* m_nextHandler = nullptr;
    std::vector<quint8> m_packet;
    bool m_polling = false;
};
