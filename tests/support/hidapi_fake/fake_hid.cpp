/*
 * Stands in for the hidapi C library, so that code linked against it talks to FakeHidDevice
 * objects in memory. Tests attach devices through FakeHid, the hid_ functions look them up in one
 * shared State and count their calls there, and FakeHidAccess moves reports in and out of a
 * device. Nothing here locks, so calls must not overlap across threads.
 */
#include "tests/support/hidapi_fake/fake_hid.h"

#include <hidapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fwup::test {

namespace {

struct State
{
    QList<std::shared_ptr<FakeHidDevice>> devices;
    FakeHid::Calls calls;
    int openHandles = 0;
    // Lists returned by hid_enumerate() and not yet freed; an empty result isn't counted.
    int liveEnumerations = 0;
};

State& state()
{
    static State instance;
    return instance;
}

// Compares pointers, so two devices with equal ids and paths stay distinct.
bool isAttached(const std::shared_ptr<FakeHidDevice>& device)
{
    return state().devices.contains(device);
}

} // namespace

struct FakeHidAccess
{
    static bool opens(const FakeHidDevice& device) { return device.m_openable; }

    static void opened(FakeHidDevice& device)
    {
        ++device.m_openHandles;
        ++device.m_timesOpened;
        // As in hidapi, a newly opened device is blocking until hid_set_nonblocking() says
        // otherwise.
        device.m_nonBlocking = false;
    }

    static void closed(FakeHidDevice& device) { --device.m_openHandles; }
    static void setNonBlocking(FakeHidDevice& device, bool on) { device.m_nonBlocking = on; }

    static int read(FakeHidDevice& device, unsigned char* data, size_t length)
    {
        // The hook runs before the queue is looked at, so a report it queues is returned by this
        // same read.
        if (device.m_readHook)
            device.m_readHook();
        // Each scripted failure uses up one count and leaves the queue alone: with 2 set, two
        // reads return -1 and the third gets the first report.
        if (device.m_failingReads > 0) {
            --device.m_failingReads;
            return -1;
        }
        // This returns at once even in blocking mode, so an empty queue can't hang a test.
        if (device.m_inputReports.isEmpty())
            return 0;
        QByteArray report = device.m_inputReports.takeFirst();
        // Windows delivers input reports at a fixed length that includes the report number byte,
        // which hidapi strips when it is zero. With 65 set, a 10-byte report arrives as 64 bytes,
        // zero-filled, and a longer one is cut to 64.
        if (device.m_windowsInputLength > 0)
            report = report.leftJustified(device.m_windowsInputLength - 1, '\0', true);
        const size_t n = std::min(length, size_t(report.size()));
        std::memcpy(data, report.constData(), n);
        return int(n);
    }

    static int write(FakeHidDevice& device, const unsigned char* data, size_t length)
    {
        if (device.m_failingWrites > 0) {
            --device.m_failingWrites;
            return -1;
        }
        QByteArray report(reinterpret_cast<const char*>(data), int(length));
        // With 65 set, a 66-byte write fails, while a 10-byte write is padded, recorded and
        // reported as 65, more than the caller passed.
        if (device.m_windowsOutputLength > 0) {
            if (report.size() > device.m_windowsOutputLength)
                return -1;
            report = report.leftJustified(device.m_windowsOutputLength, '\0');
        }
        // A forced result changes what the caller is told, not what is stored: 3 for a 65-byte
        // report returns 3 but records all 65. Zero or a negative value records nothing and skips
        // the handler.
        const int result = device.m_forcedWriteResult.value_or(report.size());
        if (result <= 0)
            return result;
        device.m_writtenReports.append(report);
        // The report is already recorded when the handler runs, and an answer the handler queues
        // is ready for the next read.
        if (device.m_writeHandler)
            device.m_writeHandler(report);
        return result;
    }
};

FakeHidDevice::FakeHidDevice(quint16 vendorId, quint16 productId, const QByteArray& path)
    : m_vendorId(vendorId), m_productId(productId), m_path(path)
{
}

void FakeHidDevice::queueInputReport(const QByteArray& report)
{
    m_inputReports.append(report);
}

void FakeHid::attach(const std::shared_ptr<FakeHidDevice>& device)
{
    if (device && !isAttached(device))
        state().devices.append(device);
}

void FakeHid::detach(const std::shared_ptr<FakeHidDevice>& device)
{
    // Open handles keep the device object alive, but their reads and writes fail from now on,
    // unless the same object is attached again.
    state().devices.removeAll(device);
}

void FakeHid::reset()
{
    state().devices.clear();
    state().calls = Calls();
    state().openHandles = 0;
    state().liveEnumerations = 0;
}

QList<std::shared_ptr<FakeHidDevice>> FakeHid::devices()
{
    return state().devices;
}

// The reference follows later calls and reset(), so copy the value to compare two moments.
const FakeHid::Calls& FakeHid::calls()
{
    return state().calls;
}

int FakeHid::openHandles()
{
    return state().openHandles;
}

int FakeHid::liveEnumerations()
{
    return state().liveEnumerations;
}

} // namespace fwup::test

using fwup::test::FakeHidAccess;
using fwup::test::FakeHidDevice;

// The handle: keeps its device alive; fails once the device is no longer attached.
struct hid_device_
{
    std::shared_ptr<FakeHidDevice> device;
};

namespace {

// A device that refuses to open leaves all counters unchanged. The handle returned is freed by
// hid_close().
hid_device* openDevice(const std::shared_ptr<FakeHidDevice>& device)
{
    if (!FakeHidAccess::opens(*device))
        return nullptr;
    FakeHidAccess::opened(*device);
    ++fwup::test::state().openHandles;
    return new hid_device_{device};
}

bool usable(hid_device* handle)
{
    return handle != nullptr && fwup::test::isAttached(handle->device);
}

// Allocated with calloc because hid_free_enumeration() releases it with free; the zero fill
// supplies the terminator. For "Fake", 5 characters are allotted and 4 copied.
wchar_t* copyWide(const wchar_t* text)
{
    const size_t length = std::wcslen(text);
    auto* copy = static_cast<wchar_t*>(std::calloc(length + 1, sizeof(wchar_t)));
    std::wmemcpy(copy, text, length);
    return copy;
}

} // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void)
{
    ++fwup::test::state().calls.init;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void)
{
    ++fwup::test::state().calls.exit;
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    auto& state = fwup::test::state();
    ++state.calls.enumerate;
    hid_device_info* first = nullptr;
    // next points at the link to fill, so the first entry needs no special case and the list keeps
    // the order of attachment.
    hid_device_info** next = &first;
    for (const auto& device : state.devices) {
        // An id of 0 matches any device, as in hidapi.
        if ((vendor_id != 0 && vendor_id != device->vendorId()) || (product_id != 0 && product_id != device->productId()))
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(device->path().constData());
        info->vendor_id = device->vendorId();
        info->product_id = device->productId();
        info->serial_number = copyWide(L"");
        info->manufacturer_string = copyWide(L"Fake");
        info->product_string = copyWide(L"Fake HID device");
        info->interface_number = 0;
        *next = info;
        next = &info->next;
    }
    if (first != nullptr)
        ++state.liveEnumerations;
    return first;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs)
{
    auto& state = fwup::test::state();
    ++state.calls.freeEnumeration;
    if (devs != nullptr)
        --state.liveEnumerations;
    while (devs != nullptr) {
        // The link must be read before its node is freed.
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    auto& state = fwup::test::state();
    ++state.calls.open;
    if (serial_number != nullptr && *serial_number != L'\0')
        return nullptr;  // the fake's devices have no serial number
    // The first match decides: if it refuses to open, later devices with the same ids aren't
    // tried.
    for (const auto& device : state.devices) {
        if (device->vendorId() == vendor_id && device->productId() == product_id)
            return openDevice(device);
    }
    return nullptr;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path)
{
    auto& state = fwup::test::state();
    ++state.calls.openPath;
    if (path == nullptr)
        return nullptr;
    for (const auto& device : state.devices) {
        if (device->path() == path)
            return openDevice(device);
    }
    return nullptr;
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock)
{
    ++fwup::test::state().calls.setNonBlocking;
    if (!usable(dev))
        return -1;
    FakeHidAccess::setNonBlocking(*dev->device, nonblock != 0);
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    // Counted before the handle is checked, so reads on a null or detached handle show up in
    // calls() too.
    ++fwup::test::state().calls.read;
    if (!usable(dev))
        return -1;
    return FakeHidAccess::read(*dev->device, data, length);
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    ++fwup::test::state().calls.write;
    if (!usable(dev))
        return -1;
    return FakeHidAccess::write(*dev->device, data, length);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev)
{
    auto& state = fwup::test::state();
    ++state.calls.close;
    if (dev == nullptr)
        return;
    // There is no usable() check here, because a handle whose device was detached must still be
    // released.
    FakeHidAccess::closed(*dev->device);
    // FakeHid::reset() may have zeroed the count while this handle was open, and closing it late
    // must not take the count below zero.
    if (state.openHandles > 0)
        --state.openHandles;
    delete dev;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device*)
{
    ++fwup::test::state().calls.error;
    return L"fake hidapi error";
}

} // extern "C"
