#pragma once

#include "updater/core/detector_locator.h"

#include <QtGlobal>

namespace fwup {

// Reports every available serial port with the vendor and product id as an "SRL" location.
class SerialDetectorLocator : public DetectorLocator
{
public:
    SerialDetectorLocator(quint16 vendorId, quint16 productId) : m_vendorId(vendorId), m_productId(productId) {}
    QStringList locate() override;

private:
    quint16 m_vendorId;
    quint16 m_productId;
};

} // namespace fwup
