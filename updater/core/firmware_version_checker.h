#pragma once

#include "updater/core/check_results.h"
#include "updater/core/software_version.h"

#include <QObject>

namespace fwup {

class FirmwareVersionChecker : public QObject
{
    Q_OBJECT
public:
    explicit FirmwareVersionChecker(QObject* parent = nullptr) : QObject(parent) {}

    // A VersionCheckResult for an offered firmware version.
    virtual int check(int detectorType, const fwup::SoftwareVersion& version) = 0;
};

} // namespace fwup
