/*
 * Moves bytes between the protocol buffers and a USB HID device in fixed-size reports through
 * hidapi. read() and write() each handle at most one report per call and first go through
 * ensureOpen(), which also does the delayed reopening. A transfer error closes the device, and
 * later calls count towards the next attempt to open it. A null m_device is the sign for closed
 * throughout.
 */
#include "bvsw/protocol/usb_hid_endpoint.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>

namespace bvsw::fennox {

UsbHidEndpoint::UsbHidEndpoint(quint16 vendorId, quint16 productId, const std::string& path)
    : m_vendorId(vendorId), m_productId(productId), m_path(path)
{
    open();
}

UsbHidEndpoint::~UsbHidEndpoint()
{
    close();
}

void UsbHidEndpoint::open()
{
    if (m_path.empty()) {
        // Without a path or serial number, hidapi opens the first device that matches the ids.
        m_device = hid_open(m_vendorId, m_productId, nullptr);
    } else {
        // Only a device that hidapi lists with our ids, so that a location naming some other
        // device's path cannot make us talk to it.
        bool listed = false;
        hid_device_info* devices = hid_enumerate(m_vendorId, m_productId);
        for (hid_device_info* device = devices; device != nullptr; device = device->next) {
            if (device->path != nullptr && m_path == device->path) {
                listed = true;
                break;
            }
        }
        // The list owns the path strings, so it is freed only after the comparison; m_path is our
        // own copy.
        hid_free_enumeration(devices);
        if (listed)
            m_device = hid_open_path(m_path.c_str());
    }
    // Without this hid_read() would wait for a report and stall the polling caller.
    if (m_device != nullptr)
        hid_set_nonblocking(m_device, 1);
}

void UsbHidEndpoint::close()
{
    if (m_device != nullptr) {
        hid_close(m_device);
        m_device = nullptr;
    }
}

bool UsbHidEndpoint::ensureOpen()
{
    if (m_device != nullptr)
        return true;
    if (m_reopenLimit == 0)
        return false;
    // With a limit of 3, three calls return false and the fourth tries to open. Reads and writes
    // share the counter, so polling both uses it up twice as fast.
    if (m_closedPollCount + 1 <= m_reopenLimit) {
        ++m_closedPollCount;
        return false;
    }
    m_closedPollCount = 0;
    open();
    return m_device != nullptr;
}

void UsbHidEndpoint::read(Notifier& notifier, Buffer& rx)
{
    if (!ensureOpen())
        return;
    // A report is fetched only when a whole one fits, as hid_read() would cut it short to fit a
    // smaller size.
    if (rx.space() < REPORT_SIZE)
        return;
    quint8* target = rx.prepare(notifier, REPORT_SIZE);
    if (target == nullptr)
        return;
    const int result = hid_read(m_device, target, REPORT_SIZE);
    if (result < 0) {
        notifier.notify(events::ENDPOINT, events::ENDPOINT_IO_FAILED);
        close();
    } else if (result > 0) {
        rx.commit(notifier, std::min<quint32>(quint32(result), REPORT_SIZE));
    }
}

void UsbHidEndpoint::write(Notifier& notifier, Buffer& tx)
{
    if (!ensureOpen()) {
        if (m_clearTxWhileClosed)
            tx.clear();
        return;
    }
    const quint32 length = tx.size();
    if (length == 0)
        return;
    const quint32 n = std::min(length, REPORT_SIZE);
    // The whole report is sent each time, so the zeros pad a short one and clear what the previous
    // one left.
    m_report.fill(0);
    m_report[0] = REPORT_ID;
    std::memcpy(m_report.data() + 1, tx.data(), n);
    const int result = hid_write(m_device, m_report.data(), m_report.size());
    if (result < 0) {
        notifier.notify(events::ENDPOINT, events::ENDPOINT_IO_FAILED);
        if (m_clearTxWhileClosed)
            tx.clear();
        close();
    } else if (result > 0) {
        // Consumes n and not result, because result also counts the report id and the padding.
        // Anything beyond one report stays in tx for the next call.
        tx.consume(notifier, n);
    }
}

} // namespace bvsw::fennox
