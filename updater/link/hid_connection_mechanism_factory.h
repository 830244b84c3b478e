#pragma once

#include "updater/core/connection_mechanism_factory.h"
#include "updater/core/detector_platform.h"

namespace fwup {

// Turns an "HID" location of the maker's vendor id into a USB HID endpoint for the location's
// device path, with the frame codec that the product id speaks.
class HidConnectionMechanismFactory : public ConnectionMechanismFactory
{
public:
    static constexpr quint16 VENDOR_ID = torvik::USB_VENDOR_ID;

    std::unique_ptr<ConnectionMechanism> create(const QString& location) override;
};

} // namespace fwup
