#pragma once

#include "tests/support/emulator/detector_emulator.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace fwup::test {

// Detectors on an in-process "bus" for the tests of this folder: a locator lists every emulator
// present as "EMU::<name>", and a connection-mechanism factory turns such a location into an
// EmulatorEndpoint with the 7E codec. install() registers both (once per process) together with
// the password generator of the Torvik platform, and gives every emulator the passwords that
// generator hands out.
class EmulatedDetectors
{
public:
    static void install();

    // A new detector on the bus (present from now on).
    static std::shared_ptr<DetectorEmulator> add(const QString& name,
                                                 DetectorEmulator::DetectorMode mode = DetectorEmulator::DetectorMode::Application);
    static void remove(const QString& name);
    static void clear();
    static QString location(const QString& name);
    static std::shared_ptr<DetectorEmulator> find(const QString& name);
    static QStringList presentLocations();
    // Makes the detector's passwords those of the registered password generators.
    static void usePasswords(DetectorEmulator& detector);
};

} // namespace fwup::test
