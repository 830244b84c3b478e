/*
 * Interface that reports the readiness of the detector at a location, for the detector types it
 * applies to.
 */
#pragma once

#include <QString>

namespace fwup {

class DetectorReadinessChecker
{
public:
    virtual ~DetectorReadinessChecker() = default;
    // A DetectorReadiness value.
    virtual int check(const QString& location) = 0;
    virtual bool appliesTo(const int& detectorType) = 0;
};

} // namespace fwup
