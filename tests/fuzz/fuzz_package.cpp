// libFuzzer target: arbitrary bytes through BvbFile::load, the Torvik block reader, the firmware
// file parser and the image extractor. The first byte picks how the rest is used:
//   0: a package file; when it loads, saving it must give back the same bytes;
//   1: a package file, also parsed and extracted through files;
//   2, 3: plain texts of up to four blocks that this target encrypts and packs itself, so that
//      decryption, the metadata header and the image copy are reached (3 also sets format 1 and
//      the right header CRC).
#include "bvsw/bvbv3/bvb_file.h"
#include "bvsw/bvbv3/key_issue_factories.h"
#include "bvsw/bvbv3/torvik_control_box_block_reader.h"
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/support/bvbv3/memory_file_source.h"
#include "tests/support/bvbv3/test_response_generator.h"
#include "tests/support/package_builder.h"
#include "tests/support/test_files.h"
#include "updater/package/torvik_firmware_file_parser.h"
#include "updater/package/torvik_qsu_firmware_image_extractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

void silent(QtMsgType, const QMessageLogContext&, const QString&)
{
}

struct Setup
{
    Setup()
        : secrets(fwup::fuzz::torvik1Secrets())
    {
        qInstallMessageHandler(silent);
        bvsw::bvbv3::registerKeyIssueFactories();
        const QString base = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
        const QString name = QString("fuzz_package_%1").arg(QCoreApplication::applicationPid());
        folder = base + "/" + name;
        QDir(base).mkpath(name);
    }
    ~Setup() { QDir(folder).removeRecursively(); }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    fwup::test::BlockSecrets secrets;
    QString folder;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

const uint8_t* keyBytes()
{
    return reinterpret_cast<const uint8_t*>(setup().secrets.key.constData());
}

void readBlocks(bvsw::bvbv3::BvbFile& file)
{
    auto generator = std::make_shared<fwup::test::TestResponseGenerator>(setup().secrets.label, setup().secrets.secret);
    for (uint32_t i = 0; i < file.blockCount(); ++i) {
        try {
            bvsw::bvbv3::TorvikControlBoxBlockReader reader(file.block(i), generator, keyBytes());
            bvsw::bvbv3::QsuMetadataHeader header;
            if (!reader.metadata(header))
                continue;
            const auto payload = reader.payloadSource();
            if (!payload)
                continue;
            payload->reset();
            uint8_t buffer[4096];
            // The plain text is never longer than the stored data.
            uint64_t total = 0;
            while (!payload->atEnd()) {
                const uint32_t n = payload->read(buffer, sizeof buffer);
                total += n;
                if (n == 0 || total > file.block(i)->header().dataLength())
                    __builtin_trap();
            }
            payload->finish();
        } catch (const std::exception&) {
        }
    }
}

void saveGivesTheSameBytes(bvsw::bvbv3::BvbFile& file, const QByteArray& package)
{
    const QString path = setup().folder + "/saved.bvb";
    if (!file.save(path.toStdString()))
        return;
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly) || saved.readAll() != package)
        __builtin_trap();
}

void parseAndExtract(const QByteArray& package)
{
    const QString path = setup().folder + "/input.bvb";
    const QString output = setup().folder + "/image.bin";
    if (!fwup::test::writeFile(path, package))
        return;
    for (const char* type : {"TORVCBM1", "TORVCBM2"}) {
        const bvsw::bvbv3::BlockTypeId id(reinterpret_cast<const uint8_t*>(type));
        fwup::TorvikFirmwareFileParser parser(fwup::TORVIK_MODEL_1, id, keyBytes());
        fwup::TorvikQsuFirmwareImageExtractor extractor(id, keyBytes());
        for (const fwup::FirmwareCatalogEntry& entry : parser.parse(path)) {
            extractor.extract(entry, output);
            QFile::remove(output);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] & 3;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QByteArray package = mode < 2 ? rest : fwup::fuzz::packPlainTexts(rest, mode == 3, setup().secrets);

    bvsw::bvbv3::BvbFile file;
    bool loaded = false;
    try {
        file.load(std::make_unique<fwup::test::MemoryFileSource>(package));
        loaded = true;
    } catch (const std::exception&) {
    }
    if (loaded) {
        readBlocks(file);
        if (mode == 0)
            saveGivesTheSameBytes(file, package);
    }
    if (mode != 0)
        parseAndExtract(package);
    return 0;
}
