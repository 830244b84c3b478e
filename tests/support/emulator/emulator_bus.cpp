/*
 * Keeps a process-wide list of emulated detectors, each under a made-up device path. locations()
 * turns the present ones into HID locations, and the factory goes the other way: it parses a
 * location, finds the detector by path and builds an endpoint and codec for it.
 */
#include "tests/support/emulator/emulator_bus.h"

#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"
#include "tests/support/emulator/emulator_endpoint.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/locations.h"

#include <QVector>

namespace fwup::test {

namespace {

struct Slot
{
    QString path;
    std::shared_ptr<DetectorEmulator> detector;
};

QVector<Slot>& slots()
{
    static QVector<Slot> instance;
    return instance;
}

int& plugged()
{
    static int count = 0;
    return count;
}

} // namespace

QString EmulatorBus::plug(const std::shared_ptr<DetectorEmulator>& detector)
{
    // Plugging a detector that is already listed returns its existing path, so it never takes two
    // slots.
    for (const Slot& slot : slots()) {
        if (slot.detector == detector)
            return slot.path;
    }
    // The count starts at 1 and is not reset by remove() or clear(), so a path is never given to a
    // second detector in the same process.
    const QString path = QStringLiteral("emulator/%1").arg(++plugged());
    slots().append(Slot{path, detector});
    return path;
}

void EmulatorBus::remove(const std::shared_ptr<DetectorEmulator>& detector)
{
    // Walks backwards so that removing an entry does not shift the ones still to be visited.
    for (int i = slots().size() - 1; i >= 0; --i) {
        if (slots()[i].detector == detector)
            slots().removeAt(i);
    }
}

void EmulatorBus::clear()
{
    slots().clear();
}

QStringList EmulatorBus::locations()
{
    QStringList out;
    for (const Slot& slot : slots()) {
        // The product id is asked for on each call, so the location of the same path changes with
        // the detector's mode.
        if (slot.detector->isPresent())
            out.append(makeHidLocation(slot.detector->settings().vendorId, slot.detector->currentProductId(), slot.path));
    }
    return out;
}

std::shared_ptr<DetectorEmulator> EmulatorBus::find(const QString& path)
{
    for (const Slot& slot : slots()) {
        if (slot.path == path)
            return slot.detector;
    }
    return nullptr;
}

std::unique_ptr<ConnectionMechanism> EmulatorConnectionMechanismFactory::create(const QString& location)
{
    HidLocation hid;
    if (!parseHidLocation(location, hid))
        return nullptr;
    const std::shared_ptr<DetectorEmulator> detector = EmulatorBus::find(hid.path);
    // Null refuses the location: it did not parse, its path is not on this bus, or its vendor id
    // differs.
    if (!detector || hid.vendorId != detector->settings().vendorId)
        return nullptr;
    auto mechanism = std::make_unique<ConnectionMechanism>();
    mechanism->endpoint = std::make_unique<EmulatorEndpoint>(detector, hid.productId);
    if (detector->settings().frameFormat == FrameFormat::Dle16)
        mechanism->codec = std::make_unique<bvsw::fennox::Dle16EscapedCodec>();
    else
        mechanism->codec = std::make_unique<bvsw::fennox::SevenEDemarcatedCodec>();
    return mechanism;
}

} // namespace fwup::test
