/*
 * Helpers for BVBv3 packages: opening and loading a file, creating the response generator for a
 * block type, and showing a type as text.
 */
#include "updater/package/package_loader.h"

#include "bvsw/bvbv3/auth_response_generator_registry.h"
#include "bvsw/bvbv3/file_source.h"
#include "updater/core/regular_file.h"

#include <stdexcept>

namespace fwup {

void loadBvbPackage(bvsw::bvbv3::BvbFile& file, const QString& path)
{
    auto storage = std::make_unique<bvsw::bvbv3::QFileSource>(path);
    if (!storage->file().exists())
        throw std::runtime_error("File does not exist");
    // A FIFO or device at the path is refused instead of waited on or read as a package.
    if (!openRegularFileForReading(storage->file(), QIODevice::Unbuffered))
        throw std::runtime_error("File could not be opened");
    file.load(std::move(storage));
}

std::shared_ptr<bvsw::bvbv3::AuthResponseGenerator> createResponseGenerator(const bvsw::bvbv3::BlockTypeId& type)
{
    const auto& registry = bvsw::bvbv3::authResponseGeneratorRegistry();
    const auto found = registry.find(type);
    // An entry with an empty factory is treated like a missing one.
    if (found == registry.end() || !found->second)
        return {};
    try {
        return found->second();
    } catch (const std::exception&) {
        // A throwing factory looks the same to callers as a missing one, so they test just the
        // pointer.
        return {};
    }
}

QString blockTypeText(const bvsw::bvbv3::BlockTypeId& type)
{
    // The length is passed because the id need not end in a zero byte.
    return QString::fromLatin1(reinterpret_cast<const char*>(type.data()), int(bvsw::bvbv3::BlockTypeId::size));
}

} // namespace fwup
