/*
 * Maps the main header's named fields onto its 256 raw bytes. Every accessor works directly on
 * that array, so bytes() always reflects the latest setter and nothing has to be packed before
 * writing. The checksum is not kept up to date: after the last change to a covered field, the
 * result of computeHeaderCrc() has to be passed to setHeaderCrc().
 */
#include "bvsw/bvbv3/main_header.h"

#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/header_fields.h"

namespace bvsw::bvbv3 {

namespace {
// Byte positions in the file format; changing one makes existing packages unreadable.
constexpr size_t magicOffset = 0;
constexpr size_t blockCountOffset = 4;
constexpr size_t dataLengthOffset = 8;
constexpr size_t buildDescriptionOffset = 12;
constexpr size_t versionOffset = 76;
constexpr size_t reservedOffset = 80;
constexpr size_t headerCrcOffset = 188;
constexpr size_t trailerOffset = 192;

// Each field ends where the next one begins, and the trailer ends the header.
static_assert(blockCountOffset == magicOffset + 4 && dataLengthOffset == blockCountOffset + 4
              && buildDescriptionOffset == dataLengthOffset + 4 && versionOffset == buildDescriptionOffset + 64
              && reservedOffset == versionOffset + 4 && headerCrcOffset == reservedOffset + 108
              && trailerOffset == headerCrcOffset + 4 && MainHeader::size == trailerOffset + 64,
              "main header fields out of place");
} // namespace

MainHeader::MainHeader()
{
    detail::writeWord(m_bytes, magicOffset, magicValue);
    detail::writeWord(m_bytes, versionOffset, formatVersion);
}

// Reads exactly 256 bytes from raw and checks none of them; a wrong magic, version or checksum is
// simply kept for the accessors to report.
MainHeader::MainHeader(const uint8_t* raw)
{
    std::memcpy(m_bytes.data(), raw, size);
}

uint32_t MainHeader::magic() const { return detail::readWord(m_bytes, magicOffset); }
uint32_t MainHeader::blockCount() const { return detail::readWord(m_bytes, blockCountOffset); }
uint32_t MainHeader::dataLength() const { return detail::readWord(m_bytes, dataLengthOffset); }
uint32_t MainHeader::version() const { return detail::readWord(m_bytes, versionOffset); }
uint32_t MainHeader::headerCrc() const { return detail::readWord(m_bytes, headerCrcOffset); }

std::array<uint8_t, 64> MainHeader::buildDescription() const
{
    return detail::copyField<64>(m_bytes, buildDescriptionOffset);
}

std::array<uint8_t, 108> MainHeader::reserved() const
{
    return detail::copyField<108>(m_bytes, reservedOffset);
}

std::array<uint8_t, 64> MainHeader::trailer() const
{
    return detail::copyField<64>(m_bytes, trailerOffset);
}

// Numbers are stored little-endian: a count of 3 puts 03 00 00 00 at bytes 4..7.
void MainHeader::setBlockCount(uint32_t count) { detail::writeWord(m_bytes, blockCountOffset, count); }
void MainHeader::setDataLength(uint32_t length) { detail::writeWord(m_bytes, dataLengthOffset, length); }
void MainHeader::setHeaderCrc(uint32_t crc) { detail::writeWord(m_bytes, headerCrcOffset, crc); }

void MainHeader::setBuildDescription(const std::string& text)
{
    detail::writeDescription(m_bytes, buildDescriptionOffset, text);
}

// Replaces all 64 bytes as given, without padding or looking for a NUL.
void MainHeader::setBuildDescription(const std::array<uint8_t, 64>& raw)
{
    std::memcpy(m_bytes.data() + buildDescriptionOffset, raw.data(), raw.size());
}

uint32_t MainHeader::computeHeaderCrc() const
{
    // The length equals the offset of the checksum field, so the sum stops just before it and
    // storing the result does not change what is computed next time.
    return bvbCrc32(m_bytes.data(), static_cast<int>(headerCrcOffset), 0);
}

} // namespace bvsw::bvbv3
