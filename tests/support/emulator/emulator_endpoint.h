#pragma once

#include "bvsw/protocol/endpoint.h"
#include "tests/support/emulator/detector_emulator.h"

#include <memory>

namespace fwup::test {

// The in-process way to a DetectorEmulator: a bvsw::fennox::Endpoint that hands everything the
// host writes to the detector at once and reads whatever the detector has answered.
//
// It behaves like a USB handle: it belongs to the attachment of the detector it was made in (and
// to the product id it was made for). Once the detector has left the bus (a reset, an unplug)
// the endpoint is closed: reads give nothing, writes empty the transmit buffer, and the notifier
// hears (1, 5) once. Like the HID endpoint it tries to open again on every 51st call while
// closed, and succeeds when the detector is back with the same product id.
class EmulatorEndpoint : public bvsw::fennox::Endpoint
{
public:
    // productId 0 takes the detector's current product id.
    explicit EmulatorEndpoint(std::shared_ptr<DetectorEmulator> detector, quint16 productId = 0);

    void write(bvsw::fennox::Notifier& notifier, bvsw::fennox::Buffer& tx) override;
    void read(bvsw::fennox::Notifier& notifier, bvsw::fennox::Buffer& rx) override;

    bool isOpen();

private:
    static constexpr int kReopenEvery = 51;

    bool open();
    // Whether the endpoint is (still or again) open; counts the calls made while closed.
    bool usable(bvsw::fennox::Notifier& notifier);

    std::weak_ptr<DetectorEmulator> m_detector;
    quint16 m_productId;
    int m_attachment = 0;
    bool m_open = false;
    int m_closedCalls = 0;
};

} // namespace fwup::test
