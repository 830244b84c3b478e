/*
 * Wraps outgoing frames in a tunnel header and passes them to the parent, and unwraps those that
 * come back. A poll lends this object to the parent as frame handler; incoming frames then reach
 * handleFrame, which filters them, feeds the control centre and forwards to the caller's handler.
 * After that the poll sends the control packets that are waiting.
 */
#include "updater/link/tunnel_device_fennox_connection.h"

#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/frame_portal.h"

using namespace bvsw::fennox;

TunnelDeviceFennoxConnection::TunnelDeviceFennoxConnection(fwup::TunnelFacet facet, quint8 port,
                                                           std::shared_ptr<fwup::FennoxConnection> parent)
    : m_facet(facet), m_port(port), m_parent(std::move(parent))
{
}

// Port 3 gives 0x03 for IN and 0x13 for OUT; the mask keeps the port out of the facet and flag
// bits.
quint8 TunnelDeviceFennoxConnection::header() const
{
    quint8 value = m_port & HEADER_PORT_MASK;
    if (m_facet == fwup::TunnelFacet::OUT)
        value += HEADER_OUT_FACET;
    if (m_flag != 0)
        value |= HEADER_FLAG;
    return value;
}

void TunnelDeviceFennoxConnection::sendFrame(quint8 frameCommand, const QByteArray& payload)
{
    QByteArray tunnelled;
    tunnelled.reserve(TUNNEL_HEADER_SIZE + payload.size());
    tunnelled.append(char(header()));
    tunnelled.append(char(frameCommand));
    tunnelled.append(payload);
    m_parent->sendFrame(TUNNEL, tunnelled);
}

void TunnelDeviceFennoxConnection::process()
{
    poll(nullptr);
}

void TunnelDeviceFennoxConnection::processWithHandler(fwup::FrameHandler* handler)
{
    poll(handler);
}

void TunnelDeviceFennoxConnection::poll(fwup::FrameHandler* handler)
{
    // A handler that polls again from inside a frame returns here, so m_nextHandler and m_packet
    // are not overwritten midway.
    if (m_polling)
        return;
    // A reply handler may release the last reference to this tunnel; it must outlive the poll.
    const std::shared_ptr<FennoxConnection> keepAlive = weak_from_this().lock();
    m_nextHandler = handler;
    m_polling = true;
    m_parent->processWithHandler(this);
    while (m_controlCentre != nullptr && m_controlCentre->takeNextPacket(m_packet))
        sendFrame(CONTROL, QByteArray(reinterpret_cast<const char*>(m_packet.data()), int(m_packet.size())));
    m_polling = false;
    m_nextHandler = nullptr;
}

void TunnelDeviceFennoxConnection::handleFrame(quint8 frameCommand, const QByteArray& payload)
{
    // A frame too short for the tunnel header carries nothing for us.
    if (frameCommand != TUNNEL || payload.size() < TUNNEL_HEADER_SIZE)
        return;
    const quint8 received = quint8(payload.at(0));
    // Takes frames for this port with the OUT bit clear; m_port must be 0..15, or the masked value
    // never equals it.
    if ((received & HEADER_OUT_FACET) != 0 || (received & HEADER_PORT_MASK) != m_port)
        return;
    const quint8 innerCommand = quint8(payload.at(1));
    const QByteArray inner = payload.mid(TUNNEL_HEADER_SIZE);
    // Control frames go to the control centre and also on to the handler.
    if (m_controlCentre != nullptr && innerCommand == CONTROL) {
        if (inner.size() >= int(ControlPacket::HEADER_SIZE))
            m_controlCentre->dispatch(reinterpret_cast<const quint8*>(inner.constData()), quint32(inner.size()));
        else
            m_controlCentre->reportMalformed();
    }
    if (m_nextHandler != nullptr)
        m_nextHandler->handleFrame(innerCommand, inner);
}
