#pragma once

#include "tests/support/fake_components.h"
#include "updater/app/main_window.h"
#include "updater/core/detector_version_checker.h"
#include "updater/core/firmware_version_checker.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QSharedPointer>
#include <QStackedWidget>
#include <QString>

#include <memory>

namespace fwup::test {

using Machine = FirmwareUpdateStateMachine;

inline SoftwareVersion version(quint8 major, quint8 minor, quint8 patch)
{
    return SoftwareVersion{major, minor, patch};
}

// Rejects the versions it is given, accepts every other.
class RejectingDetectorVersionChecker : public DetectorVersionChecker
{
public:
    int check(const DetectorInfo& detector) override
    {
        for (const auto& rejected : qAsConst(versions)) {
            if (rejected == detector.detectorSoftwareVersion)
                return CHECK_REJECTED;
        }
        return CHECK_ACCEPTED;
    }
    QVector<SoftwareVersion> versions;
};

class RejectingFirmwareVersionChecker : public FirmwareVersionChecker
{
public:
    int check(int, const SoftwareVersion& version) override
    {
        for (const auto& rejected : qAsConst(versions)) {
            if (rejected == version)
                return CHECK_REJECTED;
        }
        return CHECK_ACCEPTED;
    }
    QVector<SoftwareVersion> versions;
};

// Fake components behind a real state machine and a real window. The window is built by open(),
// so that a test can set up the registries and the catalogue first.
struct WindowWorld
{
    WindowWorld();
    ~WindowWorld();

    void open();
    // A detector at "HID::one" (or the given location) with the given versions.
    DetectorInfo& attach(int type = TORVIK_MODEL_2, const QString& location = QStringLiteral("HID::one"));
    // A catalogued firmware for the detector attached at that location.
    void catalogue(const SoftwareVersion& detectorVersion, const SoftwareVersion& pod = SoftwareVersion(),
                   const SoftwareVersion& gpr = SoftwareVersion(), const QString& location = QStringLiteral("HID::one"));
    // A remote locator that offers a download of that version after its search.
    void offerDownload(int type, const SoftwareVersion& detectorVersion, int size);

    // Runs the workflow until it waits for the firmware choice (or finds none).
    void reachChoice();

    QString page() const;
    template <typename T>
    T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // The children that are shown when their page is current.
    bool shown(const char* name) const;

    RegistryReset reset;
    FakeFirmwareCatalog catalog;
    QSharedPointer<FakeDetectorLocator> locator = QSharedPointer<FakeDetectorLocator>::create();
    QSharedPointer<FakeDetectorIdentifier> identifier = QSharedPointer<FakeDetectorIdentifier>::create();
    QSharedPointer<FakeFirmwareImageExtractor> extractor = QSharedPointer<FakeFirmwareImageExtractor>::create();
    QSharedPointer<FakeDetectorUpdater> updater = QSharedPointer<FakeDetectorUpdater>::create();
    QSharedPointer<FakeFirmwareFileParser> parser = QSharedPointer<FakeFirmwareFileParser>::create();
    QSharedPointer<RejectingDetectorVersionChecker> detectorChecker =
        QSharedPointer<RejectingDetectorVersionChecker>::create();
    QSharedPointer<RejectingFirmwareVersionChecker> firmwareChecker =
        QSharedPointer<RejectingFirmwareVersionChecker>::create();
    QSharedPointer<FakeRemoteFirmwareLocator> remote;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<MainWindow> window;
};

} // namespace fwup::test
