/*
 * Compares the fields of a package's main header and of its blocks with fixed values, recomputed
 * CRCs and what is really stored. The block data checks pull the stored bytes through readRaw in
 * pieces of up to 32768 bytes, so the buffer stays the same size however large the block is. The
 * checks keep no results between calls and can run in any order. The file and header pointers are
 * borrowed and must outlive the validator.
 */
#include "bvsw/bvbv3/validators.h"

#include "bvsw/bvbv3/bvb_crc32.h"

#include <algorithm>

namespace bvsw::bvbv3 {

namespace {
constexpr uint32_t checkPieceSize = 32768;

std::unique_ptr<uint8_t[]> pieceBuffer()
{
    return std::unique_ptr<uint8_t[]>(new uint8_t[checkPieceSize]);
}
} // namespace

FileValidator::FileValidator(const BvbFile* file, const MainHeader* header)
    : m_file(file)
    , m_header(header)
{
}

bool FileValidator::magicValid() const
{
    return m_header->magic() == MainHeader::magicValue;
}

bool FileValidator::versionValid() const
{
    return m_header->version() == MainHeader::formatVersion;
}

bool FileValidator::reservedZero() const
{
    const auto reserved = m_header->reserved();
    return std::all_of(reserved.begin(), reserved.end(), [](uint8_t b) { return b == 0; });
}

bool FileValidator::headerCrcValid() const
{
    return m_header->headerCrc() == m_header->computeHeaderCrc();
}

bool FileValidator::blockCountValid() const
{
    return m_header->blockCount() == m_file->blockCount();
}

bool FileValidator::dataLengthValid() const
{
    return m_header->dataLength() == m_file->expectedDataLength();
}

// The entry must have a block, because its header is taken here without a null check.
BlockValidator::BlockValidator(const BvbFile::Entry& entry)
    : m_block(entry.block)
    , m_header(&entry.block->header())
{
}

// With no block, the size and CRC checks of the data answer false; only the header checks can
// succeed.
BlockValidator::BlockValidator(const BlockHeader* header)
    : m_header(header)
{
}

bool BlockValidator::magicValid() const
{
    return m_header->magic() == BlockHeader::magicValue;
}

bool BlockValidator::headerCrcValid() const
{
    return m_header->headerCrc() == m_header->computeHeaderCrc();
}

bool BlockValidator::dataSizeValid() const
{
    if (!m_block)
        return false;
    const auto buffer = pieceBuffer();
    uint64_t total = 0;
    // Reading until nothing comes back, rather than stopping at dataLength, reveals surplus bytes
    // as well as missing ones.
    for (;;) {
        // The stored length of a loaded block is below 2^31, so the offset cannot wrap.
        const uint32_t n = m_block->readRaw(static_cast<uint32_t>(total), buffer.get(), checkPieceSize);
        if (n == 0)
            break;
        total += n;
    }
    return total == m_header->dataLength();
}

bool BlockValidator::dataCrcValid() const
{
    if (!m_block)
        return false;
    const auto buffer = pieceBuffer();
    const uint32_t length = m_header->dataLength();
    uint32_t total = 0;
    uint32_t crc = 0;
    while (total < length) {
        // A length of 70000 is read as 32768, 32768 and 4464; the cap keeps bytes beyond
        // dataLength out of the CRC.
        const uint32_t n = m_block->readRaw(total, buffer.get(), std::min(checkPieceSize, length - total));
        if (n == 0)
            break;
        // Passing the previous result back in continues one CRC across the pieces.
        crc = bvbCrc32(buffer.get(), static_cast<int>(n), crc);
        total += n;
    }
    return crc == m_header->dataCrc();
}

BlockValidator::DataCheck BlockValidator::checkData() const
{
    DataCheck check;
    if (!m_block)
        return check;
    const auto buffer = pieceBuffer();
    uint64_t total = 0;
    uint32_t crc = 0;
    for (;;) {
        const uint32_t n = m_block->readRaw(static_cast<uint32_t>(total), buffer.get(), checkPieceSize);
        if (n == 0)
            break;
        crc = bvbCrc32(buffer.get(), static_cast<int>(n), crc);
        total += n;
    }
    check.sizeValid = total == m_header->dataLength();
    // The loop reads to the end of the storage, so its CRC is comparable with dataCrc only when
    // the sizes agree.
    check.crcValid = check.sizeValid && crc == m_header->dataCrc();
    return check;
}

bool BlockValidator::hasDataSource() const
{
    return m_block && m_block->dataSource();
}

} // namespace bvsw::bvbv3
