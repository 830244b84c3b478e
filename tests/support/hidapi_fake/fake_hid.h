#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// A link-time fake of the hidapi functions that the HID endpoint and the HID locator call
// (hid_init, hid_exit, hid_enumerate, hid_free_enumeration, hid_open, hid_open_path,
// hid_set_nonblocking, hid_read, hid_write, hid_close, hid_error).
//
// Link the target fwup_hidapi_fake into a test executable (directly or through a support
// library that links it PUBLIC): its definitions then take the place of the real library's,
// so no real device is ever touched. The fake is single-threaded, like the code it serves.
//
// A test attaches FakeHidDevice objects to FakeHid; hid_enumerate lists the attached devices
// in the order they were attached, and hid_open / hid_open_path open one of them. What the
// code under test writes is recorded on the device and handed to its write handler; what it
// reads comes from the device's queue of input reports. A device can refuse to open and can
// fail reads and writes; detaching a device makes every open handle to it fail (as unplugging
// a real device does) until the handle is closed.
//
// Typical use:
//     auto device = std::make_shared<FakeHidDevice>(0x1c6e, 0x10f0, "/dev/hidraw7");
//     FakeHid::attach(device);
//     device->setWriteHandler([&](const QByteArray& report) { ...; device->queueInputReport(reply); });
//     ... poll the endpoint ...
//     FakeHid::reset();   // between test functions

namespace fwup::test {

class FakeHidDevice
{
public:
    FakeHidDevice(quint16 vendorId, quint16 productId, const QByteArray& path);

    quint16 vendorId() const { return m_vendorId; }
    quint16 productId() const { return m_productId; }
    const QByteArray& path() const { return m_path; }

    // Input reports, oldest first; each hid_read hands out one (cut to the length asked
    // for) and returns 0 when none is queued.
    void queueInputReport(const QByteArray& report);
    int pendingInputReports() const { return m_inputReports.size(); }

    // Called at the start of every hid_read on an open handle, before the queue is looked at,
    // so that a simulated device can produce its output lazily.
    void setReadHook(const std::function<void()>& hook) { m_readHook = hook; }
    // Called for every hid_write that succeeds, with all bytes written (report id first).
    void setWriteHandler(const std::function<void(const QByteArray&)>& handler) { m_writeHandler = handler; }

    // Every report written successfully, oldest first (report id first).
    const QList<QByteArray>& writtenReports() const { return m_writtenReports; }
    void clearWrittenReports() { m_writtenReports.clear(); }

    // Failure injection: the next `count` reads or writes on an open handle return -1.
    void failReads(int count = 1) { m_failingReads = count; }
    void failWrites(int count = 1) { m_failingWrites = count; }
    // Forces the result of every following hid_write (for example 0); an empty value gives
    // the normal behaviour (the full length). A forced result of 0 or less records nothing.
    void setWriteResult(std::optional<int> result) { m_forcedWriteResult = result; }
    // The rules of hidapi's Windows backend (windows/hid.c) over the HID class driver, with the
    // device's report lengths as the driver reports them (the report id byte included: 65 for
    // 64-byte reports). A write shorter than the output length is padded with zeros to it and
    // returns that length; a longer one fails, as WriteFile does. A read hands out one whole input
    // report: the queued report padded with zeros to the input length less the report id byte,
    // then cut to the length asked for. Without this call the fake follows hidraw: every write is
    // taken as it is and every report handed out as queued.
    void setWindowsReportLengths(int inputLength, int outputLength)
    {
        m_windowsInputLength = inputLength;
        m_windowsOutputLength = outputLength;
    }
    // While false, hid_open and hid_open_path refuse this device (it stays listed).
    void setOpenable(bool openable) { m_openable = openable; }

    // Handles open on this device now, and open calls that succeeded on it in all.
    int openHandles() const { return m_openHandles; }
    int timesOpened() const { return m_timesOpened; }
    // Whether the most recently opened handle was switched to non-blocking mode.
    bool nonBlocking() const { return m_nonBlocking; }

private:
    friend struct FakeHidAccess;

    quint16 m_vendorId;
    quint16 m_productId;
    QByteArray m_path;
    QList<QByteArray> m_inputReports;
    QList<QByteArray> m_writtenReports;
    std::function<void()> m_readHook;
    std::function<void(const QByteArray&)> m_writeHandler;
    int m_failingReads = 0;
    int m_failingWrites = 0;
    std::optional<int> m_forcedWriteResult;
    int m_windowsInputLength = 0;
    int m_windowsOutputLength = 0;
    bool m_openable = true;
    int m_openHandles = 0;
    int m_timesOpened = 0;
    bool m_nonBlocking = false;
};

// The set of attached devices and the counters of hidapi calls, process-wide.
class FakeHid
{
public:
    static void attach(const std::shared_ptr<FakeHidDevice>& device);
    // Removes the device from the list; open handles to it fail from now on.
    static void detach(const std::shared_ptr<FakeHidDevice>& device);
    // Detaches every device and sets every counter to 0. Handles still open stay valid
    // (and fail) until they are closed.
    static void reset();

    static QList<std::shared_ptr<FakeHidDevice>> devices();

    struct Calls
    {
        int init = 0;
        int exit = 0;
        int enumerate = 0;
        int freeEnumeration = 0;
        int open = 0;
        int openPath = 0;
        int setNonBlocking = 0;
        int read = 0;
        int write = 0;
        int close = 0;
        int error = 0;
    };
    static const Calls& calls();
    // Handles returned by hid_open or hid_open_path and not closed yet.
    static int openHandles();
    // Enumerations returned by hid_enumerate and not freed yet.
    static int liveEnumerations();
};

} // namespace fwup::test
