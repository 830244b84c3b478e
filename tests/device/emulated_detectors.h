#pragma once

#include "tests/support/emulator/detector_emulator.h"

#include <QString>

#include <memory>

namespace fwup::test {

// The composition of this folder's tests: detectors on the emulator's in-process bus, reached
// through its locator and connection-mechanism factory, logged in to with the Torvik platform's
// passwords (the emulator's defaults come from the same key set).
class EmulatedDetectors
{
public:
    // Registers the bus's locator and factory and the Torvik password generator (once per process).
    static void install();
    // A new detector on the bus.
    static std::shared_ptr<DetectorEmulator> add(DetectorEmulator::DetectorMode mode = DetectorEmulator::DetectorMode::Application);
    // Where the detector is now (its location names the product id of its current mode).
    static QString location(const std::shared_ptr<DetectorEmulator>& detector);
    static void clear();
};

} // namespace fwup::test
