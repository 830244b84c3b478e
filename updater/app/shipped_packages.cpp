/*
 * Feeds the firmware shipped with the program into the catalogue. Two folder scans come first,
 * then the package inside the executable, which is loaded into memory, written to a temporary file
 * and handed over by name. A missing or unreadable package is logged and skipped.
 */
#include "updater/app/shipped_packages.h"

#include "updater/workflow/filesystem_firmware_catalog.h"

#include <QDebug>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_WIN
#include "updater/app/windows_executable_package.h"
#else
#include "updater/app/appended_executable_package.h"
#endif

namespace fwup {

std::unique_ptr<ExecutablePackage> executablePackageOf(const QString& executablePath)
{
#ifdef Q_OS_WIN
    // The Windows package reads a resource of the running process, so it needs no path.
    Q_UNUSED(executablePath)
    return std::make_unique<WindowsExecutablePackage>();
#else
    return std::make_unique<AppendedExecutablePackage>(executablePath);
#endif
}

void importExecutablePackage(ExecutablePackage& package, FilesystemFirmwareCatalog& catalog)
{
    std::vector<std::uint8_t> bytes;
    switch (package.load(bytes)) {
    case ExecutablePackage::Status::NOT_PRESENT:
        qDebug() << "Firmware resource not present";
        return;
    case ExecutablePackage::Status::LOAD_FAILED:
        qDebug() << "Failed to load resource";
        return;
    case ExecutablePackage::Status::LOADED:
        break;
    }

    // Removed when it goes out of scope, on every road out of this function.
    QTemporaryFile file;
    // The unique file name exists only after a successful open.
    if (!file.open()) {
        qDebug() << "Failed to open temp file for writing resource firmware to" << file.fileName();
        return;
    }
    const qint64 size = qint64(bytes.size());
    // A short write or an error (-1) differs from size. The flush pushes out buffered bytes, so
    // that a full disk shows up here and not as a truncated package in the parser.
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.flush()) {
        qDebug() << "Failed to write firmware resource to disk";
        return;
    }
    // Closing keeps the file on disk; only the destructor removes it, so the import below must
    // finish before this function returns.
    file.close();
    qDebug() << "Successfully read and wrote firmware resource to temp file. Attempting parse.";
    addPackageFileToCatalog(file.fileName(), catalog);
}

void importShippedPackages(const QString& executablePath, FilesystemFirmwareCatalog& catalog)
{
    scanBundledFirmware(QStringLiteral(":/firmware"), catalog);
    scanBundledFirmware(QFileInfo(executablePath).absolutePath() + QStringLiteral("/firmware"), catalog);
    std::unique_ptr<ExecutablePackage> package = executablePackageOf(executablePath);
    importExecutablePackage(*package, catalog);
}

} // namespace fwup
