/*
 * Builds the surroundings of a window test: fakes and checkers go into the registry, a real state
 * machine runs on them, and open() puts a real window on top. A test describes its detector,
 * catalogue or download, moves the workflow on with reachChoice() and reads the result through
 * page() and shown(). Those two look inside the window, so they need open() first.
 */
#include "tests/app/window_world.h"

#include "updater/core/registry.h"

#include <QWidget>

namespace fwup::test {

WindowWorld::WindowWorld() : machine(std::make_unique<Machine>(&catalog))
{
    addToRegistry(locator.staticCast<DetectorLocator>());
    addToRegistry(identifier.staticCast<DetectorIdentifier>());
    addToRegistry(extractor.staticCast<FirmwareImageExtractor>());
    addToRegistry(updater.staticCast<DetectorUpdater>());
    addToRegistry(parser.staticCast<FirmwareFileParser>());
    addToRegistry(detectorChecker.staticCast<DetectorVersionChecker>());
    addToRegistry(firmwareChecker.staticCast<FirmwareVersionChecker>());
}

WindowWorld::~WindowWorld()
{
    // The window was given a plain pointer to the machine, and the machine one to the catalogue,
    // so they go in this order.
    window.reset();
    machine.reset();
}

void WindowWorld::open()
{
    window = std::make_unique<MainWindow>(machine.get(), &catalog);
    window->show();
}

DetectorInfo& WindowWorld::attach(int type, const QString& location)
{
    DetectorInfo info;
    info.detectorType = type;
    info.mdHardwareVersion = 1;
    info.gprHardwareVersion = 0;
    info.podHardwareVersion = 0;
    info.serialNumber = QStringLiteral("SN-") + location;
    info.displayName = QStringLiteral("HARROWEL 44");
    locator->locations.append(location);
    // The reference leads to the stored entry, so a test can still change its versions after
    // attaching.
    return *identifier->detectors.insert(location, info);
}

void WindowWorld::catalogue(const SoftwareVersion& detectorVersion, const SoftwareVersion& pod,
                            const SoftwareVersion& gpr, const QString& location)
{
    // For a location that was not attached, operator[] would insert a default entry, so attach()
    // comes first.
    const DetectorInfo& info = identifier->detectors[location];
    FirmwareCatalogEntry entry;
    entry.filePath = QStringLiteral("/catalog/package");
    entry.detectorType = info.detectorType;
    entry.detectorVersion = detectorVersion;
    entry.podVersion = pod;
    entry.gprVersion = gpr;
    entry.compatibleMdHardwareVersion = info.mdHardwareVersion;
    entry.compatiblePodHardwareVersion = info.podHardwareVersion;
    entry.compatibleGprHardwareVersion = info.gprHardwareVersion;
    entry.internalPath = QStringLiteral("BVBv3::1");
    catalog.entries.append(entry);
}

void WindowWorld::offerDownload(int type, const SoftwareVersion& detectorVersion, int size)
{
    remote = QSharedPointer<FakeRemoteFirmwareLocator>::create(type);
    remote->offer = std::make_unique<DownloadOffer>();
    remote->offer->detector = detectorVersion;
    remote->offer->size = size;
    addToRegistry(remote.staticCast<RemoteFirmwareLocator>());
}

void WindowWorld::reachChoice()
{
    machine->tick();
    // Without offerDownload() there is no remote, and no search to finish here.
    if (remote && machine->state() == Machine::SEARCHING_FOR_UPDATES)
        remote->finishSearch();
}

QString WindowWorld::page() const
{
    const auto* pages = child<QStackedWidget>("stackedWidget");
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

bool WindowWorld::shown(const char* name) const
{
    const auto* widget = child<QWidget>(name);
    // isHidden() ignores hidden parents, so a child on a page that is not current still counts as
    // shown.
    return widget && !widget->isHidden();
}

} // namespace fwup::test
