// Imports 100 small packages of 10 firmware entries each into an empty catalogue and reports the
// cost per package as the index grows to 10, 100 and 1,000 entries, next to the cost of
// rewriting the index of that size alone.

#include "tests/support/fake_components.h"
#include "updater/core/registry.h"
#include "updater/workflow/filesystem_firmware_catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int packageCount = 100;
constexpr int entriesPerPackage = 10;
constexpr int packageSize = 4096;
constexpr int rewriteRepeats = 20;

QByteArray packageContent(int package)
{
    QByteArray content(packageSize, '\0');
    quint32 state = 0x9e3779b9u * quint32(package + 1);
    for (char& byte : content) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return content;
}

QVector<fwup::FirmwareCatalogEntry> packageEntries(int package)
{
    QVector<fwup::FirmwareCatalogEntry> entries;
    for (int i = 0; i < entriesPerPackage; ++i) {
        fwup::FirmwareCatalogEntry entry;
        entry.detectorType = fwup::TORVIK_MODEL_2;
        entry.detectorVersion = fwup::SoftwareVersion{1, quint8(package), quint8(i)};
        entry.compatibleMdHardwareVersion = 1;
        entry.compatiblePodHardwareVersion = 2;
        entry.compatibleGprHardwareVersion = 3;
        entry.internalPath = QStringLiteral("BVBv3::%1").arg(i);
        entries.append(entry);
    }
    return entries;
}

// What one save of the catalogue does with an index of this size: serialise and replace the file.
double indexRewriteMs(const QString& indexPath)
{
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
    const QString target = indexPath + QStringLiteral(".bench");
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rewriteRepeats; ++i) {
        QSaveFile out(target);
        out.open(QIODevice::WriteOnly);
        out.write(QJsonDocument(index).toJson(QJsonDocument::Indented));
        out.commit();
    }
    const double ms = timer.nsecsElapsed() / 1e6 / rewriteRepeats;
    QFile::remove(target);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The catalogue's debug lines are not part of the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    auto parser = fwup::registerComponent<fwup::FirmwareFileParser, fwup::test::FakeFirmwareFileParser>();
    QStringList packages;
    for (int p = 0; p < packageCount; ++p) {
        const QString path = root.filePath(QStringLiteral("package-%1.bvb").arg(p));
        QFile file(path);
        const QByteArray content = packageContent(p);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return 1;
        parser->addPackage(content, packageEntries(p));
        packages.append(path);
    }

    const QString catalogFolder = root.filePath(QStringLiteral("catalog"));
    fwup::FilesystemFirmwareCatalog catalog{QDir(catalogFolder)};
    const QString indexPath = QDir(catalogFolder).filePath(QStringLiteral("firmware_file_catalog.json"));

    std::printf("%d packages of %d bytes, %d entries each, one detector type\n", packageCount, packageSize,
                entriesPerPackage);
    std::printf("%10s %14s %14s %18s\n", "entries", "ms/package", "ms/entry", "index rewrite ms");
    for (int p = 0; p < packageCount; ++p) {
        QElapsedTimer timer;
        timer.start();
        fwup::addPackageFileToCatalog(packages.at(p), catalog);
        const double ms = timer.nsecsElapsed() / 1e6;
        const int entries = (p + 1) * entriesPerPackage;
        if (entries == 10 || entries == 100 || entries == 1000 || entries % 250 == 0) {
            std::printf("%10d %14.3f %14.4f %18.4f\n", entries, ms, ms / entriesPerPackage,
                        indexRewriteMs(indexPath));
        }
    }
    const auto found = catalog.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 1);
    QElapsedTimer findTimer;
    findTimer.start();
    for (int i = 0; i < 100; ++i)
        catalog.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 1);
    std::printf("findFirmware over %d entries: %.3f ms\n", int(found.size()), findTimer.nsecsElapsed() / 1e6 / 100);
    fwup::globalRegistry<fwup::FirmwareFileParser>().clear();
    return found.size() == packageCount * entriesPerPackage ? 0 : 1;
}
