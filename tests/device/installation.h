#pragma once

#include "updater/core/detector_info.h"
#include "updater/core/detector_updater.h"
#include "updater/core/firmware_catalog_entry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace fwup::test {

// Bytes that look like an image: the same for the same size.
QByteArray randomImage(int size);

struct InstallationResult
{
    bool started = false;
    // Number of finished signals seen (1 for a sound run).
    int finishedSignals = 0;
    UpdaterStatus status = STATUS_FAILED;
    // Every updateProgress as (determinate, percent).
    QList<QList<QVariant>> progress;
    qint64 elapsedMs = 0;
    // From the first progress report (the start of the transfer) to the last.
    qint64 transferMs = 0;
};

// Starts the update and runs the event loop until it has finished (or limitMs has passed),
// then a little longer to catch a second end.
InstallationResult runInstallation(DetectorUpdater& updater, const DetectorInfo& detector, const QString& location,
                                   const FirmwareCatalogEntry& firmware, int limitMs = 15000);

} // namespace fwup::test
