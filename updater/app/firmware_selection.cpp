/*
 * Turns detector and firmware versions into what the user sees: the page to show, the version
 * texts on it and the list of firmware to restore. A version of all zeros stands for a part that
 * is absent or unreported, and that decides which suffixes a text gets. The functions work on the
 * values passed in and return new ones; the only thing kept between calls is one constant text.
 */
#include "updater/app/firmware_selection.h"

#include "updater/core/software_version.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

const QString zeroVersion = fwup::formatSoftwareVersion(fwup::SoftwareVersion());

QString text(const fwup::SoftwareVersion& version)
{
    return fwup::formatSoftwareVersion(version);
}

bool isZero(const fwup::SoftwareVersion& version)
{
    return version == fwup::SoftwareVersion();
}

QString suffix(const fwup::SoftwareVersion& version)
{
    return QLatin1Char('-') + text(version);
}

bool hasPod(const fwup::DetectorInfo& detector)
{
    // Either sign is enough: a pod with a hardware version but software 0.0.0 still counts, and
    // then shows as "-0.0.0".
    return !isZero(detector.podSoftwareVersion) || detector.podHardwareVersion != 0;
}

} // namespace

QString downloadAndInstallText(int bytes)
{
    if (bytes <= 0)
        return QCoreApplication::translate("QCoreApplication", "<b>DOWNLOAD AND INSTALL</b>");
    // A megabyte is 1,000,000 bytes here: 12345678 becomes 12.35, with the decimal sign of the
    // locale because of %L1.
    return QCoreApplication::translate("QCoreApplication", "<b>DOWNLOAD AND INSTALL</b> (%L1MB)")
        .arg(bytes / 1000000.0, 0, 'f', 2);
}

QString identifiedText(const QString& name)
{
    return QCoreApplication::translate("MainWindow", "%1 identified.\n\nChecking for updates...").arg(name);
}

namespace fwup {

const QString& zeroVersionText()
{
    return zeroVersion;
}

FirmwareChoice chooseFirmwarePage(const DetectorInfo& detector, const AvailableFirmware& latest)
{
    FirmwareChoice choice;
    choice.currentText = text(detector.detectorSoftwareVersion);
    choice.newText = text(latest.detectorVersion);
    if (hasPod(detector))
        choice.currentText += suffix(detector.podSoftwareVersion);
    if (!isZero(latest.podVersion))
        choice.newText += suffix(latest.podVersion);
    if (!isZero(detector.gprSoftwareVersion))
        choice.currentText += suffix(detector.gprSoftwareVersion);
    if (!isZero(latest.gprVersion))
        choice.newText += suffix(latest.gprVersion);

    // A detector in its bootloader runs no application firmware, so it is never up to date.
    const bool upToDate = !detector.bootloader && detector.detectorSoftwareVersion >= latest.detectorVersion
        && detector.podSoftwareVersion >= latest.podVersion && detector.gprSoftwareVersion >= latest.gprVersion;
    // All three parts must be at least as new: detector 2.0.0 with pod 1.0.0 is not up to date
    // against 2.0.0 with pod 1.1.0.
    if (upToDate)
        choice.page = FirmwareChoice::UP_TO_DATE;
    else if (latest.downloadRequired)
        choice.page = FirmwareChoice::DOWNLOAD_AVAILABLE;
    else
        choice.page = FirmwareChoice::UPDATES_AVAILABLE;
    return choice;
}

QString upToDateVersionText(const DetectorInfo& detector)
{
    QString result = text(detector.detectorSoftwareVersion);
    if (hasPod(detector))
        result += suffix(detector.podSoftwareVersion);
    if (!isZero(detector.gprSoftwareVersion))
        result += suffix(detector.gprSoftwareVersion);
    return result;
}

QString restorePageVersionText(const DetectorInfo& detector)
{
    // One reported part is enough for a text, which then starts with the detector version even if
    // that is 0.0.0.
    if (isZero(detector.detectorSoftwareVersion) && isZero(detector.podSoftwareVersion)
        && isZero(detector.gprSoftwareVersion))
        return QString();
    QString result = text(detector.detectorSoftwareVersion);
    if (hasPod(detector))
        result += suffix(detector.podSoftwareVersion);
    // Stricter than the up-to-date page: the GPR version appears here only when a GPR hardware
    // version was reported too.
    if (!isZero(detector.gprSoftwareVersion) && detector.gprHardwareVersion != 0)
        result += suffix(detector.gprSoftwareVersion);
    return result;
}

QList<AvailableFirmware> restoreCandidates(QList<AvailableFirmware> available, const DetectorInfo& detector)
{
    // The sort is stable, so firmware with equal detector versions keeps the order it came in.
    std::stable_sort(available.begin(), available.end(), [](const AvailableFirmware& a, const AvailableFirmware& b) {
        return a.detectorVersion < b.detectorVersion;
    });
    // All three versions must match to be left out: the same detector version with another pod
    // version stays on offer.
    const auto installed = [&detector](const AvailableFirmware& firmware) {
        return firmware.detectorVersion == detector.detectorSoftwareVersion
            && firmware.podVersion == detector.podSoftwareVersion && firmware.gprVersion == detector.gprSoftwareVersion;
    };
    available.erase(std::remove_if(available.begin(), available.end(), installed), available.end());
    return available;
}

QString restoreItemText(const AvailableFirmware& firmware)
{
    // With a GPR version the pod is written even when it is zero, which keeps the GPR in third
    // place: 1.2.0-0.0.0-3.0.0.
    if (!isZero(firmware.gprVersion))
        return QStringLiteral("%1-%2-%3").arg(text(firmware.detectorVersion), text(firmware.podVersion),
                                              text(firmware.gprVersion));
    if (!isZero(firmware.podVersion))
        return QStringLiteral("%1-%2").arg(text(firmware.detectorVersion), text(firmware.podVersion));
    return text(firmware.detectorVersion);
}

} // namespace fwup
