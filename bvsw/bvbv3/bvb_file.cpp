/*
 * Loads a package from storage into a list of blocks, and saves such a list to another file.
 * Loading reads the main header, walks the block headers, then checks each block; the data stays
 * in the storage and is fetched later through readRawBlock, so the storage is kept open. Saving
 * pulls each block through its data source and fills in headers afterwards, because lengths and
 * CRCs are known only then. m_blocks holds the file order, and the index remembered in a block
 * speeds up the way back from block to entry.
 */
#include "bvsw/bvbv3/bvb_file.h"

#include "bvsw/bvbv3/validators.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace bvsw::bvbv3 {

namespace {

// Loading accepts sizes up to 2^31 - 1; saving has its own limit, just below 2^32.
constexpr int64_t largestSize = std::numeric_limits<int32_t>::max();
constexpr uint64_t writeLimit = uint64_t(1) << 32;
constexpr uint32_t copyPieceSize = 4096;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

bool isSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    // With an error code, a path that cannot be examined, such as a target that does not exist
    // yet, counts as a different file instead of throwing.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::u8path(a), std::filesystem::u8path(b), error);
}

// Removes what a failed save left behind, but never anything but a regular file.
void removePartialOutput(const std::string& path)
{
    // Filesystem errors are ignored here, as this also runs while save is passing on another
    // exception.
    std::error_code error;
    const auto target = std::filesystem::u8path(path);
    if (std::filesystem::is_regular_file(target, error))
        std::filesystem::remove(target, error);
}

} // namespace

BvbFile::BvbFile() = default;

BvbFile::~BvbFile()
{
    // Blocks handed out may outlive this object, but their owner pointer does not stay valid, so
    // their stored bytes must not be read afterwards.
    m_storage.reset();
    m_blocks.clear();
}

void BvbFile::load(std::unique_ptr<FileSource> storage)
{
    if (!storage)
        throw std::logic_error("null storage supplied for BVBv3 loading");
    // From here on the earlier contents are gone. A load that throws later leaves the new storage
    // and the blocks listed so far in place.
    m_storage = std::move(storage);
    m_blocks.clear();

    const int64_t size = m_storage->size();
    if (size > largestSize)
        throw std::out_of_range("BVB file too large for this implementation to handle");
    if (size < int64_t(MainHeader::size))
        fail("File not large enough to hold main header");

    std::array<uint8_t, MainHeader::size> raw;
    m_storage->seek(0);
    if (m_storage->read(raw.data(), raw.size()) < int64_t(raw.size()))
        fail("Failed to read enough data for the main header");
    m_mainHeader = MainHeader(raw.data());

    const FileValidator file(this, &m_mainHeader);
    if (!file.magicValid())
        fail("Main Header Magic Number Invalid");
    if (!file.versionValid())
        fail("Invalid Main Header BVB Version number.");
    if (!file.reservedZero())
        fail("Non-zero data in Main Header reserved space.");
    if (!file.headerCrcValid())
        fail("Main Header CRC Invalid");
    // The field can hold up to 2^32 - 1, so it is tested by itself first; an oversized value is
    // then reported as too large and not as a mismatch.
    if (m_mainHeader.dataLength() > uint32_t(largestSize))
        throw std::out_of_range("BVB file too large for this implementation to handle");
    if (int64_t(m_mainHeader.dataLength()) != size)
        fail("File length != Main Header data length.");
    // scanBlocks reads on from the current position without seeking, so the storage must stand
    // right behind the main header.
    if (m_storage->tell() != int64_t(MainHeader::size))
        fail("Failed to read in main header.");

    scanBlocks(size);

    if (!file.blockCountValid())
        fail("Block count mis-match");
    if (!file.dataLengthValid())
        fail("Data size mis-match");

    // Comes after the scan because readRawBlock moves the storage position, on which scanBlocks
    // depends.
    for (const Entry& entry : m_blocks) {
        const BlockValidator block(entry);
        if (!block.headerCrcValid())
            fail("Block header CRC invalid.");
        const BlockValidator::DataCheck data = block.checkData();
        if (!data.sizeValid)
            fail("Block data size invalid.");
        if (!data.crcValid)
            fail("Block data CRC invalid.");
    }
}

// Goes from header to header until fewer than 88 bytes remain. Such a remainder raises no error
// here and belongs to no entry, so expectedDataLength leaves it out.
void BvbFile::scanBlocks(int64_t size)
{
    std::array<uint8_t, BlockHeader::size> raw;
    int64_t position = MainHeader::size;
    while (position + int64_t(BlockHeader::size) <= size) {
        if (m_storage->read(raw.data(), raw.size()) < int64_t(raw.size()))
            fail("Failed to read enough data for a block header");
        // Blocks beyond the count make the package invalid anyway; taking them in would cost
        // memory in proportion to a crafted file.
        if (m_blocks.size() >= m_mainHeader.blockCount())
            fail("Block count mis-match");
        const BlockHeader header(raw.data());
        if (!BlockValidator(&header).magicValid())
            fail("Block Header Magic Invalid");

        const int64_t offset = m_storage->tell();
        // Added in 64 bits: offset 1000 with length 4,294,967,295 gives 4,294,968,295, which 32
        // bits would wrap to 999 and so slip past both limits.
        const int64_t blockEnd = offset + int64_t(header.dataLength());
        if (blockEnd >= int64_t(uint64_t(1) << 32))
            throw std::out_of_range("Reported block length exceeds BVB 32-bit limit");
        if (blockEnd > largestSize)
            throw std::out_of_range("BVB file block contents too large for this implementation to handle");

        m_storage->skip(header.dataLength());
        // The entry's length comes from where the storage stands after the skip, while the header
        // keeps the length it claims.
        const int64_t end = m_storage->tell();

        auto block = std::make_shared<BvbBlock>(this);
        block->header() = header;
        // The source needs the finished shared_ptr for its weak reference, so it is attached after
        // the block is made.
        block->setDataSource(std::make_shared<RawBlockDataSource>(block));
        // Both lie within the checked 31-bit range: offset below size, end at most blockEnd.
        appendEntry({std::move(block), static_cast<uint32_t>(offset), static_cast<uint32_t>(end - offset)});
        position = end;
    }
}

void BvbFile::load(const std::string& path)
{
    auto storage = std::make_unique<StdIfstreamSource>(path);
    if (!storage->stream().is_open())
        fail("Could not open file");
    // Switched on only after the open test, so a file that cannot be opened gives the plain
    // message above, while later stream failures raise the stream's own exception.
    storage->stream().exceptions(std::ios::failbit | std::ios::badbit);
    load(std::unique_ptr<FileSource>(std::move(storage)));
}

bool BvbFile::save(const std::string& path)
{
    // Opening the target truncates it, and raw sources still read from the loaded file, so saving
    // onto that file is refused before anything is touched.
    if (m_storage && isSameFile(path, m_storage->filePath()))
        return false;

    std::ofstream out(std::filesystem::u8path(path), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;

    // A stream error makes save return false; a broken size rule or a failing data source throws.
    // Either way the partial output is removed.
    try {
        const std::array<uint8_t, MainHeader::size> placeholder{};
        out.write(reinterpret_cast<const char*>(placeholder.data()), placeholder.size());
        uint64_t total = MainHeader::size;
        writeBlocks(out, total);
        if (!out) {
            out.close();
            removePartialOutput(path);
            return false;
        }

        // The cast loses nothing, as writeBlocks has thrown for a total of 2^32 or more. The CRC
        // is set last because it covers the header's other fields.
        m_mainHeader.setDataLength(static_cast<uint32_t>(total));
        m_mainHeader.setBlockCount(blockCount());
        m_mainHeader.setHeaderCrc(m_mainHeader.computeHeaderCrc());
        out.seekp(0);
        out.write(reinterpret_cast<const char*>(m_mainHeader.bytes().data()), MainHeader::size);
        // Closing flushes buffered bytes, so a late write error shows only in the test after it.
        out.close();
        if (!out) {
            removePartialOutput(path);
            return false;
        }
    } catch (...) {
        // Closed before removal, since some platforms do not delete an open file.
        out.close();
        removePartialOutput(path);
        throw;
    }
    return true;
}

// Writes 88 placeholder bytes, then the data, then returns to put in the finished header. With a
// header at 1000 and 500 data bytes, data starts at 1088 and ends at 1588, and total grows by 588.
// On a stream error it just returns and leaves the test to save.
void BvbFile::writeBlocks(std::ofstream& out, uint64_t& total)
{
    std::array<uint8_t, copyPieceSize> buffer;
    for (const Entry& entry : m_blocks) {
        BvbBlock& block = *entry.block;
        // On a failed stream tellp gives -1, a huge value once unsigned, so the stream is tested
        // before the limit.
        const auto headerPosition = static_cast<uint64_t>(out.tellp());
        if (!out)
            return;
        if (headerPosition >= writeLimit)
            throw std::range_error("File exceeds 32 bit length limit.");
        const std::array<uint8_t, BlockHeader::size> placeholder{};
        out.write(reinterpret_cast<const char*>(placeholder.data()), placeholder.size());
        const auto start = static_cast<uint64_t>(out.tellp());

        block.beginRead();
        const uint32_t hint = block.sizeHint();
        // A hint of 100 gives pieces of 100; 0 (unknown) or 5000 gives 4096.
        const uint32_t piece = hint >= 1 && hint <= copyPieceSize ? hint : copyPieceSize;
        uint64_t written = 0;
        for (;;) {
            const uint32_t n = block.read(buffer.data(), piece);
            if (n == 0)
                break;
            out.write(reinterpret_cast<const char*>(buffer.data()), n);
            written += n;
        }
        block.endRead();
        if (!out)
            return;

        const auto end = static_cast<uint64_t>(out.tellp());
        total += written;
        // The block counts in 32 bits, so data of 2^32 + 5 bytes would leave 5 in its header. The
        // distance in the file exposes that.
        if (end - start != block.header().dataLength())
            throw std::runtime_error("Block data written length does not match block header.");
        out.seekp(static_cast<std::streamoff>(headerPosition));
        out.write(reinterpret_cast<const char*>(block.header().bytes().data()), BlockHeader::size);
        // Back to the end of the data, where the next header belongs.
        out.seekp(static_cast<std::streamoff>(end));
        total += BlockHeader::size;
    }
    // The test in the loop sees only where headers start; this one catches a last block that runs
    // past the limit.
    if (total >= writeLimit)
        throw std::range_error("File exceeds 32 bit length limit.");
}

uint32_t BvbFile::blockCount() const
{
    return static_cast<uint32_t>(m_blocks.size());
}

std::shared_ptr<BvbBlock> BvbFile::block(uint32_t index) const
{
    return entry(index).block;
}

// The reference holds only until m_blocks changes.
const BvbFile::Entry& BvbFile::entry(uint32_t index) const
{
    if (index >= m_blocks.size())
        throw std::out_of_range("Block index out of range.");
    return m_blocks[index];
}

// To find the next block of a type, pass the last index plus one; a start beyond the end finds
// nothing.
std::shared_ptr<BvbBlock> BvbFile::findBlock(const BlockTypeId& type, uint32_t start) const
{
    for (size_t i = start; i < m_blocks.size(); ++i) {
        if (m_blocks[i].block->header().typeId() == type)
            return m_blocks[i].block;
    }
    return {};
}

uint32_t BvbFile::indexOf(const BvbBlock* block) const
{
    // A block remembers where it was listed, so the usual lookup costs nothing; the search is
    // only for blocks listed elsewhere (another file, or this file before it was loaded again).
    if (block) {
        const size_t hint = block->m_indexHint;
        if (hint < m_blocks.size() && m_blocks[hint].block.get() == block)
            return static_cast<uint32_t>(hint);
    }
    // A null block also ends up here and matches nothing, as addBlock refuses null.
    const auto found = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [block](const Entry& entry) { return entry.block.get() == block; });
    if (found == m_blocks.end())
        throw std::runtime_error("Block not in file.");
    return static_cast<uint32_t>(found - m_blocks.begin());
}

uint32_t BvbFile::readRawBlock(uint32_t index, uint32_t offset, uint8_t* buffer, uint32_t length)
{
    if (!m_storage)
        fail("Cannot read raw blocks because there is no file storage");
    const Entry& found = entry(index);
    // For an entry at 1000 with 50 bytes, offset 40 and length 100 give end 1050, start 1040 and a
    // count of 10; offset 60 starts past the end and gives 0.
    const uint64_t end = uint64_t(found.offset) + found.length;
    const uint64_t start = uint64_t(found.offset) + offset;
    if (end < start)
        return 0;
    const uint64_t count = std::min<uint64_t>(length, end - start);
    m_storage->seek(static_cast<int64_t>(start));
    return static_cast<uint32_t>(m_storage->read(buffer, static_cast<int64_t>(count)));
}

std::shared_ptr<BvbBlock> BvbFile::addBlock(std::shared_ptr<BvbBlock>&& block)
{
    if (!block || block->owner() != this)
        throw std::logic_error("Attempt to add a block that belongs to another BvbFile.");
    // Offset and length 0 mean that none of the block lies in the storage, so readRawBlock has no
    // bytes for it. The list takes its own reference before block is moved to the caller.
    appendEntry({block, 0, 0});
    return std::move(block);
}

// The new block has no data source and is saved as a bare header until it gets one.
std::shared_ptr<BvbBlock> BvbFile::createBlock()
{
    return addBlock(std::make_shared<BvbBlock>(this));
}

// Uses the lengths found by the scan, so a block from addBlock counts only its 88 header bytes.
uint64_t BvbFile::expectedDataLength() const
{
    uint64_t total = MainHeader::size;
    for (const Entry& entry : m_blocks)
        total += BlockHeader::size + uint64_t(entry.length);
    return total;
}

void BvbFile::appendEntry(Entry entry)
{
    // Noted before push_back, while size() is still the new entry's index: with three blocks
    // listed, the fourth gets 3.
    entry.block->m_indexHint = m_blocks.size();
    m_blocks.push_back(std::move(entry));
}

} // namespace bvsw::bvbv3
