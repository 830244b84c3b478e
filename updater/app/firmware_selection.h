#pragma once

#include "updater/core/detector_info.h"
#include "updater/workflow/firmware_update_state_machine.h"

#include <QList>
#include <QString>

// The go text of a firmware that must be downloaded first: the size in megabytes with two
// decimals in the user's locale, or no size at all for 0 bytes or less.
QString downloadAndInstallText(int bytes);
// The identified page's text for a detector of that name.
QString identifiedText(const QString& name);

namespace fwup {

using AvailableFirmware = FirmwareUpdateStateMachine::AvailableFirmware;

// Which of the three firmware-choice pages (the restore page aside) fits the detector and the
// latest firmware on offer, with the two version texts that page shows.
struct FirmwareChoice
{
    enum Page { UP_TO_DATE, UPDATES_AVAILABLE, DOWNLOAD_AVAILABLE };

    Page page = UP_TO_DATE;
    // The detector's version, with "-pod" and "-gpr" suffixes where the detector has them.
    QString currentText;
    // The latest firmware's version, with its own Pod and GPR suffixes.
    QString newText;
};

FirmwareChoice chooseFirmwarePage(const DetectorInfo& detector, const AvailableFirmware& latest);

// The "0.0.0" of a detector that reported no version.
const QString& zeroVersionText();

// The installed version as the up-to-date page shows it.
QString upToDateVersionText(const DetectorInfo& detector);
// The installed version as the restore page shows it; empty when the detector reported none.
QString restorePageVersionText(const DetectorInfo& detector);

// The firmware the restore list offers, lowest detector version first, without the one installed.
QList<AvailableFirmware> restoreCandidates(QList<AvailableFirmware> available, const DetectorInfo& detector);
// An item of the restore list: detector version, then Pod and GPR versions where present.
QString restoreItemText(const AvailableFirmware& firmware);

} // namespace fwup
