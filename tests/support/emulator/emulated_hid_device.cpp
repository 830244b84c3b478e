/*
 * Bridges the fake HID bus and the detector. Host writes arrive in onWrite() and go straight to
 * the detector; host reads trigger onRead(), which fetches waiting output on demand. Both call
 * sync(), as do the timer and the presence listener, and sync() alone attaches, replaces or
 * detaches the fake device.
 */
#include "tests/support/emulator/emulated_hid_device.h"

#include <QThread>

namespace fwup::test {

namespace {

constexpr int kReportSize = 64;
constexpr qint64 kReportIntervalNs = 1000000;

QByteArray nextBasePath()
{
    static int devices = 0;
    return "/dev/emulated-hidraw" + QByteArray::number(devices++);
}

} // namespace

EmulatedHidDevice::EmulatedHidDevice(std::shared_ptr<DetectorEmulator> detector, const QByteArray& basePath)
    : m_detector(std::move(detector))
    , m_basePath(basePath.isEmpty() ? nextBasePath() : basePath)
{
    m_clock.start();
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &EmulatedHidDevice::sync);
    m_timer.start();
    // The callback captures this object, so the destructor has to remove it: the detector is
    // shared and may live longer.
    m_detector->setPresenceListener([this] { sync(); });
    // Attaches a present detector right away, without waiting for an event loop to run the timer.
    sync();
}

EmulatedHidDevice::~EmulatedHidDevice()
{
    m_detector->setPresenceListener({});
    if (m_device)
        FakeHid::detach(m_device);
}

QByteArray EmulatedHidDevice::path() const
{
    return m_device ? m_device->path() : QByteArray();
}

void EmulatedHidDevice::unplug()
{
    m_detector->unplug();
    sync();
}

void EmulatedHidDevice::plug()
{
    m_detector->plugIn();
    sync();
}

void EmulatedHidDevice::sync()
{
    // isPresent() may itself bring the detector back and call in again.
    if (m_syncing)
        return;
    m_syncing = true;
    const bool present = m_detector->isPresent();
    m_syncing = false;
    // A changed attachment number means the detector left and came back between two calls. The old
    // device has to go even though the detector is present now.
    if (m_device && (!present || m_deviceAttachment != m_detector->attachment())) {
        FakeHid::detach(m_device);
        m_device.reset();
    }
    if (!m_device && present) {
        m_deviceAttachment = m_detector->attachment();
        m_device = std::make_shared<FakeHidDevice>(m_detector->settings().vendorId, m_detector->currentProductId(),
                                                   m_basePath + "." + QByteArray::number(m_deviceAttachment));
        // The hooks hold a raw pointer because a shared one would make the device own itself. They
        // compare it with the current device, so calls on a replaced device are ignored.
        FakeHidDevice* device = m_device.get();
        m_device->setReadHook([this, device] {
            if (device == m_device.get())
                onRead();
        });
        m_device->setWriteHandler([this, device](const QByteArray& report) {
            if (device == m_device.get())
                onWrite(report);
        });
        FakeHid::attach(m_device);
    }
}

void EmulatedHidDevice::onRead()
{
    sync();
    // sync() may just have dropped the device. Reports still queued are left for the host to read
    // first.
    if (!m_device || m_device->pendingInputReports() > 0)
        return;
    if (m_paced && !reportDue(m_lastInputNs))
        return;
    // -1 means no limit: without pacing, the loop runs until the detector has no more output.
    const int reports = m_paced ? 1 : -1;
    for (int i = 0; reports < 0 || i < reports; ++i) {
        QByteArray report = m_detector->takeOutput(kReportSize);
        if (report.isEmpty())
            break;
        report.append(QByteArray(kReportSize - report.size(), '\0'));
        m_device->queueInputReport(report);
        m_lastInputNs = m_clock.nsecsElapsed();
    }
}

bool EmulatedHidDevice::reportDue(qint64 lastNs) const
{
    // A negative time means nothing was sent yet, so the first report is due at once.
    return lastNs < 0 || m_clock.nsecsElapsed() - lastNs >= kReportIntervalNs;
}

void EmulatedHidDevice::onWrite(const QByteArray& report)
{
    if (m_paced) {
        // hid_write blocks until the device has taken the report.
        if (!reportDue(m_lastOutputNs))
            QThread::usleep(static_cast<unsigned long>((m_lastOutputNs + kReportIntervalNs - m_clock.nsecsElapsed()) / 1000 + 1));
        m_lastOutputNs = m_clock.nsecsElapsed();
    }
    // Drops the leading report id byte; the detector gets the payload only.
    m_detector->receiveFromHost(report.mid(1));
    sync();
}

} // namespace fwup::test
