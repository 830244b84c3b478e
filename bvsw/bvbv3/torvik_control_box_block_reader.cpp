/*
 * Decrypts one block as it is read, checks the 15-byte metadata header at the front of the plain
 * text and hands out the image behind it. The constructor chains a raw block source into a
 * decrypting source that the reader keeps. A query rewinds that source and parses the header again
 * before it answers, so no answer is cached from an earlier call. The payload source wraps the
 * same decrypting source and skips the header on its own reset.
 */
#include "bvsw/bvbv3/torvik_control_box_block_reader.h"

#include "bvsw/bvbv3/bvb_crc32.h"
#include "bvsw/bvbv3/decrypt_data_source.h"
#include "bvsw/logging/log_entry.h"

#include <stdexcept>

namespace bvsw::bvbv3 {

namespace {

constexpr uint32_t maxEmptyReads = 5;
constexpr uint32_t supportedFormat = 1;
// The CRC covers the format word (4 bytes), the version (3) and the hardware mask (4); the stored
// CRC follows at offset 11.
constexpr int crcCoveredBytes = 11;

uint32_t bigEndianWord(const uint8_t* bytes)
{
    // Widening comes before the shift because a byte of 0x80 or more, promoted to int and shifted
    // by 24, would reach the sign bit.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// The image behind the metadata header: the decrypted plain text with its first 15 bytes skipped.
class TorvikQsuDataSource : public BvbBlock::DataSource
{
public:
    explicit TorvikQsuDataSource(std::shared_ptr<BvbBlock::DataSource> inner)
        : m_inner(std::move(inner))
    {
    }

    void reset() override
    {
        if (!m_inner)
            return;
        m_inner->reset();
        // Reading the header away leaves the source at the first image byte. A plain text shorter
        // than the header throws here.
        uint8_t header[QsuMetadataHeader::size];
        if (readFully(m_inner, header, sizeof header, maxEmptyReads) < sizeof header)
            throw std::runtime_error("Insufficient data to skip QSU Metadata Header.");
    }

    void finish() override
    {
        if (m_inner)
            m_inner->finish();
    }

    uint32_t read(uint8_t* buffer, uint32_t length) override { return m_inner ? m_inner->read(buffer, length) : 0; }
    uint32_t sizeHint() const override { return m_inner ? m_inner->sizeHint() : 0; }
    bool atEnd() const override { return !m_inner || m_inner->atEnd(); }

private:
    std::shared_ptr<BvbBlock::DataSource> m_inner;
};

} // namespace

TorvikControlBoxBlockReader::TorvikControlBoxBlockReader(std::shared_ptr<BvbBlock> block,
                                                         std::shared_ptr<AuthResponseGenerator> generator,
                                                         const uint8_t key[32])
    : m_block(std::move(block))
{
    auto raw = std::make_shared<RawBlockDataSource>(m_block);
    m_decryptSource = std::make_shared<DecryptDataSource>();
    m_decryptSource->setInputSource(std::move(raw));
    m_decryptSource->setKey(key);
    m_decryptSource->registerResponseGenerator(std::move(generator));
}

bool TorvikControlBoxBlockReader::readMetadata()
{
    if (!m_block)
        return false;
    m_decryptSource->reset();
    std::shared_ptr<BvbBlock::DataSource> source = m_decryptSource;
    uint8_t bytes[QsuMetadataHeader::size];
    if (readFully(source, bytes, sizeof bytes, maxEmptyReads) < sizeof bytes)
        return false;

    // m_header is overwritten before the checks below, so after a false result it may hold a
    // rejected header; the queries use it only after true.
    m_header.format = bigEndianWord(bytes);
    if (m_header.format != supportedFormat) {
        // Only format 1 defines the fields behind the format word.
        BVSW_LOG(logging::WARN, logging::GLOBAL_MODULE_ID)
            << "Unsupported metadata header format " << m_header.format << ".";
        return false;
    }
    m_header.major = bytes[4];
    m_header.minor = bytes[5];
    m_header.patch = bytes[6];
    m_header.hardwareMask = bigEndianWord(bytes + 7);
    m_header.crc = bigEndianWord(bytes + 11);
    if (bvbCrc32(bytes, crcCoveredBytes, 0) != m_header.crc) {
        BVSW_LOG(logging::WARN, logging::GLOBAL_MODULE_ID) << "Header checksum mis-matched.";
        return false;
    }
    return true;
}

bool TorvikControlBoxBlockReader::isValid()
{
    return readMetadata();
}

bool TorvikControlBoxBlockReader::metadata(QsuMetadataHeader& out)
{
    if (!readMetadata())
        return false;
    out = m_header;
    return true;
}

bool TorvikControlBoxBlockReader::version(quint8& major, quint8& minor, quint8& patch)
{
    if (!readMetadata())
        return false;
    major = m_header.major;
    minor = m_header.minor;
    patch = m_header.patch;
    return true;
}

bool TorvikControlBoxBlockReader::supportsHardwareVersion(unsigned hardwareVersion)
{
    // The modulo keeps the shift below 32. A mask of 5 accepts versions 0 and 2, and version 34
    // tests bit 2 as well.
    return readMetadata() && (m_header.hardwareMask >> (hardwareVersion % 32)) & 1u;
}

std::shared_ptr<BvbBlock::DataSource> TorvikControlBoxBlockReader::payloadSource()
{
    if (!readMetadata())
        return {};
    return std::make_shared<TorvikQsuDataSource>(m_decryptSource);
}

} // namespace bvsw::bvbv3
