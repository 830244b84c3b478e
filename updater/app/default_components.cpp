/*
 * Fills the component registries with the parts that serve the three Torvik models, and empties
 * them again. Models are handled by index 0..2: the model list, the block types and the key ids
 * are parallel tables, so entry i of each must mean the same model. Registration fetches the three
 * package keys into a local array, passes each to a parser and an extractor, then zeroes the
 * array, so the keys must stay intact until the last extractor is made.
 */
#include "updater/app/default_components.h"

#include "bvsw/bvbv3/block_type_id.h"
#include "bvsw/security/gastellon_obfuscated_key_provider.h"
#include "updater/core/connection_mechanism_factory.h"
#include "updater/core/detector_identifier.h"
#include "updater/core/detector_locator.h"
#include "updater/core/detector_readiness_checker.h"
#include "updater/core/detector_platform.h"
#include "updater/core/detector_type.h"
#include "updater/core/detector_updater.h"
#include "updater/core/detector_version_checker.h"
#include "updater/core/fennox_password_generator.h"
#include "updater/core/firmware_file_parser.h"
#include "updater/core/firmware_image_extractor.h"
#include "updater/core/firmware_version_checker.h"
#include "updater/core/registry.h"
#include "updater/core/remote_firmware_locator.h"
#include "updater/device/fennox_qsu_detector_updater.h"
#include "updater/device/torvik_detector_identifier.h"
#include "updater/device/torvik_fennox_password_generator.h"
#include "updater/link/hid_connection_mechanism_factory.h"
#include "updater/link/hid_detector_locator.h"
#include "updater/package/torvik_firmware_file_parser.h"
#include "updater/package/torvik_qsu_firmware_image_extractor.h"
#include "updater/workflow/noop_remote_firmware_locator.h"
#include "updater/workflow/torvik_detector_version_checker.h"
#include "updater/workflow/torvik_firmware_version_checker.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace fwup {

namespace {

using bvsw::bvbv3::BlockTypeId;

constexpr std::size_t keySize = 32;
using PackageKey = std::array<std::uint8_t, keySize>;

// A fourth model needs this count raised and an entry added to each table below. Key id tables
// left short would still compile, with the missing entry set to zero.
constexpr int modelCount = 3;
constexpr DetectorType models[modelCount] = {TORVIK_MODEL_1, TORVIK_MODEL_2, TORVIK_MODEL_3};
constexpr int noopSearchDelayMs = 2000;
const SoftwareVersion versionLimit{1, 6, 1};

// Built on the first call and kept, so the returned reference stays valid for the whole run. The
// index is not checked; callers pass 0..2.
const BlockTypeId& blockTypeOf(int model)
{
    static const BlockTypeId blockTypes[modelCount] = {BlockTypeId(torvik::MODEL_1_BLOCK_TYPE),
                                                       BlockTypeId(torvik::MODEL_2_BLOCK_TYPE),
                                                       BlockTypeId(torvik::MODEL_3_BLOCK_TYPE)};
    return blockTypes[model];
}

// With highKeyIds true, model index 1 gets PACKAGE_KEY_14; with false it gets PACKAGE_KEY_11. The
// index must be 0..2.
ObfuscatedKeyId keyIdOf(int model, bool highKeyIds)
{
    static const ObfuscatedKeyId high[modelCount] = {PACKAGE_KEY_13, PACKAGE_KEY_14, PACKAGE_KEY_15};
    static const ObfuscatedKeyId low[modelCount] = {PACKAGE_KEY_10, PACKAGE_KEY_11, PACKAGE_KEY_12};
    return highKeyIds ? high[model] : low[model];
}

// Zeroes key bytes through a volatile pointer, so the stores survive optimisation even though
// the bytes are never read again.
void wipe(PackageKey& key)
{
    volatile std::uint8_t* bytes = key.data();
    for (std::size_t i = 0; i < key.size(); ++i)
        bytes[i] = 0;
}

} // namespace

void registerDefaultComponents(const QDir& dataDirectory, const QUrl* updateServerUrl, bool highKeyIds)
{
    Q_UNUSED(updateServerUrl)

    registerComponent<DetectorLocator, HidDetectorLocator>(torvik::USB_VENDOR_ID, torvik::USB_PRODUCT_ID_1);
    registerComponent<DetectorLocator, HidDetectorLocator>(torvik::USB_VENDOR_ID, torvik::USB_PRODUCT_ID_2);
    registerComponent<DetectorIdentifier, TorvikDetectorIdentifier>(
        dataDirectory.filePath(QStringLiteral("harrowel_index.json")));

    for (const DetectorType model : models)
        registerComponent<RemoteFirmwareLocator, NoopRemoteFirmwareLocator>(int(model), noopSearchDelayMs);
    for (const DetectorType model : models)
        registerComponent<DetectorUpdater, FennoxQsuDetectorUpdater>(int(model), torvik::BOOTLOADER_PRODUCT_TYPE,
                                                                     torvik::APPLICATION_PRODUCT_TYPE);
    for (const DetectorType model : models)
        registerComponent<DetectorVersionChecker, TorvikDetectorVersionChecker>(int(model), versionLimit);
    for (const DetectorType model : models)
        registerComponent<FirmwareVersionChecker, TorvikFirmwareVersionChecker>(int(model), versionLimit);

    PackageKey keys[modelCount] = {};
    for (int i = 0; i < modelCount; ++i) {
        // The assignment below copies the bytes, so this local holds a second copy of the key and
        // is zeroed on its own, in the same pass.
        PackageKey provided = obfuscatedKeyProvider().getKey(keyIdOf(i, highKeyIds));
        keys[i] = provided;
        wipe(provided);
    }

    for (int i = 0; i < modelCount; ++i) {
        const std::uint8_t* key = keys[i].data();
        // The pointer leads into keys, which lives only until this function returns. A component
        // that kept the pointer instead of the bytes would read zeros after the final wipe.
        registerComponent<FirmwareFileParser, TorvikFirmwareFileParser>(int(models[i]), blockTypeOf(i), key);
    }
    registerComponent<FennoxPasswordGenerator, TorvikFennoxPasswordGenerator>();
    for (int i = 0; i < modelCount; ++i) {
        const std::uint8_t* key = keys[i].data();
        // Block type and key come first here and the model last, while the parser above takes the
        // model first.
        registerComponent<FirmwareImageExtractor, TorvikQsuFirmwareImageExtractor>(blockTypeOf(i), key,
                                                                                  int(models[i]));
    }
    registerComponent<ConnectionMechanismFactory, HidConnectionMechanismFactory>();

    // The parsers and extractors keep copies of their own.
    for (PackageKey& key : keys)
        wipe(key);
}

// Each registry is cleared by name, so an interface added to the registration above needs a line
// here too. DetectorReadinessChecker is cleared as well, although the default set registers none.
void releaseRegisteredComponents()
{
    globalRegistry<DetectorLocator>().clear();
    globalRegistry<ConnectionMechanismFactory>().clear();
    globalRegistry<DetectorIdentifier>().clear();
    globalRegistry<FennoxPasswordGenerator>().clear();
    globalRegistry<DetectorUpdater>().clear();
    globalRegistry<FirmwareFileParser>().clear();
    globalRegistry<FirmwareImageExtractor>().clear();
    globalRegistry<RemoteFirmwareLocator>().clear();
    globalRegistry<DetectorVersionChecker>().clear();
    globalRegistry<FirmwareVersionChecker>().clear();
    globalRegistry<DetectorReadinessChecker>().clear();
}

} // namespace fwup
