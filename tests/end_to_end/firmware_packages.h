#pragma once

#include "updater/core/software_version.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace fwup::test {

// One firmware block of a shipped package: the image a Harrowel model (1, 2 or 3 for the
// 34, 44 and 54) gets, its version and the detector hardware version it is for.
struct PackagedFirmware
{
    int model = 3;
    SoftwareVersion version;
    QByteArray image;
    quint8 hardwareVersion = 2;
};

// Writes a package as the maker's builder does, encrypted with the development key set's
// package keys and response-generator texts of the three block types ("TORVCBM1" ...), so that
// the application's own parsers accept it. False when the file could not be written whole.
bool writeFirmwarePackage(const QString& path, const QVector<PackagedFirmware>& firmware);

// The "firmware" folder beside the running executable, where start-up looks for packages.
QString shippedFirmwareFolder();

// Removes the folder above and writes one package into it.
bool shipFirmwarePackage(const QString& name, const QVector<PackagedFirmware>& firmware);

} // namespace fwup::test
