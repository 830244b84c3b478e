#pragma once

#include "updater/app/executable_package.h"

#include <QString>

#include <memory>

namespace fwup {

class FilesystemFirmwareCatalog;

// The package carried by the executable at executablePath: its resource on Windows, the package
// appended to the file elsewhere.
std::unique_ptr<ExecutablePackage> executablePackageOf(const QString& executablePath);

// Hands the executable's package to the registered parsers through a temporary file, which is
// removed again whatever happens (the catalogue keeps its own copy).
void importExecutablePackage(ExecutablePackage& package, FilesystemFirmwareCatalog& catalog);

// Imports the packages shipped with the application, in this order: the resource folder
// ":/firmware", the "firmware" folder beside the executable with its sub-folders, and the
// executable's own package.
void importShippedPackages(const QString& executablePath, FilesystemFirmwareCatalog& catalog);

} // namespace fwup
