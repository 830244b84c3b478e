// Decrypting and extracting a package of the size the application ships (six blocks of 984,224
// stored bytes, about 6 MB), next to the pure SHA-256 cost of the same number of 32-byte units.
#include "bench/bench_timer.h"
#include "bvsw/bvbv3/auth_response_generator_registry.h"
#include "bvsw/bvbv3/bvb_file.h"
#include "bvsw/bvbv3/decrypt_data_source.h"
#include "bvsw/bvbv3/key_issue_factories.h"
#include "bvsw/bvbv3/sha256.h"
#include "tests/support/development_keys.h"
#include "tests/support/package_builder.h"
#include "updater/package/torvik_firmware_file_parser.h"
#include "updater/package/torvik_qsu_firmware_image_extractor.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr int imageLength = 984080; // 15 + 984080 plain bytes pad to 984,096: 984,224 stored
// Entry i describes block i here and in descriptions. Each name is exactly eight characters, the
// length the decrypting pass reads back from a block header.
const char* const types[] = {"TORVCBM1", "TORVCBM1", "TORVCBM2", "TORVCBM2", "TORVCBM3", "TORVCBM3"};
const char* const descriptions[] = {"HRW 34", "HRW 34", "HRW 44", "HRW 44", "HRW 54", "HRW 54"};

volatile uint8_t sinkByte;

// Everything is derived from the type name and fixed numbers, so the builder and the decrypting
// pass arrive at the same secrets without sharing any state.
fwup::test::BlockSecrets secretsOf(const QByteArray& type)
{
    return {fwup::test::developmentLabel(type, 42), fwup::test::developmentSecret(type, 21),
            fwup::test::developmentPackageKey(10)};
}

// A repeatable pattern that differs slightly by seed: at i = 1, seed 0 gives 131 >> 3 = 16 and
// seed 5 gives 136 >> 3 = 17. The largest product, 984,079 * 131, still fits an int.
QByteArray image(int seed)
{
    QByteArray data(imageLength, '\0');
    for (int i = 0; i < imageLength; ++i)
        data[i] = static_cast<char>((i * 131 + seed) >> 3);
    return data;
}

// Keeps the shortest of the repetitions, since other load on the machine can only lengthen a run.
// The work must therefore be repeatable with the same result.
double seconds(const std::function<void()>& work, int repetitions = 5)
{
    double best = 1e9;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main()
{
    bvsw::bvbv3::registerKeyIssueFactories();
    QTemporaryDir folder;
    const QString packagePath = folder.filePath("shipped.bvb");
    const QString imagePath = folder.filePath("image.bin");

    fwup::test::PackageBuilder builder;
    builder.setBuildDescription("BVBv3 Binary Packager V 2.6.2-0");
    // Two blocks of one type differ in their index and in the bit set by i % 2: blocks 2 and 3 are
    // both TORVCBM2, with masks 1 and 2.
    for (int i = 0; i < 6; ++i)
        builder.addFirmwareBlock(types[i], secretsOf(types[i]), 1, 2, quint8(i), 1u << (i % 2), image(i),
                                 descriptions[i]);
    if (!builder.writeTo(packagePath))
        return 1;
    const qint64 packageSize = QFileInfo(packagePath).size();
    // Without its 128 extra bytes a stored block has 984,096 bytes, or 30,753 units, which makes
    // 184,518 for six blocks. The literal follows from imageLength and has to be changed with it.
    const qint64 units = 6 * ((984224 - 128) / 32);
    std::printf("package: %lld bytes, %lld cipher units of 32 bytes\n\n", packageSize, units);

    // The baseline: one separate 32-byte hash per cipher unit, with nothing read or decrypted. The
    // first byte changes with i, so consecutive messages differ.
    const double hashing = seconds([&] {
        uint8_t message[32] = {};
        uint8_t digest[32];
        for (qint64 i = 0; i < units; ++i) {
            message[0] = uint8_t(i);
            bvsw::bvbv3::sha256(message, sizeof message, digest);
            sinkByte = digest[0];
        }
    });

    // Loaded outside the timed work, so the decrypting figure leaves out reading and checking the
    // file.
    bvsw::bvbv3::BvbFile file;
    file.load(packagePath.toStdString());
    const double decrypting = seconds([&] {
        uint8_t buffer[4096];
        for (uint32_t i = 0; i < file.blockCount(); ++i) {
            // The length is given because the type id is a run of eight bytes, not a terminated
            // string.
            const QByteArray type(reinterpret_cast<const char*>(file.block(i)->header().typeId().data()), 8);
            const fwup::test::BlockSecrets secrets = secretsOf(type);
            // Declared after secrets, so it is destroyed first and the key bytes stay valid for as
            // long as the source exists. Input, key and response generator are all set before
            // reset and the first read.
            bvsw::bvbv3::DecryptDataSource source;
            source.setInputSource(std::make_shared<bvsw::bvbv3::RawBlockDataSource>(file.block(i)));
            source.setKey(reinterpret_cast<const uint8_t*>(secrets.key.constData()));
            source.registerResponseGenerator(bvsw::bvbv3::authResponseGeneratorRegistry().at(file.block(i)->header().typeId())());
            source.reset();
            // Reads to the end in pieces of up to 4,096 bytes; a result of zero or less ends the
            // block.
            while (source.read(buffer, sizeof buffer) > 0)
                sinkByte = buffer[0];
        }
    });

    // Must stay alive through the extraction below, as keyBytes points into it. It is the same
    // package key that secretsOf gives every block.
    const QByteArray key = fwup::test::developmentPackageKey(10);
    const auto keyBytes = reinterpret_cast<const uint8_t*>(key.constData());
    const double loading = seconds([&] {
        bvsw::bvbv3::BvbFile loaded;
        loaded.load(packagePath.toStdString());
    });

    bool extracted = true;
    const double extracting = seconds([&] {
        for (int i = 0; i < 6; ++i) {
            const bvsw::bvbv3::BlockTypeId type(reinterpret_cast<const uint8_t*>(types[i]));
            fwup::TorvikQsuFirmwareImageExtractor extractor(type, keyBytes);
            fwup::FirmwareCatalogEntry entry;
            entry.filePath = packagePath;
            entry.internalPath = QString("BVBv3::%1").arg(i);
            // The call stands left of &&, so every image is extracted, and its time counted, even
            // after an earlier one failed.
            extracted = extractor.extract(entry, imagePath) && extracted;
        }
    });
    // Every extraction writes to the same imagePath, so the size check sees the last image, while
    // the flag covers all of them.
    if (!extracted || QFileInfo(imagePath).size() != imageLength) {
        std::printf("extraction failed\n");
        return 1;
    }

    const double cipherBytes = double(units) * 32;
    const double imageBytes = 6.0 * imageLength;
    std::printf("%-58s %8.2f ms %10.1f MB/s\n", "SHA-256 of the same number of 32-byte messages", hashing * 1e3,
                cipherBytes / hashing / 1e6);
    std::printf("%-58s %8.2f ms %10.1f MB/s\n", "decrypting all six blocks of a loaded package", decrypting * 1e3,
                cipherBytes / decrypting / 1e6);
    std::printf("%-58s %8.2f ms %10.1f MB/s\n", "loading (checking) the package once", loading * 1e3,
                double(packageSize) / loading / 1e6);
    std::printf("%-58s %8.2f ms %10.1f MB/s\n", "extracting all six images (one load each)", extracting * 1e3,
                imageBytes / extracting / 1e6);
    // Both divisions by six cancel out, so the second ratio equals extracting / hashing. It
    // includes loading the package for each image, which the first ratio doesn't.
    std::printf("\ndecryption / hashing: %.2fx   extraction of one image / hashing of its units: %.2fx\n",
                decrypting / hashing, (extracting / 6) / (hashing / 6));
    return 0;
}
