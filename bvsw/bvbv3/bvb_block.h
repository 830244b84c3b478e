#pragma once

#include "bvsw/bvbv3/block_header.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bvsw::bvbv3 {

class BvbFile;

// One block of a package: its header and the means to read its bytes. Always made in one shared
// allocation and handled through std::shared_ptr.
class BvbBlock
{
public:
    // Restartable producer of a block's bytes; sources are stacked and shared through std::shared_ptr.
    class DataSource
    {
    public:
        virtual ~DataSource() = default;
        // Start again from the first byte; may throw.
        virtual void reset() = 0;
        // Reading is over.
        virtual void finish() = 0;
        // Up to length next bytes; 0 means nothing now, which at the end is final.
        virtual uint32_t read(uint8_t* buffer, uint32_t length) = 0;
        // Expected number of bytes, 0 when unknown.
        virtual uint32_t sizeHint() const = 0;
        // No byte remains.
        virtual bool atEnd() const = 0;
    };

    explicit BvbBlock(BvbFile* owner);
    virtual ~BvbBlock() = default;
    BvbBlock(const BvbBlock&) = delete;
    BvbBlock& operator=(const BvbBlock&) = delete;

    // Stored bytes of this block from offset, read through the owning file's storage.
    virtual uint32_t readRaw(uint32_t offset, uint8_t* buffer, uint32_t length);

    BlockHeader& header() { return m_header; }
    const BlockHeader& header() const { return m_header; }
    BvbFile* owner() const { return m_owner; }

    void setDataSource(std::shared_ptr<DataSource> source) { m_dataSource = std::move(source); }
    const std::shared_ptr<DataSource>& dataSource() const { return m_dataSource; }

    // A full read through the data source; endRead makes the header describe the bytes read.
    void beginRead();
    uint32_t read(uint8_t* buffer, uint32_t length);
    void endRead();
    uint32_t sizeHint() const;

private:
    friend class BvbFile;

    BlockHeader m_header;
    BvbFile* const m_owner;
    std::shared_ptr<DataSource> m_dataSource;
    uint32_t m_runningCrc = 0;
    uint32_t m_count = 0;
    // Where the owner last listed this block; lets the owner find it without a search.
    size_t m_indexHint = 0;
};

// The stored bytes of one block. It refers to its block weakly, so that a block holding its own
// raw source does not keep itself alive; the block lives as long as its file holds it.
class RawBlockDataSource : public BvbBlock::DataSource
{
public:
    explicit RawBlockDataSource(const std::shared_ptr<BvbBlock>& block);

    void reset() override;
    void finish() override;
    uint32_t read(uint8_t* buffer, uint32_t length) override;
    uint32_t sizeHint() const override;
    bool atEnd() const override;

private:
    std::weak_ptr<BvbBlock> m_block;
    uint32_t m_position = 0;
};

// Reads until length bytes arrived, the source is at its end, or maxEmptyReads reads gave nothing.
// Returns the count read; callers compare it with what they asked for.
uint32_t readFully(std::shared_ptr<BvbBlock::DataSource>& source, uint8_t* buffer, uint32_t length,
                   uint32_t maxEmptyReads);

} // namespace bvsw::bvbv3
