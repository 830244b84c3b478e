/*
 * Carries one firmware update from detector search to installation as a chain of states. While
 * searching, tick() polls for a detector; once exactly one is found, the candidates are gathered
 * from the catalogue and at most one remote locator, and the machine waits for a selection. The
 * selection leads through an optional download to extraction and then to an updater, whose final
 * status ends the chain or starts another search. The steps share m_detectorInfo,
 * m_detectorLocation, m_candidates and m_selectedFirmware, so each one relies on the step before
 * it having filled them. State changes go through enterState(), and callbacks from locators,
 * downloaders and updaters arrive as signals.
 */
#include "updater/workflow/firmware_update_state_machine.h"

#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/detector_readiness_checker.h"
#include "updater/core/detector_version_checker.h"
#include "updater/core/firmware_file_parser.h"
#include "updater/core/firmware_image_extractor.h"
#include "updater/core/firmware_version_checker.h"
#include "updater/core/registry.h"

#include <QDebug>

namespace fwup {

namespace {

// Must equal the number of State values, since both name tables are sized by it and isKnownState()
// takes it as the upper bound.
constexpr int stateCount = 12;

// Indexed directly by the State value, so the order must follow the enum. State 5, for example,
// reads the sixth entry, AWAIT_FIRMWARE_SELECTION.
const char* const stateEnumNames[stateCount] = {
    "IDLE",
    "SEARCHING_FOR_DETECTOR",
    "MULTIPLE_DETECTORS_FOUND",
    "SEARCHING_FOR_UPDATES",
    "NO_UPDATES_AVAILABLE",
    "AWAIT_FIRMWARE_SELECTION",
    "DOWNLOADING_FIRMWARE",
    "EXTRACTING_FIRMWARE",
    "INSTALLING_FIRMWARE",
    "SUCCEEDED",
    "CONTINUING_INCOMPLETE_UPDATE",
    "FAILED",
};

// Same order as the enum again. A state inserted in the middle shifts every later name unless both
// tables are changed with it.
const char* const stateDisplayNames[stateCount] = {
    "Idle",
    "Searching For Detector",
    "Multiple Detectors Found",
    "Searching For Updates",
    "No Updates Available",
    "Awaiting Firmware Selection",
    "Downloading Firmware",
    "Extracting Firmware",
    "Installing Firmware",
    "Succeeded",
    "Continuing Incomplete Update",
    "Failed",
};

bool isKnownState(int state)
{
    // The cast to unsigned folds the test for negatives into the upper bound: -1 becomes the
    // largest unsigned value and fails the comparison, as does 12, while 0 to 11 pass.
    return static_cast<unsigned>(state) < static_cast<unsigned>(stateCount);
}

// Detector version first, then Pod, then GPR.
bool isHigher(const SoftwareVersion& detectorA, const SoftwareVersion& podA, const SoftwareVersion& gprA,
              const SoftwareVersion& detectorB, const SoftwareVersion& podB, const SoftwareVersion& gprB)
{
    // A lower-ranked version is looked at only on a tie, so a newer detector version wins even
    // when its Pod and GPR versions are older. When all three are equal the result is false, which
    // makes this a strict order.
    if (detectorA != detectorB)
        return detectorA > detectorB;
    if (podA != podB)
        return podA > podB;
    return gprA > gprB;
}

bool isHigher(const FirmwareCatalogEntry& a, const FirmwareCatalogEntry& b)
{
    return isHigher(a.detectorVersion, a.podVersion, a.gprVersion, b.detectorVersion, b.podVersion, b.gprVersion);
}

bool isHigher(const FirmwareUpdateStateMachine::AvailableFirmware& a,
              const FirmwareUpdateStateMachine::AvailableFirmware& b)
{
    return isHigher(a.detectorVersion, a.podVersion, a.gprVersion, b.detectorVersion, b.podVersion, b.gprVersion);
}

} // namespace

// An integer outside the enum gives a placeholder text instead of an index beyond the table.
QString FirmwareUpdateStateMachine::stateEnumName(State state)
{
    return QString::fromLatin1(isKnownState(state) ? stateEnumNames[state] : "?INVALID_STATE?");
}

QString FirmwareUpdateStateMachine::stateDisplayName(State state)
{
    return QString::fromLatin1(isKnownState(state) ? stateDisplayNames[state] : "Invalid Firmware Update State");
}

FirmwareUpdateStateMachine::FirmwareUpdateStateMachine(FirmwareCatalog* catalog, QObject* parent,
                                                       const Timing& timing)
    : QObject(parent), m_timing(timing), m_firmwareCatalog(catalog)
{
    // Registration lets these types travel through queued connections. The names given as text
    // match the qualified spelling, which Qt looks up when it resolves a signal or slot signature
    // at run time.
    qRegisterMetaType<FirmwareUpdateStateMachine::State>();
    qRegisterMetaType<FirmwareUpdateStateMachine::AvailableFirmware>(
        "fwup::FirmwareUpdateStateMachine::AvailableFirmware");
    qRegisterMetaType<UpdaterStatus>("fwup::UpdaterStatus");
}

// Both helpers are shared objects that may outlive this one. They are disconnected here, while the
// members their slots use still exist; QObject's own destructor would do it only after those
// members are gone.
FirmwareUpdateStateMachine::~FirmwareUpdateStateMachine()
{
    releaseUpdater();
    releaseLocator();
}

void FirmwareUpdateStateMachine::enterState(State state, bool ok, const QString& reason)
{
    // Entering the current state again emits nothing. The polling states rely on this: two
    // detectors seen on every tick announce MULTIPLE_DETECTORS_FOUND once.
    if (state == m_state)
        return;
    // The step signals report the state being left, and they go out before m_state changes, so a
    // listener that calls state() from them still sees the old one.
    const State previous = m_state;
    if (ok) {
        emit stateStepOk(previous);
    } else {
        qDebug() << "Failed to enter state" << qUtf8Printable(stateDisplayName(state)) << "because:" << reason;
        emit stateStepError(previous);
    }
    // Set before the next two signals, so that their listeners read the new state from state().
    m_state = state;
    emit stateEntered(state, reason);
    emit stateChanged(state);
}

void FirmwareUpdateStateMachine::tick()
{
    switch (m_state) {
    case EXTRACTING_FIRMWARE:
        // Extraction runs on the tick after the state was entered, not inside the selecting call,
        // so selectFirmware() returns first. It leaves this state whether it succeeds or fails, so
        // the next tick does not repeat it.
        startExtraction();
        break;
    case SEARCHING_FOR_DETECTOR:
    case MULTIPLE_DETECTORS_FOUND:
        // Several detectors are polled for as well: once only one remains, the next tick goes on
        // with it without a new startSearch().
        searchForDetector();
        break;
    case CONTINUING_INCOMPLETE_UPDATE:
        if (m_continuationTimer.elapsed() > m_timing.continuationLimitMs)
            enterState(FAILED);
        searchForDetector();
        break;
    default:
        break;
    }
}

void FirmwareUpdateStateMachine::startSearch()
{
    // In the states not listed the request is ignored, so a running download or installation is
    // not disturbed. The search itself begins with the next tick.
    switch (m_state) {
    case IDLE:
    case MULTIPLE_DETECTORS_FOUND:
    case NO_UPDATES_AVAILABLE:
    case FAILED:
        enterState(SEARCHING_FOR_DETECTOR);
        break;
    default:
        break;
    }
}

void FirmwareUpdateStateMachine::searchForDetector()
{
    const auto locators = globalRegistry<DetectorLocator>();
    // Without a registered locator or identifier no later tick could succeed, so this fails at
    // once instead of polling on.
    if (locators.isEmpty()) {
        qDebug("No locators available in global registry");
        enterFailed(QStringLiteral("System Error"));
        return;
    }
    const auto identifiers = globalRegistry<DetectorIdentifier>();
    if (identifiers.isEmpty()) {
        qDebug("No identifiers available in global registry");
        enterFailed(QStringLiteral("System Error"));
        return;
    }

    // Locations from all locators are collected before any is identified. A location listed by two
    // locators, or recognised by two identifiers, therefore counts as two detectors.
    QStringList locations;
    for (const auto& locator : locators)
        locations += locator->locate();

    QList<DetectorInfo> found;
    for (const QString& location : qAsConst(locations)) {
        for (const auto& identifier : identifiers) {
            DetectorInfo info;
            if (!identifier->identify(location, info))
                continue;
            found.append(info);
            // The second hit ends the search before m_detectorInfo is written, so no detector is
            // picked at random from several.
            if (found.size() >= 2) {
                enterState(MULTIPLE_DETECTORS_FOUND);
                return;
            }
            // Reached for the first hit only, because a second one has returned above. This keeps
            // the location paired with found.first().
            m_detectorLocation = location;
        }
    }
    // Nothing found is not an error: the state stays as it is and the next tick looks again.
    if (found.isEmpty())
        return;

    m_detectorInfo = found.first();

    // A continued update skips the readiness check, the remote search and the user's selection.
    // The detector may now be identified differently, so the candidates are rebuilt from the fresh
    // m_detectorInfo before one is selected and extracted.
    if (m_state == CONTINUING_INCOMPLETE_UPDATE) {
        refreshCandidates();
        if (!m_candidates.isEmpty() && selectLatestFirmware())
            startExtraction();
        else
            enterState(FAILED);
        return;
    }

    const auto checkers = globalRegistry<DetectorReadinessChecker>();
    if (checkers.isEmpty()) {
        qDebug("No detector readiness checker available in global registry");
    } else {
        // When several checkers apply to the type, the last one's result is kept. The result is
        // only recorded for readinessResult(); it does not hold back the search for updates.
        for (const auto& checker : checkers) {
            if (checker->appliesTo(m_detectorInfo.detectorType))
                m_readinessResult = checker->check(m_detectorLocation);
        }
    }

    searchForUpdates();
}

void FirmwareUpdateStateMachine::searchForUpdates()
{
    // The catalogue is read before the remote search, because the search result is compared with
    // these candidates and is added to them.
    refreshCandidates();
    const auto locators = globalRegistry<RemoteFirmwareLocator>();
    for (const auto& locator : locators) {
        // A locator that returns false does not handle this detector, and the next one is asked.
        // The first to accept is the only one used.
        if (!locator->searchForUpdates(m_detectorInfo))
            continue;
        releaseLocator();
        m_activeLocator = locator;
        // The connection is made after searchForUpdates() has returned, so a locator has to report
        // its end later, from the event loop, and not from within that call.
        connect(locator.data(), &RemoteFirmwareLocator::searchFinished, this,
                &FirmwareUpdateStateMachine::onSearchForUpdatesFinished);
        enterState(SEARCHING_FOR_UPDATES);
        return;
    }
    // No locator accepted the detector, so the catalogue alone decides what is offered.
    settleCandidates();
}

bool FirmwareUpdateStateMachine::hasFirmwareFor(int detectorType) const
{
    // Asks with the hardware versions of the current detector, so a model counts as having
    // firmware only if some of it fits that hardware.
    return !m_firmwareCatalog
                ->findFirmware(detectorType, m_detectorInfo.gprHardwareVersion, m_detectorInfo.podHardwareVersion,
                               m_detectorInfo.mdHardwareVersion)
                .isEmpty();
}

// The model of a detector in its bootloader with no usable record is a guess. When the catalogue
// has no firmware for it, the next model of the family that has, in the order of the guess, is
// taken instead, as uncertain as the first guess.
void FirmwareUpdateStateMachine::chooseGuessedModelWithFirmware()
{
    // A detector that was properly identified keeps its type even when there is no firmware for
    // it; only a guess may be replaced.
    if (!m_detectorInfo.speculative || hasFirmwareFor(m_detectorInfo.detectorType))
        return;
    for (const int model : guessedModelOrder(m_detectorInfo.detectorType)) {
        if (model != m_detectorInfo.detectorType && hasFirmwareFor(model)) {
            qWarning() << "No firmware for the assumed model"
                       << qUtf8Printable(detectorTypeName(m_detectorInfo.detectorType))
                       << "of the detector in its bootloader, assuming" << qUtf8Printable(detectorTypeName(model));
            // Written into m_detectorInfo itself, so the remote search, the version check and the
            // updater all work with the new model. The hardware versions stay as they were.
            m_detectorInfo.detectorType = model;
            return;
        }
    }
}

void FirmwareUpdateStateMachine::refreshCandidates()
{
    // Has to come first, as it may change the detector type that the query below uses.
    chooseGuessedModelWithFirmware();
    m_candidates.clear();
    const auto entries =
        m_firmwareCatalog->findFirmware(m_detectorInfo.detectorType, m_detectorInfo.gprHardwareVersion,
                                        m_detectorInfo.podHardwareVersion, m_detectorInfo.mdHardwareVersion);
    // Catalogue entries carry no downloader. A download offered by an earlier search is dropped
    // with the old list.
    for (const auto& entry : entries)
        m_candidates.append(FirmwareCandidate{entry, nullptr});
}

void FirmwareUpdateStateMachine::settleCandidates()
{
    // A detector in its bootloader has no firmware to be up to date with.
    if (m_candidates.isEmpty() && m_detectorInfo.bootloader) {
        const QString reason = QStringLiteral("No firmware for the detector in its bootloader");
        qWarning() << reason << qUtf8Printable(detectorTypeName(m_detectorInfo.detectorType));
        enterFailed(reason);
        return;
    }
    // An empty list means nothing to offer only for a detector that runs its application; the
    // bootloader case has been turned into a failure above.
    enterState(m_candidates.isEmpty() ? NO_UPDATES_AVAILABLE : AWAIT_FIRMWARE_SELECTION);
}

void FirmwareUpdateStateMachine::onSearchForUpdatesFinished()
{
    // The downloader is fetched before the locator is released, and its ownership moves from a
    // unique to a shared pointer, since the candidate is copied on selection.
    std::shared_ptr<FirmwareDownloader> downloader;
    if (m_activeLocator)
        downloader = m_activeLocator->createDownloader();
    releaseLocator();

    if (!downloader) {
        qInfo("Search for updates yielded no results");
    } else {
        const SoftwareVersion offered = downloader->detectorVersion();
        bool known = false;
        // Only the detector version is compared. If the catalogue already has the offered one, the
        // downloader is discarded and the catalogued package is used without a transfer.
        for (const auto& candidate : qAsConst(m_candidates))
            known = known || candidate.catalogEntry.detectorVersion == offered;
        if (!known) {
            FirmwareCatalogEntry entry;
            entry.detectorType = m_detectorInfo.detectorType;
            entry.gprVersion = downloader->gprVersion();
            entry.podVersion = downloader->podVersion();
            entry.detectorVersion = offered;
            // The hardware fields are taken from the connected detector, as the offer was made for
            // it. This entry is provisional: after the download processDownloadedFile() looks for
            // the catalogued one to replace it.
            entry.compatibleMdHardwareVersion = m_detectorInfo.mdHardwareVersion;
            entry.compatiblePodHardwareVersion = m_detectorInfo.podHardwareVersion;
            entry.compatibleGprHardwareVersion = m_detectorInfo.gprHardwareVersion;
            m_candidates.append(FirmwareCandidate{entry, downloader});
        }
    }
    settleCandidates();
}

QList<FirmwareUpdateStateMachine::AvailableFirmware> FirmwareUpdateStateMachine::availableFirmware() const
{
    QList<AvailableFirmware> result;
    for (const auto& candidate : m_candidates) {
        AvailableFirmware available;
        available.detectorVersion = candidate.catalogEntry.detectorVersion;
        available.podVersion = candidate.catalogEntry.podVersion;
        available.gprVersion = candidate.catalogEntry.gprVersion;
        // Without a downloader the defaults remain: no download required and a size of -1.
        if (candidate.downloader) {
            available.downloadRequired = true;
            available.downloadSize = candidate.downloader->expectedTransferSize();
        }
        result.append(available);
    }
    return result;
}

FirmwareUpdateStateMachine::AvailableFirmware FirmwareUpdateStateMachine::latestAvailableFirmware() const
{
    // The comparison starts from a default-constructed value, which is also what the caller gets
    // when there are no candidates. Of equal versions the earlier one is kept.
    AvailableFirmware latest;
    for (const auto& available : availableFirmware()) {
        if (isHigher(available, latest))
            latest = available;
    }
    return latest;
}

bool FirmwareUpdateStateMachine::selectFirmware(const SoftwareVersion& detector, const SoftwareVersion& pod,
                                                const SoftwareVersion& gpr)
{
    // The candidate list is settled only in this state; elsewhere it may be empty or about to be
    // replaced.
    if (m_state != AWAIT_FIRMWARE_SELECTION) {
        qDebug() << "Rejecting selection of firmware when not in" << qUtf8Printable(stateEnumName(m_state));
        return false;
    }
    for (const auto& candidate : qAsConst(m_candidates)) {
        const auto& entry = candidate.catalogEntry;
        // All three versions must match, so callers should pass back a triple taken from
        // availableFirmware().
        if (entry.detectorVersion != detector || entry.podVersion != pod || entry.gprVersion != gpr)
            continue;
        // A copy that shares the downloader with the entry in m_candidates.
        m_selectedFirmware = candidate;
        if (m_selectedFirmware.downloader)
            return startDownload(m_selectedFirmware.downloader.get());
        enterState(EXTRACTING_FIRMWARE);
        return true;
    }
    qInfo("Rejecting selecting FW version as we don't know about it");
    return false;
}

bool FirmwareUpdateStateMachine::selectLatestFirmware()
{
    if (m_state != AWAIT_FIRMWARE_SELECTION && m_state != CONTINUING_INCOMPLETE_UPDATE) {
        qDebug() << "Rejecting selection of latest firmware when in" << qUtf8Printable(stateEnumName(m_state));
        return false;
    }
    if (m_candidates.isEmpty()) {
        qInfo("Can't select latest firmware, because we don't know of any firmware");
        return false;
    }
    // Points into m_candidates, so the list must not change until the copy below is made; the loop
    // reads it through qAsConst to avoid detaching it.
    const FirmwareCandidate* best = &m_candidates.first();
    for (const auto& candidate : qAsConst(m_candidates)) {
        if (isHigher(candidate.catalogEntry, best->catalogEntry))
            best = &candidate;
    }
    m_selectedFirmware = *best;
    qInfo("Fulfilling request to select latest version");
    if (m_selectedFirmware.downloader)
        return startDownload(m_selectedFirmware.downloader.get());
    // During a continuation the state is left alone, because searchForDetector() calls
    // startExtraction() itself as soon as this returns true. A change to EXTRACTING_FIRMWARE is
    // needed only where the next tick has to start the work.
    if (m_state == AWAIT_FIRMWARE_SELECTION)
        enterState(EXTRACTING_FIRMWARE);
    return true;
}

// Each checker has a veto: one rejection is enough, any other result passes, and with no checker
// registered every version is acceptable.
bool FirmwareUpdateStateMachine::isFirmwareVersionAcceptable(const SoftwareVersion& version) const
{
    const auto checkers = globalRegistry<FirmwareVersionChecker>();
    for (const auto& checker : checkers) {
        if (checker->check(m_detectorInfo.detectorType, version) == CHECK_REJECTED)
            return false;
    }
    return true;
}

bool FirmwareUpdateStateMachine::isDetectorVersionAcceptable(const DetectorInfo& detector)
{
    const auto checkers = globalRegistry<DetectorVersionChecker>();
    for (const auto& checker : checkers) {
        if (checker->check(detector) == CHECK_REJECTED)
            return false;
    }
    return true;
}

// The machine enters DOWNLOADING_FIRMWARE before the downloader starts, so that a downloader
// that reports its end from start() itself leads on from that state. false when the download
// could not be started, including a downloader that fails at once.
bool FirmwareUpdateStateMachine::startDownload(FirmwareDownloader* downloader)
{
    // Opening creates the file and fixes its unique name, which is empty before that. Closing
    // keeps the file on disk until m_downloadFile is destroyed, so the downloader can open it by
    // name.
    if (!m_downloadFile.open()) {
        enterFailed(QStringLiteral("Failed to create temporary file for download. Permissions?"));
        return false;
    }
    m_downloadFile.close();

    // Unique connections keep the slots from running twice per signal when the same downloader is
    // started again.
    connect(downloader, &FirmwareDownloader::downloadProgress, this,
            &FirmwareUpdateStateMachine::onDownloaderProgressed, Qt::UniqueConnection);
    connect(downloader, &FirmwareDownloader::finished, this, &FirmwareUpdateStateMachine::onDownloaderFinished,
            Qt::UniqueConnection);
    downloader->setTargetFileName(m_downloadFile.fileName());
    enterState(DOWNLOADING_FIRMWARE);
    downloader->start();
    return m_state != FAILED;
}

void FirmwareUpdateStateMachine::onDownloaderProgressed(int percent)
{
    m_downloadPercent = percent;
    emit downloadProgress(percent);
}

void FirmwareUpdateStateMachine::onDownloaderFinished(bool success)
{
    // Only the selection's reference is dropped. The candidate list still holds the downloader, so
    // it is not destroyed while its own signal is being delivered.
    if (m_selectedFirmware.downloader)
        m_selectedFirmware.downloader.reset();
    else
        qCritical("Logic error. Selected firmware doesn't have associated downloader, when it should");

    // The catalogue is touched only after a successful transfer. From here on the selection has no
    // downloader and is treated like catalogued firmware.
    const QString reason = success ? processDownloadedFile() : QStringLiteral("Download of firmware failed");
    if (!reason.isEmpty()) {
        qWarning() << reason;
        enterFailed(reason);
        return;
    }
    enterState(EXTRACTING_FIRMWARE);
}

// Catalogues the downloaded package and re-selects the chosen firmware from the catalogue.
// Gives the reason of the failure, or an empty text.
QString FirmwareUpdateStateMachine::processDownloadedFile()
{
    const auto parsers = globalRegistry<FirmwareFileParser>();
    if (parsers.isEmpty())
        return QStringLiteral("No firmware file parser registered");

    QVector<FirmwareCatalogEntry> entries;
    // Every parser reads the file and the results are joined, so a parser that does not know the
    // format simply adds nothing. Only an empty total is a failure.
    for (const auto& parser : parsers)
        entries += parser->parse(m_downloadFile.fileName());
    if (entries.isEmpty())
        return QStringLiteral("No firmwares found in the downloaded file");

    if (!m_firmwareCatalog->addPackageFirmware(entries))
        return QStringLiteral("Failed to add downloaded firmware to catalog");

    // Asked again after adding, because a package may hold firmware for other detectors only;
    // being catalogued does not mean that it fits this one.
    const auto available =
        m_firmwareCatalog->findFirmware(m_detectorInfo.detectorType, m_detectorInfo.gprHardwareVersion,
                                        m_detectorInfo.podHardwareVersion, m_detectorInfo.mdHardwareVersion);
    if (available.isEmpty())
        return QStringLiteral("Firmware downloaded for detector is not available in catalog");

    FirmwareCatalogEntry& selected = m_selectedFirmware.catalogEntry;
    for (const auto& entry : available) {
        // The GPR version is not compared, so the catalogued entry may bring a different one from
        // the offer. Taking over the whole entry also supplies the path of the stored package.
        if (entry.detectorVersion == selected.detectorVersion && entry.podVersion == selected.podVersion) {
            selected = entry;
            break;
        }
    }
    return QString();
}

void FirmwareUpdateStateMachine::startExtraction()
{
    const auto extractors = globalRegistry<FirmwareImageExtractor>();
    if (extractors.isEmpty()) {
        enterFailed(QStringLiteral("System Error"));
        return;
    }
    // Opened and closed only to obtain a unique existing file, whose path is given to the
    // extractors to write the image to.
    if (!m_extractionFile.open()) {
        const QString reason =
            QStringLiteral("Failed to create temp file for extracting: ") + m_extractionFile.errorString();
        qWarning() << reason;
        enterFailed(reason);
        return;
    }
    m_extractionFile.close();
    const QString imagePath = m_extractionFile.fileName();

    // Checked right before use, since the stored package may have changed since it was catalogued.
    if (!m_firmwareCatalog->confirmFirmware(m_selectedFirmware.catalogEntry)) {
        qWarning() << "The catalogued package of the selected firmware is damaged:"
                   << m_selectedFirmware.catalogEntry.filePath;
        enterFailed(QStringLiteral("Invalid Firmware File"));
        return;
    }

    qDebug() << "Finding an extractor to extract from" << m_selectedFirmware.catalogEntry.filePath;
    for (const auto& extractor : extractors) {
        if (extractor->extract(m_selectedFirmware.catalogEntry, imagePath)) {
            // From now on the selection names the extracted image and no longer the package. A
            // continuation selects from the catalogue again before extracting, which puts the
            // package path back.
            m_selectedFirmware.catalogEntry.filePath = imagePath;
            startUpdate();
            return;
        }
    }
    enterFailed(QStringLiteral("Invalid Firmware File"));
}

void FirmwareUpdateStateMachine::startUpdate()
{
    const auto updaters = globalRegistry<DetectorUpdater>();
    if (updaters.isEmpty()) {
        qDebug("There are no detecor updaters in the global registry. Config error?");
        enterFailed(QStringLiteral("System Error"));
        return;
    }

    QSharedPointer<DetectorUpdater> winner;
    for (const auto& updater : updaters) {
        // Accepting means that the update has been started, so the loop must stop at the first
        // updater that returns true; asking another would start a second update.
        if (updater->performUpdate(m_detectorInfo, m_detectorLocation, m_selectedFirmware.catalogEntry)) {
            winner = updater;
            break;
        }
    }
    if (!winner) {
        qWarning() << "There were no updaters capable of updating detector at" << m_detectorLocation;
        enterFailed(QStringLiteral("No capable updaters"));
        return;
    }

    qDebug("Async update process starting");
    // After an incomplete step the same updater may win again while still connected. Connecting it
    // a second time would deliver each signal twice, so connections are made only for a new
    // winner.
    if (winner != m_activeUpdater) {
        releaseUpdater();
        m_activeUpdater = winner;
        connect(winner.data(), &DetectorUpdater::finished, this, &FirmwareUpdateStateMachine::onUpdaterFinished);
        connect(winner.data(), &DetectorUpdater::updateProgress, this,
                &FirmwareUpdateStateMachine::onUpdaterProgressed);
    }
    enterState(INSTALLING_FIRMWARE);
}

void FirmwareUpdateStateMachine::onUpdaterProgressed(bool determinate, int percent)
{
    // Stored as well as emitted, so that the window can read the latest progress at any time.
    m_installDeterminate = determinate;
    m_installPercent = percent;
    emit installProgress(determinate, percent);
}

void FirmwareUpdateStateMachine::onUpdaterFinished(UpdaterStatus status)
{
    if (status == STATUS_INCOMPLETE) {
        // Started anew for each incomplete step, so the limit applies to one reappearance of the
        // detector and not to the whole update. The updater stays connected for the continuation.
        m_continuationTimer.restart();
        enterState(CONTINUING_INCOMPLETE_UPDATE);
        return;
    }
    releaseUpdater();
    if (status == STATUS_FAILED) {
        qWarning("The firmware installation process failed");
        enterFailed(QStringLiteral("Error while updating"));
        return;
    }
    const int type = m_detectorInfo.detectorType;
    // For these two types a finished installation is not the end of the workflow: the detector is
    // searched for again and goes through the update search anew. Other types end in SUCCEEDED.
    enterState(type == YARL_CB_NO_APP || type == YARL_UIM_NO_APP ? SEARCHING_FOR_DETECTOR : SUCCEEDED);
}

void FirmwareUpdateStateMachine::releaseUpdater()
{
    if (!m_activeUpdater)
        return;
    // Removes every connection from the updater to this object before the reference goes, so an
    // updater still held elsewhere cannot report into a later workflow.
    m_activeUpdater->disconnect(this);
    m_activeUpdater.reset();
}

void FirmwareUpdateStateMachine::releaseLocator()
{
    if (!m_activeLocator)
        return;
    // Keeps a late searchFinished from the old locator from settling the candidates of a newer
    // search.
    m_activeLocator->disconnect(this);
    m_activeLocator.reset();
}

void FirmwareUpdateStateMachine::abortUpdate()
{
    releaseUpdater();
    if (m_selectedFirmware.downloader) {
        m_selectedFirmware.downloader->disconnect(this);
        m_selectedFirmware.downloader.reset();
    }
    releaseLocator();
    qDebug("Aborting update process - going idle.");
    enterState(IDLE);
}

} // namespace fwup
