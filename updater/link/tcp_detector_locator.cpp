#include "updater/link/tcp_detector_locator.h"

#include "updater/link/locations.h"

#include <QDebug>

namespace fwup {

QStringList TcpDetectorLocator::locate()
{
    if (m_address.isEmpty())
        qDebug() << "No address is provided!" << m_address;
    if (!isIpv4Address(m_address))
        qDebug() << "Bad address supplied" << m_address;
    // A port that does not fit the location's 16-bit field would name another port.
    if (m_port < 0 || m_port > 0xFFFF) {
        qDebug() << "Port out of range:" << m_port;
        return {};
    }
    return {makeTcpLocation(m_address, quint16(m_port))};
}

} // namespace fwup
