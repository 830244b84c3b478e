/*
 * Registers the components the application is composed of, for three models and a choice of
 * detector link, with time-outs set by the test. Detector location and identification come first,
 * then the per-model updaters and version checkers, then the package parsers and image extractors
 * with their keys, and last the connection factory matching the link. The model, block type and
 * key arrays are parallel, so their order must stay the same.
 */
#include "tests/end_to_end/test_composition.h"

#include "bvsw/bvbv3/block_type_id.h"
#include "bvsw/security/gastellon_obfuscated_key_provider.h"
#include "updater/core/detector_type.h"
#include "updater/core/registry.h"
#include "updater/device/torvik_fennox_password_generator.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#include "updater/link/hid_detector_locator.h"
#ifdef FWUP_HAVE_SERIAL_PORT
#include "updater/link/serial_connection_mechanism_factory.h"
#endif
#include "updater/package/torvik_firmware_file_parser.h"
#include "updater/package/torvik_qsu_firmware_image_extractor.h"
#include "updater/workflow/noop_remote_firmware_locator.h"
#include "updater/workflow/torvik_detector_version_checker.h"
#include "updater/workflow/torvik_firmware_version_checker.h"

#include <array>
#include <cstdint>

namespace fwup::test {

namespace {

const int models[] = {TORVIK_MODEL_1, TORVIK_MODEL_2, TORVIK_MODEL_3};
const bvsw::bvbv3::BlockTypeId blockTypes[] = {bvsw::bvbv3::BlockTypeId("TORVCBM1"), bvsw::bvbv3::BlockTypeId("TORVCBM2"),
                                               bvsw::bvbv3::BlockTypeId("TORVCBM3")};
// Both the detector and the firmware version checkers of all three models get this same limit.
const SoftwareVersion versionLimit{1, 6, 1};

} // namespace

QSharedPointer<FixedDetectorLocator> registerTestComposition(const QDir& dataDirectory, DetectorLink link,
                                                             const CompositionTiming& timing)
{
    // Stays null for the HID link, so a caller may use the returned locator only after asking for
    // the serial one.
    QSharedPointer<FixedDetectorLocator> serialLocator;
    if (link == DetectorLink::Hid) {
        registerComponent<DetectorLocator, HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F0));
        registerComponent<DetectorLocator, HidDetectorLocator>(quint16(0x1C6E), quint16(0x10F1));
    } else {
        serialLocator = registerComponent<DetectorLocator, FixedDetectorLocator>();
    }
    // The index file is looked up in the data directory passed in, so that must be the directory
    // of the current run.
    registerComponent<DetectorIdentifier, TorvikDetectorIdentifier>(
        dataDirectory.filePath(QStringLiteral("harrowel_index.json")), timing.identifier);
    for (int model : models)
        registerComponent<RemoteFirmwareLocator, NoopRemoteFirmwareLocator>(model, timing.remoteSearchDelayMs);
    for (int model : models)
        registerComponent<DetectorUpdater, FennoxQsuDetectorUpdater>(model, quint16(79), quint16(78), timing.updater);
    for (int model : models)
        registerComponent<DetectorVersionChecker, TorvikDetectorVersionChecker>(model, versionLimit);
    for (int model : models)
        registerComponent<FirmwareVersionChecker, TorvikFirmwareVersionChecker>(model, versionLimit);

    std::array<std::array<std::uint8_t, 32>, 3> keys{};
    const ObfuscatedKeyId keyIds[] = {PACKAGE_KEY_13, PACKAGE_KEY_14, PACKAGE_KEY_15};
    // Index 2 pairs TORVIK_MODEL_3 and "TORVCBM3" with PACKAGE_KEY_15, the same key id
    // writeFirmwarePackage picks for model 3; a mismatch would leave test packages undecryptable.
    for (int i = 0; i < 3; ++i)
        keys[i] = obfuscatedKeyProvider().getKey(keyIds[i]);

    // The components receive a pointer into a local array that is cleared below and gone on
    // return, so they must take the key bytes before then.
    for (int i = 0; i < 3; ++i)
        registerComponent<FirmwareFileParser, TorvikFirmwareFileParser>(models[i], blockTypes[i],
                                                                        keys[i].data());
    registerComponent<FennoxPasswordGenerator, TorvikFennoxPasswordGenerator>();
    // The extractor needs the same key as the parser of its block type, but takes the model last
    // instead of first.
    for (int i = 0; i < 3; ++i)
        registerComponent<FirmwareImageExtractor, TorvikQsuFirmwareImageExtractor>(
            blockTypes[i], keys[i].data(), models[i]);
    // The else sits inside the #ifdef, so without serial support the if stands alone and the
    // statements after it still run for both links; a serial composition then gets no connection
    // factory.
    if (link == DetectorLink::Hid)
        registerComponent<ConnectionMechanismFactory, HidConnectionMechanismFactory>();
#ifdef FWUP_HAVE_SERIAL_PORT
    else
        registerComponent<ConnectionMechanismFactory, SerialConnectionMechanismFactory>();
#endif
    // Overwrites the plain keys, which must wait until the last registration that reads them.
    keys.fill({});
    return serialLocator;
}

} // namespace fwup::test
