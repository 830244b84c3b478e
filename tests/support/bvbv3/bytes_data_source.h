#pragma once

#include "bvsw/bvbv3/bvb_block.h"

#include <QByteArray>

namespace fwup::test {

// A block data source over fixed bytes. It can hand out at most `piece` bytes per read, or stall
// (answer 0 without being at its end), and counts its calls.
class BytesDataSource : public bvsw::bvbv3::BvbBlock::DataSource
{
public:
    explicit BytesDataSource(QByteArray bytes, uint32_t piece = 0xFFFFFFFFu, bool stalls = false);

    void reset() override;
    void finish() override;
    uint32_t read(uint8_t* buffer, uint32_t length) override;
    uint32_t sizeHint() const override;
    bool atEnd() const override;

    int resetCalls = 0;
    int readCalls = 0;
    int finishCalls = 0;

private:
    QByteArray m_bytes;
    uint32_t m_piece;
    bool m_stalls;
    uint32_t m_position = 0;
};

} // namespace fwup::test
