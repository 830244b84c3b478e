/*
 * Builds a serial connection from a location: parse it, pick the codec by product id, open the
 * port, then hand both to the mechanism. A failure at one of these steps returns null and releases
 * what was built so far.
 */
#include "updater/link/serial_connection_mechanism_factory.h"

#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/locations.h"
#include "updater/link/serial_port_endpoint.h"

#include <QDebug>

namespace fwup {

namespace {

using bvsw::fennox::Codec;

// The product id alone selects the framing; null means the product has none here.
std::unique_ptr<Codec> serialCodec(quint16 productId)
{
    switch (productId) {
    case 0x1300:
    case 0x1301:
        return std::make_unique<bvsw::fennox::Dle16EscapedCodec>();
    case 0x10B3:
        return std::make_unique<bvsw::fennox::SevenEDemarcatedCodec>();
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<ConnectionMechanism> SerialConnectionMechanismFactory::create(const QString& location)
{
    SerialLocation serial;
    if (!parseSerialLocation(location, serial))
        return nullptr;
    // Chosen before the port is opened, so an unsupported product does not touch the hardware.
    std::unique_ptr<Codec> codec = serialCodec(serial.productId);
    if (!codec)
        return nullptr;
    auto endpoint = std::make_unique<SerialPortEndpoint>();
    endpoint->port().setPortName(serial.portName);
    if (!endpoint->port().open(QIODevice::ReadWrite)) {
        qDebug() << "Failed to open port:" << endpoint->port().errorString();
        qDebug() << "Failed to open serial port.";
        return nullptr;
    }
    auto mechanism = std::make_unique<ConnectionMechanism>();
    mechanism->endpoint = std::move(endpoint);
    mechanism->codec = std::move(codec);
    return mechanism;
}

} // namespace fwup
