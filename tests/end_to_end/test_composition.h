#pragma once

#include "tests/support/emulator/emulator_bus.h"
#include "updater/device/fennox_qsu_detector_updater.h"
#include "updater/device/torvik_detector_identifier.h"

#include <QDir>
#include <QSharedPointer>

namespace fwup::test {

// The time-outs a test composition gives its components; the defaults are the application's.
struct CompositionTiming
{
    TorvikDetectorIdentifierTiming identifier;
    FennoxQsuDetectorUpdaterTiming updater;
    int remoteSearchDelayMs = 2000;
};

// How the test composition reaches detectors: USB HID (the hidapi fake) like the application,
// or a serial line (the "SRL" locations that the returned fixed locator is given).
enum class DetectorLink
{
    Hid,
    Serial,
};

// The default composition's components for the three Harrowel models, in its order, with other
// time-outs or the serial link; a start-up initialiser of a test executable calls it once per run.
QSharedPointer<FixedDetectorLocator> registerTestComposition(const QDir& dataDirectory, DetectorLink link,
                                                             const CompositionTiming& timing);

} // namespace fwup::test
