#pragma once

#include "updater/core/detector_locator.h"

#include <QtGlobal>

namespace fwup {

// Reports every attached HID interface with the vendor and product id as an "HID" location.
class HidDetectorLocator : public DetectorLocator
{
public:
    HidDetectorLocator(quint16 vendorId, quint16 productId) : m_vendorId(vendorId), m_productId(productId) {}
    QStringList locate() override;

private:
    quint16 m_vendorId;
    quint16 m_productId;
};

} // namespace fwup
