#pragma once

#include "updater/core/detector_info.h"
#include "updater/core/firmware_catalog_entry.h"
#include "updater/core/updater_status.h"

#include <QObject>
#include <QString>

namespace fwup {

class DetectorUpdater : public QObject
{
    Q_OBJECT
public:
    explicit DetectorUpdater(QObject* parent = nullptr) : QObject(parent) {}

    // false when the detector is not this updater's or it cannot start; true when an installation
    // has started, whose end finished() reports.
    virtual bool performUpdate(const fwup::DetectorInfo& detector, const QString& location,
                               const fwup::FirmwareCatalogEntry& firmware) = 0;

signals:
    void updateProgress(bool determinate, int percent);
    void finished(fwup::UpdaterStatus status);
};

} // namespace fwup
