#pragma once

#include "bvsw/bvbv3/bvb_block.h"
#include "bvsw/bvbv3/qsu_metadata_header.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace bvsw::bvbv3 {

class AuthResponseGenerator;
class DecryptDataSource;

// Reads one encrypted Torvik control-box block: decrypts it, checks its metadata header and hands
// out the image behind the header. Every query reads the header afresh and restarts decryption;
// decryption errors leave the queries as exceptions.
class TorvikControlBoxBlockReader
{
public:
    TorvikControlBoxBlockReader(std::shared_ptr<BvbBlock> block, std::shared_ptr<AuthResponseGenerator> generator,
                                const uint8_t key[32]);

    // The header was read, is of format 1 and its CRC is right.
    bool readMetadata();
    bool isValid();
    // out is filled only when the result is true.
    bool metadata(QsuMetadataHeader& out);
    bool version(quint8& major, quint8& minor, quint8& patch);
    bool supportsHardwareVersion(unsigned hardwareVersion);
    // The image after the metadata header, or empty when the header is not valid. It shares this
    // reader's decrypting source, so a query of the reader restarts it.
    std::shared_ptr<BvbBlock::DataSource> payloadSource();

private:
    std::shared_ptr<BvbBlock> m_block;
    QsuMetadataHeader m_header;
    std::shared_ptr<DecryptDataSource> m_decryptSource;
};

} // namespace bvsw::bvbv3
