#pragma once

#include "updater/core/check_results.h"
#include "updater/core/detector_info.h"

#include <QObject>

namespace fwup {

class DetectorVersionChecker : public QObject
{
    Q_OBJECT
public:
    explicit DetectorVersionChecker(QObject* parent = nullptr) : QObject(parent) {}

    // A VersionCheckResult for the detector's software version.
    virtual int check(const fwup::DetectorInfo& detector) = 0;
};

} // namespace fwup
