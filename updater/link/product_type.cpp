/*
 * Maps a reported product type number to a text for logs, with one shared text for numbers that
 * are out of range or on an exclusion list.
 */
#include "updater/link/product_type.h"

#include <algorithm>
#include <array>

namespace fwup {

namespace {

constexpr quint16 PRODUCT_TYPE_COUNT = 136;
constexpr std::array<quint16, 11> INVALID_ROWS = {30, 33, 34, 42, 45, 51, 53, 54, 55, 94, 120};

} // namespace

QString productTypeName(quint16 productType)
{
    // This test comes before the switch, so an excluded number such as 30, or 136 and above, never
    // reaches the default's numbered name.
    if (productType >= PRODUCT_TYPE_COUNT
        || std::find(INVALID_ROWS.begin(), INVALID_ROWS.end(), productType) != INVALID_ROWS.end())
        return QStringLiteral("Invalid Product Type Id");
    switch (productType) {
    case 0:
        return QStringLiteral("Reserved");
    case PRODUCT_TYPE_TORVIK_CONTROL_BOX:
        return QStringLiteral("Torvik Control Box");
    case PRODUCT_TYPE_TORVIK_BOOTLOADER:
        return QStringLiteral("Torvik Control Box Bootloader");
    default:
        // The maker's other products are named by their number.
        return QStringLiteral("Brevant Product %1").arg(productType);
    }
}

} // namespace fwup
