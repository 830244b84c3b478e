// The start-up's import of a shipped package in a process of its own: the default components are
// registered as at start-up, then either the package carried by this executable as resource 666
// is imported, or (with --folder) a folder is scanned as the "firmware" folder is. Every message,
// debug included, is printed to standard output, one line each, after the temporary folder's path.
//   resource_import_probe CATALOG_FOLDER [--folder FIRMWARE_FOLDER]

#include "updater/app/shipped_packages.h"
#include "updater/core/application_configuration.h"
#include "updater/core/registry.h"
#include "updater/workflow/filesystem_firmware_catalog.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

void printMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const char* level = type == QtDebugMsg ? "D" : type == QtInfoMsg ? "I" : type == QtWarningMsg ? "W" : "C";
    std::printf("%s: %s\n", level, text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 && !(arguments.size() == 4 && arguments.at(2) == QLatin1String("--folder"))) {
        std::fprintf(stderr, "usage: resource_import_probe CATALOG_FOLDER [--folder FIRMWARE_FOLDER]\n");
        return 2;
    }
    std::printf("temporary folder: %s\n", QDir::tempPath().toUtf8().constData());
    qInstallMessageHandler(printMessage);

    fwup::ApplicationConfiguration configuration;
    configuration.dataDirectory = QDir(arguments.at(1));
    configuration.highKeyIds = true;
    fwup::forEachInitialiser([&](const fwup::Initialiser& initialiser) { initialiser(configuration); });

    fwup::FilesystemFirmwareCatalog catalog(QDir(arguments.at(1)));
    if (arguments.size() == 4) {
        fwup::scanBundledFirmware(arguments.at(3), catalog);
    } else {
        const auto package = fwup::executablePackageOf(QCoreApplication::applicationFilePath());
        fwup::importExecutablePackage(*package, catalog);
    }
    return 0;
}
