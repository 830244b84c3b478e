/*
 * Puts emulated detectors on an in-process bus and finds them again. install() registers the
 * components that reach the bus, add() plugs in a detector and notes the path the bus returns, and
 * location() looks for that path among the current locations.
 */
#include "tests/device/emulated_detectors.h"

#include "tests/support/emulator/emulator_bus.h"
#include "updater/core/registry.h"
#include "updater/device/torvik_fennox_password_generator.h"

#include <QMap>

namespace fwup::test {

namespace {

// One map for the whole process, keyed by address; it does not keep a detector alive.
QMap<const DetectorEmulator*, QString>& paths()
{
    static QMap<const DetectorEmulator*, QString> map;
    return map;
}

} // namespace

void EmulatedDetectors::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    registerComponent<DetectorLocator, EmulatorDetectorLocator>();
    registerComponent<ConnectionMechanismFactory, EmulatorConnectionMechanismFactory>();
    registerComponent<FennoxPasswordGenerator, TorvikFennoxPasswordGenerator>();
}

std::shared_ptr<DetectorEmulator> EmulatedDetectors::add(DetectorEmulator::DetectorMode mode)
{
    auto detector = std::make_shared<DetectorEmulator>(mode);
    paths().insert(detector.get(), EmulatorBus::plug(detector));
    return detector;
}

QString EmulatedDetectors::location(const std::shared_ptr<DetectorEmulator>& detector)
{
    // Only the end of a location is compared, because the part before it changes with the
    // detector's mode.
    const QString suffix = QStringLiteral("::") + paths().value(detector.get());
    for (const QString& location : EmulatorBus::locations()) {
        if (location.endsWith(suffix))
            return location;
    }
    return QString();
}

void EmulatedDetectors::clear()
{
    EmulatorBus::clear();
    paths().clear();
}

} // namespace fwup::test
