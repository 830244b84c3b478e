/*
 * Filters the system's serial ports by USB ids and reports the matching ones as location strings.
 */
#include "updater/link/serial_detector_locator.h"

#include "updater/link/locations.h"

#include <QSerialPortInfo>

namespace fwup {

QStringList SerialDetectorLocator::locate()
{
    QStringList locations;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports) {
        // Ports without ids report 0 for them, so they are skipped before the comparison.
        if (!port.hasVendorIdentifier() || !port.hasProductIdentifier())
            continue;
        if (port.vendorIdentifier() == m_vendorId && port.productIdentifier() == m_productId)
            locations << makeSerialLocation(m_vendorId, m_productId, port.portName(), port.systemLocation());
    }
    return locations;
}

} // namespace fwup
