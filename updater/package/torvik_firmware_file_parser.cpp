/*
 * Turns a package into catalog entries by walking its blocks in order. The response generator is
 * created first, then the package is loaded, and a failure of either logs a message and gives an
 * empty list. For a block of the wanted type, the reader fetches the metadata header with the
 * generator and key, and the header's hardware mask is spread into one entry per set bit.
 */
#include "updater/package/torvik_firmware_file_parser.h"

#include "bvsw/bvbv3/bvb_file.h"
#include "bvsw/bvbv3/torvik_control_box_block_reader.h"
#include "updater/package/package_loader.h"

#include <QDebug>

#include <cstring>
#include <exception>

namespace fwup {

namespace {
constexpr int hardwareVersionCount = 32;
// Bad blocks logged one by one per package; a crafted package of a million would flood the log.
constexpr uint32_t loggedBadBlocks = 10;
} // namespace

TorvikFirmwareFileParser::TorvikFirmwareFileParser(int detectorType, const bvsw::bvbv3::BlockTypeId& blockType,
                                                   const uint8_t key[32])
    : m_detectorType(detectorType)
    , m_blockType(blockType)
{
    // Needs 32 readable bytes; the copy lets the caller's array go away afterwards.
    std::memcpy(m_key.data(), key, m_key.size());
}

QVector<FirmwareCatalogEntry> TorvikFirmwareFileParser::parse(const QString& packagePath)
{
    QVector<FirmwareCatalogEntry> result;
    const std::shared_ptr<bvsw::bvbv3::AuthResponseGenerator> generator = createResponseGenerator(m_blockType);
    if (!generator) {
        qCritical() << "Misconfiguration to handle torvik firmware";
        return result;
    }

    bvsw::bvbv3::BvbFile file;
    try {
        loadBvbPackage(file, packagePath);
    } catch (const std::exception& error) {
        qDebug() << "Failed to load BVB for parsing:" << QString::fromUtf8(error.what());
        return result;
    }

    uint32_t badBlocks = 0;
    for (uint32_t i = 0; i < file.blockCount(); ++i) {
        const std::shared_ptr<bvsw::bvbv3::BvbBlock> block = file.block(i);
        if (block->header().typeId() != m_blockType)
            continue;

        bvsw::bvbv3::QsuMetadataHeader header;
        bool valid = false;
        // Caught per block, so one unreadable block does not cost the entries of the others.
        try {
            bvsw::bvbv3::TorvikControlBoxBlockReader reader(block, generator, m_key.data());
            valid = reader.metadata(header);
        } catch (const std::exception&) {
            valid = false;
        }
        if (!valid) {
            // The count goes on past the limit for the summary below: the 10th bad block is
            // logged, the 11th just counted.
            if (++badBlocks <= loggedBadBlocks)
                qInfo() << "Bad block: firmware metadata header could not be read. Skipping.";
            continue;
        }

        FirmwareCatalogEntry entry;
        entry.filePath = packagePath;
        entry.detectorType = m_detectorType;
        entry.detectorVersion = SoftwareVersion{header.major, header.minor, header.patch};
        // The number is the position among blocks of all types, not just the matching ones; the
        // extractor reads it back to find the block.
        entry.internalPath = QString("BVBv3::%1").arg(i);
        // A mask of 0x5 gives two entries, for versions 0 and 2, that differ in nothing else; a
        // mask of 0 gives none.
        for (int b = 0; b < hardwareVersionCount; ++b) {
            if (!((header.hardwareMask >> b) & 1u))
                continue;
            entry.compatibleMdHardwareVersion = static_cast<quint8>(b);
            qDebug() << "Adding block" << i << "from" << packagePath << "which supports HW version" << b;
            result.append(entry);
        }
    }
    if (badBlocks > loggedBadBlocks) {
        qInfo().noquote() << QStringLiteral("Skipped %1 bad blocks in all; only the first %2 were logged")
                                 .arg(badBlocks)
                                 .arg(loggedBadBlocks);
    }
    return result;
}

} // namespace fwup
