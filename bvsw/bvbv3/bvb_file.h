#pragma once

#include "bvsw/bvbv3/block_type_id.h"
#include "bvsw/bvbv3/bvb_block.h"
#include "bvsw/bvbv3/file_source.h"
#include "bvsw/bvbv3/main_header.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bvsw::bvbv3 {

// One BVBv3 package: its main header, its blocks in file order and the storage it was loaded from.
// Blocks read their bytes from that storage, so they are valid only while the file lives and has
// not been loaded again.
class BvbFile
{
public:
    struct Entry
    {
        std::shared_ptr<BvbBlock> block;
        // Position of the block's first data byte in the storage.
        uint32_t offset = 0;
        // Stored data bytes measured while loading.
        uint32_t length = 0;
    };

    BvbFile();
    ~BvbFile();
    BvbFile(const BvbFile&) = delete;
    BvbFile& operator=(const BvbFile&) = delete;

    // Takes the storage, reads and checks the whole package; every failure throws.
    void load(std::unique_ptr<FileSource> storage);
    // Opens the path as a binary stream that throws std::ios_base::failure on any failed operation.
    void load(const std::string& path);
    // Writes the main header and all blocks. false when the file cannot be written, when a write
    // fails (the partial file is removed), or when path is the file this package is read from.
    bool save(const std::string& path);

    const MainHeader& mainHeader() const { return m_mainHeader; }
    MainHeader& mainHeader() { return m_mainHeader; }

    uint32_t blockCount() const;
    std::shared_ptr<BvbBlock> block(uint32_t index) const;
    const Entry& entry(uint32_t index) const;
    // The first block at index start or later of the given type, else empty.
    std::shared_ptr<BvbBlock> findBlock(const BlockTypeId& type, uint32_t start) const;
    // Position of the block in the list by identity; throws "Block not in file." otherwise.
    uint32_t indexOf(const BvbBlock* block) const;
    uint32_t readRawBlock(uint32_t index, uint32_t offset, uint8_t* buffer, uint32_t length);

    // The block must belong to this file (std::logic_error otherwise).
    std::shared_ptr<BvbBlock> addBlock(std::shared_ptr<BvbBlock>&& block);
    std::shared_ptr<BvbBlock> createBlock();

    // 256 plus 88 and the measured length of every block.
    uint64_t expectedDataLength() const;

private:
    void appendEntry(Entry entry);
    void scanBlocks(int64_t size);
    void writeBlocks(std::ofstream& out, uint64_t& total);

    MainHeader m_mainHeader;
    std::vector<Entry> m_blocks;
    std::unique_ptr<FileSource> m_storage;
};

} // namespace bvsw::bvbv3
