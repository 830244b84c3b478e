// Builds a catalogue index of 10,000 entries by importing 40 packages of 250 firmware entries
// each and reports the cost per entry as the index grows, next to the cost of rewriting the
// index of that size alone; then imports one package of 4,096 entries into the full index, and
// times single addOrUpdateFirmware calls (which save the whole index every time) for contrast.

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

#include <cstdio>

namespace {

constexpr int packageCount = 40;
constexpr int entriesPerPackage = 250;
constexpr int largePackageEntries = 4096;
constexpr int packageSize = 4096;
constexpr int rewriteRepeats = 5;
constexpr int singleAdds = 5;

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

// Entries numbered from first on, each with a version of its own.
QVector<fwup::FirmwareCatalogEntry> packageEntries(int first, int count)
{
    QVector<fwup::FirmwareCatalogEntry> entries;
    for (int i = 0; i < count; ++i) {
        const int n = first + i + 1;
        fwup::FirmwareCatalogEntry entry;
        entry.detectorType = fwup::TORVIK_MODEL_2;
        entry.detectorVersion = fwup::SoftwareVersion{quint8(n >> 16), quint8(n >> 8), quint8(n)};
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

bool writePackage(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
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
    for (int p = 0; p <= packageCount; ++p) {
        const QString path = root.filePath(QStringLiteral("package-%1.bvb").arg(p));
        const QByteArray content = packageContent(p);
        if (!writePackage(path, content))
            return 1;
        const bool large = p == packageCount;
        parser->addPackage(content, packageEntries(p * entriesPerPackage, large ? largePackageEntries : entriesPerPackage));
        packages.append(path);
    }

    const QString catalogFolder = root.filePath(QStringLiteral("catalog"));
    fwup::FilesystemFirmwareCatalog catalog{QDir(catalogFolder)};
    const QString indexPath = QDir(catalogFolder).filePath(QStringLiteral("firmware_file_catalog.json"));

    std::printf("%d packages of %d bytes, %d entries each, one detector type\n", packageCount, packageSize,
                entriesPerPackage);
    // The one save of an import rewrites the whole index; what grows with the index beside it is
    // the figure that tells whether an entry's cost depends on the index.
    std::printf("%14s %12s %10s %18s %24s\n", "index before", "ms/package", "ms/entry", "index rewrite ms",
                "ms/entry beside the save");
    for (int p = 0; p < packageCount; ++p) {
        QElapsedTimer timer;
        timer.start();
        fwup::addPackageFileToCatalog(packages.at(p), catalog);
        const double ms = timer.nsecsElapsed() / 1e6;
        const int before = p * entriesPerPackage;
        if (p % 8 == 0 || p == packageCount - 1) {
            const double rewriteMs = indexRewriteMs(indexPath);
            std::printf("%14d %12.2f %10.4f %18.2f %24.4f\n", before, ms, ms / entriesPerPackage, rewriteMs,
                        (ms - rewriteMs) / entriesPerPackage);
        }
    }

    QElapsedTimer largeTimer;
    largeTimer.start();
    fwup::addPackageFileToCatalog(packages.at(packageCount), catalog);
    const double largeMs = largeTimer.nsecsElapsed() / 1e6;
    std::printf("one package of %d entries into an index of %d: %.1f ms, %.4f ms/entry\n", largePackageEntries,
                packageCount * entriesPerPackage, largeMs, largeMs / largePackageEntries);

    // Single adds keep their contract: each one saves the whole index.
    const auto singles = packageEntries(0, singleAdds);
    QElapsedTimer singleTimer;
    singleTimer.start();
    for (auto entry : singles) {
        entry.filePath = packages.first();
        catalog.addOrUpdateFirmware(entry);
    }
    const int total = packageCount * entriesPerPackage + largePackageEntries;
    std::printf("addOrUpdateFirmware into an index of %d: %.1f ms per call\n", total,
                singleTimer.nsecsElapsed() / 1e6 / singleAdds);

    const auto found = catalog.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 1);
    QElapsedTimer findTimer;
    findTimer.start();
    for (int i = 0; i < 10; ++i)
        catalog.findFirmware(fwup::TORVIK_MODEL_2, 3, 2, 1);
    std::printf("findFirmware over %d entries: %.3f ms\n", int(found.size()), findTimer.nsecsElapsed() / 1e6 / 10);
    fwup::globalRegistry<fwup::FirmwareFileParser>().clear();
    return found.size() == total ? 0 : 1;
}
