#pragma once

#include <QStringList>

namespace fwup {

class DetectorLocator
{
public:
    virtual ~DetectorLocator() = default;
    // Location strings of the detectors seen now, possibly none.
    virtual QStringList locate() = 0;
};

} // namespace fwup
