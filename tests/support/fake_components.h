#pragma once

#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/detector_readiness_checker.h"
#include "updater/core/detector_updater.h"
#include "updater/core/firmware_catalog.h"
#include "updater/core/firmware_downloader.h"
#include "updater/core/firmware_file_parser.h"
#include "updater/core/firmware_image_extractor.h"
#include "updater/core/remote_firmware_locator.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <memory>

// Scriptable stand-ins for the components the update workflow reaches through the registries.
// Each records what it was asked and answers as the test has set it up.
namespace fwup::test {

// Empties every registry the workflow walks, when made and again when destroyed, so that one
// test executable can set up several worlds in turn.
class RegistryReset
{
public:
    RegistryReset() { clearAll(); }
    ~RegistryReset() { clearAll(); }
    RegistryReset(const RegistryReset&) = delete;
    RegistryReset& operator=(const RegistryReset&) = delete;

    static void clearAll();
};

class FakeDetectorLocator : public DetectorLocator
{
public:
    QStringList locate() override;

    QStringList locations;
    int calls = 0;
};

// Knows one detector per location.
class FakeDetectorIdentifier : public DetectorIdentifier
{
public:
    bool identify(const QString& location, DetectorInfo& out) override;

    QMap<QString, DetectorInfo> detectors;
    QStringList asked;
};

class FakeReadinessChecker : public DetectorReadinessChecker
{
public:
    FakeReadinessChecker(int detectorType, int answer) : detectorType(detectorType), answer(answer) {}
    int check(const QString& location) override;
    bool appliesTo(const int& type) override { return type == detectorType; }

    int detectorType;
    int answer;
    QStringList checked;
};

// Writes its content to the target file when it finishes successfully.
class FakeFirmwareDownloader : public FirmwareDownloader
{
public:
    enum class Mode {
        WaitForTest,    // start() returns; the test calls finish()
        SucceedAtOnce,  // start() finishes successfully before it returns
        FailAtOnce,     // start() reports a failure before it returns
    };

    FakeFirmwareDownloader();
    ~FakeFirmwareDownloader() override;

    SoftwareVersion detectorVersion() const override { return detector; }
    SoftwareVersion gprVersion() const override { return gpr; }
    SoftwareVersion podVersion() const override { return pod; }
    int expectedTransferSize() const override { return size; }
    void start() override;

    void progress(int percent) { emit downloadProgress(percent); }
    void finish(bool success);

    SoftwareVersion detector;
    SoftwareVersion pod;
    SoftwareVersion gpr;
    int size = 0;
    QByteArray content;
    Mode mode = Mode::WaitForTest;
    int starts = 0;

    // Number of fake downloaders alive in the process.
    static int alive;
};

// What a FakeRemoteFirmwareLocator offers after its search.
struct DownloadOffer
{
    SoftwareVersion detector;
    SoftwareVersion pod;
    SoftwareVersion gpr;
    int size = 0;
    QByteArray content;
    FakeFirmwareDownloader::Mode mode = FakeFirmwareDownloader::Mode::WaitForTest;
};

// Serves one detector type; its search ends when the test calls finishSearch().
class FakeRemoteFirmwareLocator : public RemoteFirmwareLocator
{
public:
    explicit FakeRemoteFirmwareLocator(int detectorType) : detectorType(detectorType) {}

    bool searchForUpdates(const DetectorInfo& detector) override;
    std::unique_ptr<FirmwareDownloader> createDownloader() override;
    void finishSearch() { emit searchFinished(); }

    int detectorType;
    int searches = 0;
    // Without an offer the search yields no downloader.
    std::unique_ptr<DownloadOffer> offer;
    // The downloader handed out last, while it lives.
    QPointer<FakeFirmwareDownloader> lastDownloader;
};

// Recognises packages by their exact contents; the entries it lists name the parsed file.
class FakeFirmwareFileParser : public FirmwareFileParser
{
public:
    QVector<FirmwareCatalogEntry> parse(const QString& packagePath) override;
    void addPackage(const QByteArray& content, const QVector<FirmwareCatalogEntry>& entries);

    QStringList parsed;

private:
    QMap<QByteArray, QVector<FirmwareCatalogEntry>> m_packages;
};

class FakeFirmwareImageExtractor : public FirmwareImageExtractor
{
public:
    bool extract(const FirmwareCatalogEntry& firmware, const QString& outputPath) override;

    bool accepts = true;
    QByteArray image = QByteArrayLiteral("plain firmware image");
    QVector<FirmwareCatalogEntry> asked;
};

class FakeDetectorUpdater : public DetectorUpdater
{
public:
    struct Call
    {
        DetectorInfo detector;
        QString location;
        FirmwareCatalogEntry firmware;
        // Contents of the firmware's file when the update was requested.
        QByteArray image;
    };

    bool performUpdate(const DetectorInfo& detector, const QString& location,
                       const FirmwareCatalogEntry& firmware) override;
    void progress(bool determinate, int percent) { emit updateProgress(determinate, percent); }
    void finish(UpdaterStatus status) { emit finished(status); }

    bool accepts = true;
    QVector<Call> calls;
};

// An in-memory catalogue: entries of equal versions and hardware replace each other.
class FakeFirmwareCatalog : public FirmwareCatalog
{
public:
    bool addOrUpdateFirmware(const FirmwareCatalogEntry& entry) override;
    bool addPackageFirmware(const QVector<FirmwareCatalogEntry>& entries) override;
    QVector<FirmwareCatalogEntry> findFirmware(int detectorType, quint8 gprHardwareVersion, quint8 podHardwareVersion,
                                               quint8 mdHardwareVersion) override;

    QVector<FirmwareCatalogEntry> entries;
    // Every entry given, by either way in.
    QVector<FirmwareCatalogEntry> added;
    // The entries of each package import, and the count of entries added one by one.
    QVector<QVector<FirmwareCatalogEntry>> packageImports;
    int singleAdds = 0;
    bool acceptsAdds = true;

private:
    bool store(const FirmwareCatalogEntry& entry);
};

} // namespace fwup::test
