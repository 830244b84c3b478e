/*
 * Makes a connection from a location string. A tunnel location first gets its parent connection
 * through the same function and is then layered on it; other locations go to the registered
 * factories in order. Failure at any level comes back as a null pointer.
 */
#include "updater/link/fennox_connection.h"

#include "bvsw/protocol/frame_portal.h"
#include "updater/core/registry.h"
#include "updater/link/brevant_device_fennox_connection.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/locations.h"
#include "updater/link/tunnel_device_fennox_connection.h"

namespace fwup {

namespace {

constexpr quint8 TUNNEL_BEGIN = 0x42;    // 'B'
constexpr quint8 TUNNEL_BEGIN_END = 0xA2;
constexpr quint8 TUNNEL_DESTINATION = 0x44;  // 'D'

QByteArray record(quint8 kind, quint8 port, quint8 value)
{
    const char bytes[] = {char(kind), char(port), char(value)};
    return QByteArray(bytes, sizeof bytes);
}

std::shared_ptr<FennoxConnection> createTunnel(const TunnelLocation& tunnel)
{
    std::shared_ptr<FennoxConnection> parent = createFennoxConnection(tunnel.parentLocation);
    if (!parent)
        return nullptr;
    // The parser keeps both ports within the four bits of the tunnel header.
    const quint8 port = quint8(tunnel.tunnelPort);
    const quint8 forwardingPort = quint8(tunnel.forwardingPort);
    auto connection = std::make_shared<TunnelDeviceFennoxConnection>(tunnel.facet, port, parent);
    // Both records are only queued on the parent, so it must be polled before they go out. Port 3
    // forwarding to port 5 gives the bytes 42 03 A2, then 44 03 05.
    parent->sendFrame(bvsw::fennox::TUNNEL_CONFIG, record(TUNNEL_BEGIN, port, TUNNEL_BEGIN_END));
    parent->sendFrame(bvsw::fennox::TUNNEL_CONFIG, record(TUNNEL_DESTINATION, port, forwardingPort));
    return connection;
}

} // namespace

std::shared_ptr<FennoxConnection> createFennoxConnection(const QString& location)
{
    TunnelLocation tunnel;
    if (parseTunnelLocation(location, tunnel))
        return createTunnel(tunnel);

    const auto factories = globalRegistry<ConnectionMechanismFactory>();
    for (const auto& factory : factories) {
        std::unique_ptr<ConnectionMechanism> mechanism = factory->create(location);
        // An incomplete mechanism is passed over and the next factory tried, because the
        // connection dereferences both parts on each poll without checking them.
        if (mechanism && mechanism->endpoint && mechanism->codec)
            return std::make_shared<BrevantDeviceFennoxConnection>(std::move(mechanism));
    }
    return nullptr;
}

} // namespace fwup
