#pragma once

#include "updater/core/detector_platform.h"

#include <QString>
#include <QtGlobal>

namespace fwup {

// What a device reports it is running (the product-type command's value).
using ProductType = quint16;

constexpr ProductType PRODUCT_TYPE_TORVIK_CONTROL_BOX = torvik::APPLICATION_PRODUCT_TYPE;
constexpr ProductType PRODUCT_TYPE_TORVIK_BOOTLOADER = torvik::BOOTLOADER_PRODUCT_TYPE;

// The product type's name, for log lines; "Invalid Product Type Id" for unknown values.
QString productTypeName(quint16 productType);

} // namespace fwup
