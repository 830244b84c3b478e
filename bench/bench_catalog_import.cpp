// Builds a catalogue index of 10,000 entries by importing 40 packages of 250 firmware entries
// each and reports the cost per entry as the index grows, next to the cost of rewriting the
// index of that size alone; then imports one package of 4,096 entries into the full index, and
// times single addOrUpdateFirmware calls that change an entry (each saves the whole index) for
// contrast. A second catalogue of 120 entries takes a dropped package of 6 entries and 5.9 MB,
// entry by entry and as one import, and then the same package again, as a start-up imports it
// unchanged.
// Release build, 15-core machine shared with other builds: entry by entry (as a drop or download
// was added before) 130-146 ms, one import 32-34 ms; the unchanged package 16-20 ms with one index
// save before, 12-13 ms with none now.

#include "tests/support/fake_components.h"
#include "tests/support/file_writes.h"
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

#include <algorithm>
#include <cstdio>

namespace {

constexpr int packageCount = 40;
constexpr int entriesPerPackage = 250;
constexpr int largePackageEntries = 4096;
constexpr int packageSize = 4096;
constexpr int rewriteRepeats = 5;
constexpr int singleAdds = 5;
constexpr int droppedEntries = 6;
constexpr int droppedPackageSize = 5900 * 1000;
constexpr int smallCatalogueEntries = 120;
constexpr int droppedRepeats = 7;

QByteArray packageContent(int package, int size = packageSize)
{
    QByteArray content(size, '\0');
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

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Entries of a dropped package, numbered from first on, for two model types.
QVector<fwup::FirmwareCatalogEntry> droppedPackageEntries(int first)
{
    QVector<fwup::FirmwareCatalogEntry> entries = packageEntries(first, droppedEntries);
    for (int i = 0; i < entries.size(); ++i)
        entries[i].detectorType = i % 2 ? fwup::TORVIK_MODEL_1 : fwup::TORVIK_MODEL_3;
    return entries;
}

QVector<fwup::FirmwareCatalogEntry> withFile(QVector<fwup::FirmwareCatalogEntry> entries, const QString& path)
{
    for (auto& entry : entries)
        entry.filePath = path;
    return entries;
}

// What a drop on the window costs: each repetition drops a new package of its own, once entry by
// entry (each add hashes the package and saves the index) and once as one import; the pairs
// alternate so that both see the same machine.
int droppedPackageFigures(const QDir& root, fwup::test::FakeFirmwareFileParser& parser)
{
    const QString catalogFolder = root.filePath(QStringLiteral("small-catalog"));
    fwup::FilesystemFirmwareCatalog catalog{QDir(catalogFolder)};
    for (int p = 0; p < smallCatalogueEntries / droppedEntries; ++p) {
        const QString path = root.filePath(QStringLiteral("small-%1.bvb").arg(p));
        const QByteArray content = packageContent(1000 + p);
        if (!writePackage(path, content))
            return 1;
        parser.addPackage(content, droppedPackageEntries(100000 + p * droppedEntries));
        fwup::addPackageFileToCatalog(path, catalog);
    }

    QVector<double> perEntry;
    QVector<double> oneImport;
    int number = 0;
    for (int repeat = 0; repeat < droppedRepeats; ++repeat) {
        for (const bool asOneImport : {false, true}) {
            const QString path = root.filePath(QStringLiteral("dropped-%1.bvb").arg(number));
            if (!writePackage(path, packageContent(2000 + number, droppedPackageSize)))
                return 1;
            const auto entries = withFile(droppedPackageEntries(200000 + number * droppedEntries), path);
            ++number;
            QElapsedTimer timer;
            timer.start();
            if (asOneImport) {
                catalog.addPackageFirmware(entries);
                oneImport.append(timer.nsecsElapsed() / 1e6);
            } else {
                for (const auto& entry : entries)
                    catalog.addOrUpdateFirmware(entry);
                perEntry.append(timer.nsecsElapsed() / 1e6);
            }
        }
    }
    std::printf("\na dropped package of %d entries and %.1f MB into a catalogue of %d entries (median of %d)\n",
                droppedEntries, droppedPackageSize / 1e6, smallCatalogueEntries, droppedRepeats);
    std::printf("  entry by entry: %.1f ms\n", median(perEntry));
    std::printf("  one import:     %.1f ms\n", median(oneImport));

    // The shipped package of every start: already catalogued, with the same digest.
    const QString shipped = root.filePath(QStringLiteral("shipped.bvb"));
    const QByteArray content = packageContent(3000, droppedPackageSize);
    if (!writePackage(shipped, content))
        return 1;
    parser.addPackage(content, droppedPackageEntries(300000));
    fwup::addPackageFileToCatalog(shipped, catalog);
    QVector<double> unchanged;
    fwup::test::FileWrites writes(catalogFolder);
    for (int repeat = 0; repeat < droppedRepeats; ++repeat) {
        QElapsedTimer timer;
        timer.start();
        fwup::addPackageFileToCatalog(shipped, catalog);
        unchanged.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("the same package imported again unchanged: %.1f ms, %.1f index saves per import\n",
                median(unchanged), double(writes.of(QStringLiteral("firmware_file_catalog.json"))) / droppedRepeats);
    return 0;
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

    // Single adds keep their contract: each one that changes an entry saves the whole index.
    const auto singles = packageEntries(0, singleAdds);
    QElapsedTimer singleTimer;
    singleTimer.start();
    for (auto entry : singles) {
        entry.filePath = packages.first();
        entry.internalPath = QStringLiteral("BVBv3::single");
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
    const int dropped = droppedPackageFigures(QDir(root.path()), *parser);
    fwup::globalRegistry<fwup::FirmwareFileParser>().clear();
    return found.size() == total && dropped == 0 ? 0 : 1;
}
