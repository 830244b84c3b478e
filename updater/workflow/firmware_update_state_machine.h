/*
 * Declares the update workflow as a QObject that a window polls and listens to. The owner calls
 * startSearch(), keeps calling tick(), and selects a firmware once AWAIT_FIRMWARE_SELECTION is
 * reached; progress and results come back through the signals or the plain getters. Helpers such
 * as locators, downloaders and updaters report to the private slots, which move the state on.
 */
#pragma once

#include "updater/core/check_results.h"
#include "updater/core/detector_info.h"
#include "updater/core/detector_updater.h"
#include "updater/core/firmware_catalog.h"
#include "updater/core/firmware_downloader.h"
#include "updater/core/remote_firmware_locator.h"
#include "updater/core/software_version.h"
#include "updater/core/updater_status.h"
#include "updater/workflow/firmware_candidate.h"

#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTemporaryFile>

#include <memory>

namespace fwup {

// Time-outs of the update workflow; tests may shorten them.
struct FirmwareUpdateTiming
{
    // An incomplete update fails when the detector is not found again within this time.
    qint64 continuationLimitMs = 10000;
};

// The workflow of one firmware update: finds one detector, offers the firmware that fits it,
// obtains the chosen one (download, extraction) and hands it to a detector updater. Driven by
// tick() from the window's timer; it has no timer of its own.
class FirmwareUpdateStateMachine : public QObject
{
    Q_OBJECT
public:
    // The values are fixed because they index the name tables in the implementation and go out as
    // plain uint in some signals. A new state needs an entry in both tables.
    enum State {
        IDLE = 0,
        SEARCHING_FOR_DETECTOR = 1,
        MULTIPLE_DETECTORS_FOUND = 2,
        SEARCHING_FOR_UPDATES = 3,
        NO_UPDATES_AVAILABLE = 4,
        AWAIT_FIRMWARE_SELECTION = 5,
        DOWNLOADING_FIRMWARE = 6,
        EXTRACTING_FIRMWARE = 7,
        INSTALLING_FIRMWARE = 8,
        SUCCEEDED = 9,
        CONTINUING_INCOMPLETE_UPDATE = 10,
        FAILED = 11,
    };
    Q_ENUM(State)

    // What the window sees of one candidate.
    struct AvailableFirmware
    {
        SoftwareVersion detectorVersion;
        SoftwareVersion podVersion;
        SoftwareVersion gprVersion;
        // True when the candidate still has a downloader, so selecting it starts a transfer before
        // extraction.
        bool downloadRequired = false;
        // An estimate in bytes from the downloader, or -1 when nothing has to be downloaded.
        int downloadSize = -1;
    };

    using Timing = FirmwareUpdateTiming;

    static QString stateEnumName(State state);
    static QString stateDisplayName(State state);

    // The catalogue is neither owned nor checked for null: it must be valid and outlive this
    // object.
    explicit FirmwareUpdateStateMachine(FirmwareCatalog* catalog, QObject* parent = nullptr,
                                        const Timing& timing = Timing());
    ~FirmwareUpdateStateMachine() override;

    void tick();
    void startSearch();

    // True means the work was accepted, not finished. False covers a wrong state, an unknown
    // version triple and a download that could not be started.
    bool selectFirmware(const SoftwareVersion& detector, const SoftwareVersion& pod, const SoftwareVersion& gpr);
    bool selectLatestFirmware();
    QList<AvailableFirmware> availableFirmware() const;
    AvailableFirmware latestAvailableFirmware() const;
    bool isFirmwareVersionAcceptable(const SoftwareVersion& version) const;
    // Static because the answer depends only on the given detector and the registered checkers,
    // not on the workflow.
    static bool isDetectorVersionAcceptable(const DetectorInfo& detector);

    State state() const { return m_state; }
    const DetectorInfo& detectorInfo() const { return m_detectorInfo; }
    int readinessResult() const { return m_readinessResult; }
    int downloadPercent() const { return m_downloadPercent; }
    bool installDeterminate() const { return m_installDeterminate; }
    int installPercent() const { return m_installPercent; }

signals:
    // Carries the reason of a failure as its message; the text is empty for ordinary transitions.
    void stateEntered(uint state, QString message);
    void stateChanged(fwup::FirmwareUpdateStateMachine::State state);
    void stateStepOk(uint previous);
    // Names the state that was left because of a failure, not the failed state itself.
    void stateStepError(uint previous);
    void downloadProgress(int percent);
    void installProgress(bool determinate, int percent);

private slots:
    void onSearchForUpdatesFinished();
    void onDownloaderProgressed(int percent);
    void onDownloaderFinished(bool success);
    void onUpdaterProgressed(bool determinate, int percent);
    void onUpdaterFinished(fwup::UpdaterStatus status);

private:
    // With ok false the step being left is reported as failed and the reason is logged.
    void enterState(State state, bool ok = true, const QString& reason = QString());
    void enterFailed(const QString& reason) { enterState(FAILED, false, reason); }
    void searchForDetector();
    void searchForUpdates();
    bool hasFirmwareFor(int detectorType) const;
    void chooseGuessedModelWithFirmware();
    void refreshCandidates();
    void settleCandidates();
    bool startDownload(FirmwareDownloader* downloader);
    // An empty result means success.
    QString processDownloadedFile();
    void startExtraction();
    void startUpdate();
    void releaseUpdater();
    void releaseLocator();
    void abortUpdate();

    Timing m_timing;
    QElapsedTimer m_continuationTimer;
    State m_state = IDLE;
    DetectorInfo m_detectorInfo;
    // Belongs to the same detector as m_detectorInfo; updaters receive both together.
    QString m_detectorLocation;
    int m_readinessResult = READINESS_NONE;
    // Rebuilt for each detector found, then extended by at most one downloadable offer.
    QList<FirmwareCandidate> m_candidates;
    // A copy, so its file path can be changed without touching the list.
    FirmwareCandidate m_selectedFirmware;
    FirmwareCatalog* m_firmwareCatalog;
    // The temporary files live as long as this object and are deleted with it.
    QTemporaryFile m_downloadFile;
    QTemporaryFile m_extractionFile;
    // Set only while a remote search is running.
    QSharedPointer<RemoteFirmwareLocator> m_activeLocator;
    // Kept across an incomplete update and released on success or failure.
    QSharedPointer<DetectorUpdater> m_activeUpdater;
    int m_downloadPercent = 0;
    bool m_installDeterminate = false;
    int m_installPercent = 0;
};

} // namespace fwup

// Has to stand outside the namespace and after the complete type; it lets the type be stored in a
// QVariant and be registered for queued signals.
Q_DECLARE_METATYPE(fwup::FirmwareUpdateStateMachine::AvailableFirmware)
