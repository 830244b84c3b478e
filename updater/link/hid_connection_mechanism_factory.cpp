#include "updater/link/hid_connection_mechanism_factory.h"

#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "bvsw/protocol/usb_hid_endpoint.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/locations.h"

#include <QDebug>

namespace fwup {

namespace {

using bvsw::fennox::Codec;

std::unique_ptr<Codec> hidCodec(quint16 productId)
{
    switch (productId) {
    case 0x10D1:
    case 0x10D2:
    case 0x10D8:
        return std::make_unique<bvsw::fennox::Dle16EscapedCodec>();
    case 0x10A0:
    case 0x10A1:
    case torvik::USB_PRODUCT_ID_1:
    case torvik::USB_PRODUCT_ID_2:
        return std::make_unique<bvsw::fennox::SevenEDemarcatedCodec>();
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<ConnectionMechanism> HidConnectionMechanismFactory::create(const QString& location)
{
    HidLocation hid;
    if (!parseHidLocation(location, hid))
        return nullptr;
    if (hid.vendorId != VENDOR_ID) {
        qDebug() << "Unexpected VID:" << hid.vendorId;
        return nullptr;
    }
    std::unique_ptr<Codec> codec = hidCodec(hid.productId);
    if (!codec)
        return nullptr;
    auto mechanism = std::make_unique<ConnectionMechanism>();
    // The endpoint opens the device of this location's path, so that two detectors with the
    // same ids are never taken for one another. A device that is absent now is opened later.
    mechanism->endpoint = std::make_unique<bvsw::fennox::UsbHidEndpoint>(hid.vendorId, hid.productId, hid.path.toUtf8().toStdString());
    mechanism->codec = std::move(codec);
    return mechanism;
}

} // namespace fwup
