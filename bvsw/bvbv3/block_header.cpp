/*
 * Reads and writes the fields of a block header in place in its byte array, so the object can be
 * copied to and from a file without conversion. The offsets below describe the layout, and the
 * accessors go through them. No setter refreshes the header CRC, so a caller changes the other
 * fields first and stores computeHeaderCrc() through setHeaderCrc() last.
 */
#include "bvsw/bvbv3/block_header.h"

#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/header_fields.h"

namespace bvsw::bvbv3 {

namespace {
constexpr size_t magicOffset = 0;
constexpr size_t typeIdOffset = 4;
constexpr size_t dataLengthOffset = 12;
constexpr size_t dataCrcOffset = 16;
constexpr size_t descriptionOffset = 20;
// Also the number of bytes the header CRC covers: 84 + 4 = 88, the whole header.
constexpr size_t headerCrcOffset = 84;

// Each field ends where the next one begins, and the header CRC ends the header.
static_assert(typeIdOffset == magicOffset + 4 && dataLengthOffset == typeIdOffset + BlockTypeId::size
              && dataCrcOffset == dataLengthOffset + 4 && descriptionOffset == dataCrcOffset + 4
              && headerCrcOffset == descriptionOffset + 64 && BlockHeader::size == headerCrcOffset + 4,
              "block header fields out of place");
} // namespace

BlockHeader::BlockHeader()
{
    detail::writeWord(m_bytes, magicOffset, magicValue);
}

// raw must point to at least 88 readable bytes. They are taken as they are, so the caller checks
// magic and CRC afterwards.
BlockHeader::BlockHeader(const uint8_t* raw)
{
    std::memcpy(m_bytes.data(), raw, size);
}

uint32_t BlockHeader::magic() const { return detail::readWord(m_bytes, magicOffset); }
uint32_t BlockHeader::dataLength() const { return detail::readWord(m_bytes, dataLengthOffset); }
uint32_t BlockHeader::dataCrc() const { return detail::readWord(m_bytes, dataCrcOffset); }
uint32_t BlockHeader::headerCrc() const { return detail::readWord(m_bytes, headerCrcOffset); }

BlockTypeId BlockHeader::typeId() const
{
    return BlockTypeId(m_bytes.data() + typeIdOffset);
}

std::array<uint8_t, 64> BlockHeader::description() const
{
    return detail::copyField<64>(m_bytes, descriptionOffset);
}

// Takes the bytes in file order, whereas the default constructor writes magicValue as a word.
void BlockHeader::setMagic(const std::array<uint8_t, 4>& magic)
{
    std::memcpy(m_bytes.data() + magicOffset, magic.data(), magic.size());
}

void BlockHeader::setTypeId(const BlockTypeId& type)
{
    std::memcpy(m_bytes.data() + typeIdOffset, type.data(), BlockTypeId::size);
}

void BlockHeader::setDataLength(uint32_t length) { detail::writeWord(m_bytes, dataLengthOffset, length); }
void BlockHeader::setDataCrc(uint32_t crc) { detail::writeWord(m_bytes, dataCrcOffset, crc); }
void BlockHeader::setHeaderCrc(uint32_t crc) { detail::writeWord(m_bytes, headerCrcOffset, crc); }

void BlockHeader::setDescription(const std::string& text)
{
    detail::writeDescription(m_bytes, descriptionOffset, text);
}

void BlockHeader::setDescription(const std::array<uint8_t, 64>& raw)
{
    std::memcpy(m_bytes.data() + descriptionOffset, raw.data(), raw.size());
}

uint32_t BlockHeader::computeHeaderCrc() const
{
    // Stops before the CRC field, so storing the result does not alter what it was computed from.
    return bvbCrc32(m_bytes.data(), static_cast<int>(headerCrcOffset), 0);
}

} // namespace bvsw::bvbv3
