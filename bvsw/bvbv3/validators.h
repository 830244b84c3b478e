#pragma once

#include "bvsw/bvbv3/bvb_file.h"

#include <memory>

namespace bvsw::bvbv3 {

// The checks of a package's main header against the file that holds it. Owns nothing.
class FileValidator
{
public:
    FileValidator(const BvbFile* file, const MainHeader* header);

    bool magicValid() const;
    bool versionValid() const;
    bool reservedZero() const;
    bool headerCrcValid() const;
    bool blockCountValid() const;
    bool dataLengthValid() const;

private:
    const BvbFile* m_file;
    const MainHeader* m_header;
};

// The checks of one block: its header and, when there is a block, its stored data.
class BlockValidator
{
public:
    explicit BlockValidator(const BvbFile::Entry& entry);
    explicit BlockValidator(const BlockHeader* header);

    bool magicValid() const;
    bool headerCrcValid() const;
    // The stored bytes read back through the block's raw reads number dataLength.
    bool dataSizeValid() const;
    // The CRC of the stored bytes equals dataCrc.
    bool dataCrcValid() const;
    bool hasDataSource() const;

    struct DataCheck
    {
        bool sizeValid = false;
        bool crcValid = false;
    };
    // Both data checks from one read of the stored bytes; the same answers as the two above for
    // storage that does not change in between.
    DataCheck checkData() const;

private:
    std::shared_ptr<BvbBlock> m_block;
    const BlockHeader* m_header;
};

} // namespace bvsw::bvbv3
