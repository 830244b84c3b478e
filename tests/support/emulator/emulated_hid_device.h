#pragma once

#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/hidapi_fake/fake_hid.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace fwup::test {

// Puts a DetectorEmulator on the fake USB bus of the hidapi fake (link fwup_detector_emulator_hid).
//
// While the detector is present it is listed by hid_enumerate under its vendor id, the product id
// of its current mode and the path "<basePath>.<attachment>"; hid_write hands the 64 payload bytes
// of each 65-byte output report to the detector, hid_read returns its answer as 64-byte input
// reports (zero padded). When the detector leaves the bus after a reset, or on unplug(), its fake
// device is detached, so open handles fail; when it comes back (or on plug()) a new fake device is
// attached with a new path, as a re-enumerated USB device would be.
//
// The fake follows the detector at once when it leaves or comes back while something talks to it
// (the device's presence listener), and otherwise within a millisecond by a 1 ms timer, as long
// as the event loop runs (a detector coming back after its re-enumeration delay); sync() does the
// same by hand.
class EmulatedHidDevice : public QObject
{
    Q_OBJECT

public:
    explicit EmulatedHidDevice(std::shared_ptr<DetectorEmulator> detector, const QByteArray& basePath = {});
    ~EmulatedHidDevice() override;

    DetectorEmulator& detector() { return *m_detector; }
    // The fake device that stands for the detector now; null while it is off the bus.
    std::shared_ptr<FakeHidDevice> device() const { return m_device; }
    QByteArray path() const;

    // Pulls the cable (every open handle fails) and plugs it back in (the detector starts up
    // again and is enumerated anew); the same as the detector's own unplug() and plugIn().
    void unplug();
    void plug();

    // Paces the link like a full-speed USB device: at most one 64-byte report per millisecond in
    // each direction (a write that comes too early waits, as hid_write does).
    void setPaced(bool paced) { m_paced = paced; }

    void sync();

private:
    void onRead();
    bool reportDue(qint64 lastNs) const;
    void onWrite(const QByteArray& report);

    std::shared_ptr<DetectorEmulator> m_detector;
    QByteArray m_basePath;
    std::shared_ptr<FakeHidDevice> m_device;
    int m_deviceAttachment = 0;
    bool m_paced = false;
    bool m_syncing = false;
    QElapsedTimer m_clock;
    // When the last report went each way (ns on m_clock), for the pacing.
    qint64 m_lastInputNs = -1;
    qint64 m_lastOutputNs = -1;
    QTimer m_timer;
};

} // namespace fwup::test
