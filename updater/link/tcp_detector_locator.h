#pragma once

#include "updater/core/detector_locator.h"

#include <QString>

namespace fwup {

// Reports the one "TCP_CLIENT" location of its address and port.
class TcpDetectorLocator : public DetectorLocator
{
public:
    TcpDetectorLocator(const QString& address, int port) : m_address(address), m_port(port) {}
    QStringList locate() override;

private:
    QString m_address;
    int m_port;
};

} // namespace fwup
