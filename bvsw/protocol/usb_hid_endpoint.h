#pragma once

#include "bvsw/protocol/endpoint.h"

#include <QtGlobal>

#include <array>
#include <string>

struct hid_device_;

namespace bvsw::fennox {

// Endpoint over one USB HID device, exchanging 64-byte reports with report id 0 through
// hidapi in non-blocking mode. While the device is closed (absent, unplugged, failed) every
// write empties the transmit buffer, and every 51st read or write call tries to open it again.
class UsbHidEndpoint : public Endpoint
{
public:
    static constexpr quint32 REPORT_SIZE = 64;
    static constexpr quint8 REPORT_ID = 0;
    static constexpr quint32 REOPEN_LIMIT = 50;

    // With a path, the endpoint opens exactly that device, and only while hidapi lists it
    // under the vendor and product id; without one, the first device with those ids.
    UsbHidEndpoint(quint16 vendorId, quint16 productId, const std::string& path = std::string());
    ~UsbHidEndpoint() override;
    UsbHidEndpoint(const UsbHidEndpoint&) = delete;
    UsbHidEndpoint& operator=(const UsbHidEndpoint&) = delete;

    void write(Notifier& notifier, Buffer& tx) override;
    void read(Notifier& notifier, Buffer& rx) override;

    bool isOpen() const { return m_device != nullptr; }

private:
    // The re-open rule: true when the device is open for this call.
    bool ensureOpen();
    void open();
    void close();

    hid_device_* m_device = nullptr;
    bool m_clearTxWhileClosed = true;
    std::array<quint8, REPORT_SIZE + 1> m_report{};
    quint32 m_reopenLimit = REOPEN_LIMIT;
    quint32 m_closedPollCount = 0;
    quint16 m_vendorId;
    quint16 m_productId;
    std::string m_path;
};

} // namespace bvsw::fennox
