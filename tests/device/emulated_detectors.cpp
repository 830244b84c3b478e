#include "tests/device/emulated_detectors.h"

#include "tests/support/emulator/emulator_endpoint.h"
#include "updater/core/connection_mechanism_factory.h"
#include "updater/core/detector_locator.h"
#include "updater/core/registry.h"
#include "updater/device/find_password.h"
#include "updater/device/torvik_fennox_password_generator.h"
#include "updater/link/connection_mechanism.h"

#include "bvsw/protocol/seven_e_demarcated_codec.h"

#include <QMap>

namespace fwup::test {

namespace {

const QString prefix = QStringLiteral("EMU::");

QMap<QString, std::shared_ptr<DetectorEmulator>>& bus()
{
    static QMap<QString, std::shared_ptr<DetectorEmulator>> detectors;
    return detectors;
}

class EmulatorLocator : public DetectorLocator
{
public:
    QStringList locate() override { return EmulatedDetectors::presentLocations(); }
};

class EmulatorMechanismFactory : public ConnectionMechanismFactory
{
public:
    std::unique_ptr<ConnectionMechanism> create(const QString& location) override
    {
        if (!location.startsWith(prefix))
            return nullptr;
        const auto detector = EmulatedDetectors::find(location.mid(prefix.size()));
        if (!detector)
            return nullptr;
        auto mechanism = std::make_unique<ConnectionMechanism>();
        mechanism->endpoint = std::make_unique<EmulatorEndpoint>(detector);
        mechanism->codec = std::make_unique<bvsw::fennox::SevenEDemarcatedCodec>();
        return mechanism;
    }
};

QByteArray passwordOf(quint16 productType)
{
    std::vector<std::uint8_t> password;
    findPassword(productType, password);
    return QByteArray(reinterpret_cast<const char*>(password.data()), int(password.size()));
}

} // namespace

void EmulatedDetectors::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    registerComponent<DetectorLocator, EmulatorLocator>();
    registerComponent<ConnectionMechanismFactory, EmulatorMechanismFactory>();
    registerComponent<FennoxPasswordGenerator, TorvikFennoxPasswordGenerator>();
}

std::shared_ptr<DetectorEmulator> EmulatedDetectors::add(const QString& name, DetectorEmulator::DetectorMode mode)
{
    auto detector = std::make_shared<DetectorEmulator>(mode);
    usePasswords(*detector);
    bus().insert(name, detector);
    return detector;
}

void EmulatedDetectors::remove(const QString& name)
{
    bus().remove(name);
}

void EmulatedDetectors::clear()
{
    bus().clear();
}

QString EmulatedDetectors::location(const QString& name)
{
    return prefix + name;
}

std::shared_ptr<DetectorEmulator> EmulatedDetectors::find(const QString& name)
{
    return bus().value(name);
}

QStringList EmulatedDetectors::presentLocations()
{
    QStringList locations;
    for (auto it = bus().cbegin(); it != bus().cend(); ++it) {
        if (it.value()->isPresent())
            locations << location(it.key());
    }
    return locations;
}

void EmulatedDetectors::usePasswords(DetectorEmulator& detector)
{
    detector.settings().applicationPassword = passwordOf(detector.settings().applicationProductType);
    detector.settings().bootloaderPassword = passwordOf(detector.settings().bootloaderProductType);
}

} // namespace fwup::test
