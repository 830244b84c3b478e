/*
 * Turns a product type into its login password. The type selects a byte table and a list of
 * positions in the key set, and the password is the table's bytes read in the order of that list.
 * An unknown type, absent key data or a position outside the table gives an empty vector, so empty
 * means no password.
 */
#include "updater/device/torvik_fennox_password_generator.h"

#include "keys/keyset.h"
#include "updater/core/detector_platform.h"

#include <QDebug>

namespace fwup {

namespace {

constexpr quint16 applicationProductType = torvik::APPLICATION_PRODUCT_TYPE;
constexpr quint16 bootloaderProductType = torvik::BOOTLOADER_PRODUCT_TYPE;

// The password's bytes, taken from the product type's table at its positions, in order.
std::vector<std::uint8_t> gatherPassword(quint16 productType)
{
    const std::uint8_t* table = keyset::passwordTable(productType);
    const std::uint16_t* positions = keyset::passwordPositions(productType);
    std::vector<std::uint8_t> password;
    if (!table || !positions)
        return password;
    password.reserve(keyset::PASSWORD_LENGTH);
    for (std::size_t index = 0; index < keyset::PASSWORD_LENGTH; ++index) {
        // One bad position discards the bytes gathered so far, so the result has PASSWORD_LENGTH
        // bytes or none.
        if (positions[index] >= keyset::PASSWORD_TABLE_SIZE)
            return {};
        password.push_back(table[positions[index]]);
    }
    return password;
}

std::vector<std::uint8_t> buildApplicationPassword()
{
    return gatherPassword(applicationProductType);
}

std::vector<std::uint8_t> buildBootloaderPassword()
{
    return gatherPassword(bootloaderProductType);
}

} // namespace

std::vector<std::uint8_t> TorvikFennoxPasswordGenerator::generate(const quint16& productType)
{
    if (productType == applicationProductType)
        return buildApplicationPassword();
    if (productType == bootloaderProductType)
        return buildBootloaderPassword();
    qDebug() << "No Password available!";
    return {};
}

} // namespace fwup
