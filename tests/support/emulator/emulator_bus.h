#pragma once

#include "tests/support/emulator/detector_emulator.h"
#include "updater/core/connection_mechanism_factory.h"
#include "updater/core/detector_locator.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace fwup::test {

// The in-process USB bus: detectors put on it are found by EmulatorDetectorLocator and reached
// through EmulatorConnectionMechanismFactory (in-process endpoints, no hidapi). A test
// composition registers those two in place of the HID locators and factory:
//
//     auto detector = std::make_shared<DetectorEmulator>();
//     EmulatorBus::plug(detector);
//     fwup::registerComponent<fwup::DetectorLocator, EmulatorDetectorLocator>();
//     fwup::registerComponent<fwup::ConnectionMechanismFactory, EmulatorConnectionMechanismFactory>();
//
// Registered before fwup::HidConnectionMechanismFactory, the factory takes the bus's locations
// and leaves every other HID location (the hidapi fake's) to the HID factory.
//
// Its locations are HID locations, "HID::0x1c6e::0x10f0::emulator/1", with the product id of the
// detector's current mode; a detector that is away (resetting, unplugged) is not listed.
class EmulatorBus
{
public:
    // Adds a detector (kept alive by the bus) and returns its device path.
    static QString plug(const std::shared_ptr<DetectorEmulator>& detector);
    static void remove(const std::shared_ptr<DetectorEmulator>& detector);
    static void clear();

    static QStringList locations();
    // The detector with this device path, null when there is none.
    static std::shared_ptr<DetectorEmulator> find(const QString& path);
};

class EmulatorDetectorLocator : public DetectorLocator
{
public:
    QStringList locate() override { return EmulatorBus::locations(); }
};

// Accepts the bus's HID locations: an EmulatorEndpoint for the location's product id and the
// production frame codec of the detector's frame format.
class EmulatorConnectionMechanismFactory : public ConnectionMechanismFactory
{
public:
    std::unique_ptr<ConnectionMechanism> create(const QString& location) override;
};

// A locator that reports fixed locations, for example the "SRL" location of an EmulatedSerialLine.
class FixedDetectorLocator : public DetectorLocator
{
public:
    explicit FixedDetectorLocator(const QStringList& locations = {}) : m_locations(locations) {}
    void setLocations(const QStringList& locations) { m_locations = locations; }
    QStringList locate() override { return m_locations; }

private:
    QStringList m_locations;
};

} // namespace fwup::test
