/*
 * Lists attached HID interfaces through hidapi and turns each into a location string.
 */
#include "updater/link/hid_detector_locator.h"

#include "updater/link/locations.h"

#include <hidapi.h>

namespace fwup {

QStringList HidDetectorLocator::locate()
{
    QStringList locations;
    // A null list, from no match or a failed enumeration, skips the loop and gives an empty
    // result.
    hid_device_info* devices = hid_enumerate(m_vendorId, m_productId);
    for (hid_device_info* device = devices; device != nullptr; device = device->next) {
        const QString path = device->path != nullptr ? QString::fromUtf8(device->path) : QString();
        locations << makeHidLocation(device->vendor_id, device->product_id, path);
    }
    hid_free_enumeration(devices);
    return locations;
}

} // namespace fwup
