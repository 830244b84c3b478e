/*
 * Plays an update through from detection to flashing without hardware or network, steered by
 * public fields. A DownloadOffer becomes a downloader whose finish() writes the content to a file;
 * the parser knows that file by its bytes and returns entries that name it, the catalogue keeps
 * them, and the updater reads the file named in the entry it is given.
 */
#include "tests/support/fake_components.h"

#include "updater/core/detector_version_checker.h"
#include "updater/core/firmware_version_checker.h"
#include "updater/core/registry.h"

#include <QFile>

namespace fwup::test {

// Registries are separate per component type, so a type missing from this list would carry its
// entries over into the next test.
void RegistryReset::clearAll()
{
    globalRegistry<DetectorLocator>().clear();
    globalRegistry<DetectorIdentifier>().clear();
    globalRegistry<DetectorReadinessChecker>().clear();
    globalRegistry<RemoteFirmwareLocator>().clear();
    globalRegistry<FirmwareFileParser>().clear();
    globalRegistry<FirmwareImageExtractor>().clear();
    globalRegistry<DetectorUpdater>().clear();
    globalRegistry<DetectorVersionChecker>().clear();
    globalRegistry<FirmwareVersionChecker>().clear();
}

QStringList FakeDetectorLocator::locate()
{
    ++calls;
    return locations;
}

bool FakeDetectorIdentifier::identify(const QString& location, DetectorInfo& out)
{
    asked.append(location);
    const auto found = detectors.constFind(location);
    // An unknown location leaves out as it was.
    if (found == detectors.constEnd())
        return false;
    out = *found;
    return true;
}

int FakeReadinessChecker::check(const QString& location)
{
    checked.append(location);
    return answer;
}

int FakeFirmwareDownloader::alive = 0;

FakeFirmwareDownloader::FakeFirmwareDownloader()
{
    ++alive;
}

FakeFirmwareDownloader::~FakeFirmwareDownloader()
{
    --alive;
}

// Listeners must be connected before this call, since two of the modes emit finished() from inside
// it.
void FakeFirmwareDownloader::start()
{
    ++starts;
    if (mode == Mode::SucceedAtOnce)
        finish(true);
    else if (mode == Mode::FailAtOnce)
        finish(false);
}

void FakeFirmwareDownloader::finish(bool success)
{
    if (success) {
        // The file is closed at the end of this block, so its content is written out before
        // listeners hear finished(). A failed open or a short write turns success into failure.
        QFile target(targetFileName());
        success = target.open(QIODevice::WriteOnly) && target.write(content) == content.size();
    }
    emit finished(success);
}

bool FakeRemoteFirmwareLocator::searchForUpdates(const DetectorInfo& detector)
{
    if (detector.detectorType != detectorType)
        return false;
    ++searches;
    return true;
}

std::unique_ptr<FirmwareDownloader> FakeRemoteFirmwareLocator::createDownloader()
{
    if (!offer)
        return nullptr;
    // The offer is copied, not used up, so each call yields a fresh downloader, owned by the
    // caller.
    auto downloader = std::make_unique<FakeFirmwareDownloader>();
    downloader->detector = offer->detector;
    downloader->pod = offer->pod;
    downloader->gpr = offer->gpr;
    downloader->size = offer->size;
    downloader->content = offer->content;
    downloader->mode = offer->mode;
    lastDownloader = downloader.get();
    return downloader;
}

QVector<FirmwareCatalogEntry> FakeFirmwareFileParser::parse(const QString& packagePath)
{
    parsed.append(packagePath);
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // value() gives a copy, so the path set below stays out of the stored package: the same bytes
    // parsed at two paths give entries naming each. Unknown bytes give an empty list.
    QVector<FirmwareCatalogEntry> entries = m_packages.value(file.readAll());
    for (auto& entry : entries)
        entry.filePath = packagePath;
    return entries;
}

void FakeFirmwareFileParser::addPackage(const QByteArray& content, const QVector<FirmwareCatalogEntry>& entries)
{
    m_packages.insert(content, entries);
}

bool FakeFirmwareImageExtractor::extract(const FirmwareCatalogEntry& firmware, const QString& outputPath)
{
    asked.append(firmware);
    if (!accepts)
        return false;
    QFile output(outputPath);
    return output.open(QIODevice::WriteOnly) && output.write(image) == image.size();
}

bool FakeDetectorUpdater::performUpdate(const DetectorInfo& detector, const QString& location,
                                        const FirmwareCatalogEntry& firmware)
{
    Call call{detector, location, firmware, {}};
    // The file is read now because it may be gone by the time the test looks; if it can't be
    // opened, the recorded image stays empty.
    QFile image(firmware.filePath);
    if (image.open(QIODevice::ReadOnly))
        call.image = image.readAll();
    calls.append(call);
    return accepts;
}

namespace {

// The file path is left out of the comparison, so the same firmware arriving in another file
// replaces the older entry.
bool sameFirmware(const FirmwareCatalogEntry& a, const FirmwareCatalogEntry& b)
{
    return a.detectorType == b.detectorType && a.detectorVersion == b.detectorVersion
        && a.podVersion == b.podVersion && a.gprVersion == b.gprVersion
        && a.compatibleMdHardwareVersion == b.compatibleMdHardwareVersion
        && a.compatiblePodHardwareVersion == b.compatiblePodHardwareVersion
        && a.compatibleGprHardwareVersion == b.compatibleGprHardwareVersion;
}

} // namespace

bool FakeFirmwareCatalog::addOrUpdateFirmware(const FirmwareCatalogEntry& entry)
{
    ++singleAdds;
    return store(entry);
}

// An empty package is recorded but reported as a failure. With acceptsAdds false, a package of
// three stops at its first entry: added grows by one, entries by none.
bool FakeFirmwareCatalog::addPackageFirmware(const QVector<FirmwareCatalogEntry>& package)
{
    packageImports.append(package);
    for (const auto& entry : package) {
        if (!store(entry))
            return false;
    }
    return !package.isEmpty();
}

bool FakeFirmwareCatalog::store(const FirmwareCatalogEntry& entry)
{
    added.append(entry);
    if (!acceptsAdds)
        return false;
    for (auto& known : entries) {
        if (sameFirmware(known, entry)) {
            known = entry;
            return true;
        }
    }
    entries.append(entry);
    return true;
}

// The match is exact, with no wildcard: version 0 finds only entries compatible with 0. The three
// versions share one type, so a swapped argument order would still compile.
QVector<FirmwareCatalogEntry> FakeFirmwareCatalog::findFirmware(int detectorType, quint8 gprHardwareVersion,
                                                                quint8 podHardwareVersion, quint8 mdHardwareVersion)
{
    QVector<FirmwareCatalogEntry> found;
    for (const auto& entry : qAsConst(entries)) {
        if (entry.detectorType == detectorType && entry.compatibleGprHardwareVersion == gprHardwareVersion
            && entry.compatiblePodHardwareVersion == podHardwareVersion
            && entry.compatibleMdHardwareVersion == mdHardwareVersion)
            found.append(entry);
    }
    return found;
}

} // namespace fwup::test
