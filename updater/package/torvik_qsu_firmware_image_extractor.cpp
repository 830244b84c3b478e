/*
 * Writes the firmware image of one catalog entry to a file. The entry's detector type is checked,
 * its package is loaded again, and the block index is read from the internal path and compared
 * with the block that the package returns. writeImage then opens that block with a reader, copies
 * its payload in pieces, and removes a plain output file if something fails once it is open.
 * Failures give false, and apart from a detector type mismatch they are logged.
 */
#include "updater/package/torvik_qsu_firmware_image_extractor.h"

#include "bvsw/bvbv3/bvb_file.h"
#include "bvsw/bvbv3/torvik_control_box_block_reader.h"
#include "updater/package/package_loader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <exception>

namespace fwup {

namespace {

constexpr uint32_t copyPieceSize = 4096;

// The block index of an internal path "BVBv3::<digits>" (any letter case); false when the path
// has another form or its number does not fit.
bool blockIndexOf(const QString& internalPath, uint32_t& index)
{
    // The star lets the number be missing: "BVBv3::" means block 0, and "BVBv3::7" means block 7.
    static const QRegularExpression form("^Bvbv3::([0-9]*)$", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(internalPath);
    if (!match.hasMatch())
        return false;
    const QString digits = match.captured(1);
    if (digits.isEmpty()) {
        index = 0;
        return true;
    }
    bool ok = false;
    // Digits beyond 4294967295 do not fit and clear ok, so the path is refused.
    index = digits.toUInt(&ok, 10);
    return ok;
}

// Removes a partial image, but never anything that is not a plain file (a device, say).
void removePartialImage(QFile& file)
{
    if (QFileInfo(file.fileName()).isFile())
        file.remove();
}

} // namespace

TorvikQsuFirmwareImageExtractor::TorvikQsuFirmwareImageExtractor(bvsw::bvbv3::BlockTypeId blockType,
                                                                 const uint8_t key[32], int detectorType)
    : m_blockType(blockType), m_detectorType(detectorType)
{
    std::memcpy(m_key.data(), key, m_key.size());
}

bool TorvikQsuFirmwareImageExtractor::extract(const FirmwareCatalogEntry& firmware, const QString& outputPath)
{
    // With NONE as its own type the extractor takes entries of any detector.
    if (m_detectorType != NONE && firmware.detectorType != m_detectorType)
        return false;
    bvsw::bvbv3::BvbFile file;
    try {
        loadBvbPackage(file, firmware.filePath);
    } catch (const std::exception& error) {
        qWarning() << "Failed to load BVB @" << firmware.filePath << "-" << QString::fromUtf8(error.what());
        return false;
    }

    uint32_t index = 0;
    if (!blockIndexOf(firmware.internalPath, index)) {
        qWarning() << "Firmware internal path" << firmware.internalPath << "is not valid for BVB";
        return false;
    }
    // The package may have changed since the entry was made, so the index is checked against the
    // file just loaded.
    if (index >= file.blockCount()) {
        qWarning() << "BVB" << firmware.filePath << "does not have block" << index;
        return false;
    }

    std::shared_ptr<bvsw::bvbv3::BvbBlock> block;
    try {
        block = file.findBlock(m_blockType, index);
        // Confirms that the block handed back sits at the requested index, so that another block's
        // image is not written in its place.
        if (file.indexOf(block.get()) != index) {
            qDebug() << "The index of the returned block does not match the index of the requested block.";
            return false;
        }
    } catch (const std::exception& error) {
        qWarning() << "Failed to get index for block" << blockTypeText(m_blockType) << "-"
                   << QString::fromUtf8(error.what());
        return false;
    }

    return writeImage(block, index, firmware, outputPath);
}

bool TorvikQsuFirmwareImageExtractor::writeImage(const std::shared_ptr<bvsw::bvbv3::BvbBlock>& block, uint32_t index,
                                                 const FirmwareCatalogEntry& firmware, const QString& outputPath)
{
    const std::shared_ptr<bvsw::bvbv3::AuthResponseGenerator> generator = createResponseGenerator(m_blockType);
    if (!generator) {
        qCritical() << "App misconfig: can't process blocks of type" << blockTypeText(m_blockType);
        return false;
    }

    // Declared outside the try so that the catch can close and remove it; opened tells whether
    // there is anything to remove.
    QFile output(outputPath);
    bool opened = false;
    try {
        bvsw::bvbv3::TorvikControlBoxBlockReader reader(block, generator, m_key.data());
        if (!reader.isValid()) {
            qWarning() << "Block" << index << "of" << firmware.filePath << "is not a TORVIK block";
            return false;
        }
        const std::shared_ptr<bvsw::bvbv3::BvbBlock::DataSource> payload = reader.payloadSource();
        if (!payload) {
            qWarning() << "Block" << index << "of" << firmware.filePath << "is valid, but we can't read the data";
            return false;
        }
        // Opened after the block checks because Truncate wipes an existing file; a refused block
        // leaves that file as it was.
        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning() << "Could not open" << outputPath << "-" << output.errorString();
            return false;
        }
        opened = true;

        payload->reset();
        uint8_t buffer[copyPieceSize];
        bool written = true;
        while (written && !payload->atEnd()) {
            const uint32_t n = payload->read(buffer, sizeof buffer);
            // Zero bytes before the end would otherwise let this loop run without progress.
            if (n == 0)
                throw std::runtime_error("Image data ended early");
            // A short write counts as a failure and ends the loop.
            written = output.write(reinterpret_cast<const char*>(buffer), n) == qint64(n);
        }
        // Also reached after a failed write; an exception here goes to the catch, which removes
        // the image even if its bytes were all written.
        payload->finish();
        // Whatever the buffered writes or the close could not store shows up here.
        written = written && output.flush();
        output.close();
        if (!written || output.error() != QFileDevice::NoError) {
            qWarning() << "Could not write" << outputPath << "-" << output.errorString();
            removePartialImage(output);
            return false;
        }
    } catch (const std::exception& error) {
        qWarning() << "Failed to extract block" << index << "of" << firmware.filePath << "-"
                   << QString::fromUtf8(error.what());
        // Before the open succeeds, a file at outputPath is not ours and stays.
        if (opened) {
            output.close();
            removePartialImage(output);
        }
        return false;
    }
    return true;
}

} // namespace fwup
