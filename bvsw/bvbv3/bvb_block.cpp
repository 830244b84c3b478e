/*
 * Pulls a block's bytes through a replaceable data source while gathering their CRC and count. A
 * full pass is beginRead, then read until it gives 0, then endRead. RawBlockDataSource gets stored
 * bytes by way of readRaw and the owner's readRawBlock.
 */
#include "bvsw/bvbv3/bvb_block.h"

#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/bvb_file.h"

namespace bvsw::bvbv3 {

BvbBlock::BvbBlock(BvbFile* owner)
    : m_owner(owner)
{
}

uint32_t BvbBlock::readRaw(uint32_t offset, uint8_t* buffer, uint32_t length)
{
    return m_owner->readRawBlock(m_owner->indexOf(this), offset, buffer, length);
}

void BvbBlock::beginRead()
{
    m_runningCrc = 0;
    m_count = 0;
    if (m_dataSource)
        m_dataSource->reset();
}

uint32_t BvbBlock::read(uint8_t* buffer, uint32_t length)
{
    // Without a source the pass ends at once, and endRead records length 0 and CRC 0.
    if (!m_dataSource)
        return 0;
    const uint32_t n = m_dataSource->read(buffer, length);
    m_runningCrc = bvbCrc32(buffer, static_cast<int>(n), m_runningCrc);
    m_count += n;
    return n;
}

void BvbBlock::endRead()
{
    if (m_dataSource)
        m_dataSource->finish();
    // The header CRC covers both fields set here, so it is computed last.
    m_header.setDataCrc(m_runningCrc);
    m_header.setDataLength(m_count);
    m_header.setHeaderCrc(m_header.computeHeaderCrc());
}

uint32_t BvbBlock::sizeHint() const
{
    return m_dataSource ? m_dataSource->sizeHint() : 0;
}

RawBlockDataSource::RawBlockDataSource(const std::shared_ptr<BvbBlock>& block)
    : m_block(block)
{
}

void RawBlockDataSource::reset()
{
    m_position = 0;
}

void RawBlockDataSource::finish()
{
}

uint32_t RawBlockDataSource::read(uint8_t* buffer, uint32_t length)
{
    // The lock keeps the block alive during the call.
    const std::shared_ptr<BvbBlock> block = m_block.lock();
    if (!block)
        return 0;
    const uint32_t n = block->readRaw(m_position, buffer, length);
    m_position += n;
    return n;
}

uint32_t RawBlockDataSource::sizeHint() const
{
    return 0;
}

bool RawBlockDataSource::atEnd() const
{
    const std::shared_ptr<BvbBlock> block = m_block.lock();
    // The end follows the header's current length, so setDataLength moves it.
    return !block || m_position >= block->header().dataLength();
}

uint32_t readFully(std::shared_ptr<BvbBlock::DataSource>& source, uint8_t* buffer, uint32_t length,
                   uint32_t maxEmptyReads)
{
    uint32_t got = 0;
    // Counts empty reads in total; progress does not reset it. With maxEmptyReads 3, the third one
    // ends the loop.
    uint32_t emptyReads = 0;
    if (!source)
        return 0;
    while (got < length) {
        const uint32_t n = source->read(buffer + got, length - got);
        if (n > 0) {
            got += n;
        } else if (source->atEnd() || ++emptyReads >= maxEmptyReads) {
            break;
        }
    }
    return got;
}

} // namespace bvsw::bvbv3
