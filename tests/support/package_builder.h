#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace fwup::test {

// What one block type's encryption needs: the response generator's label and secret texts and
// the 32-byte package key.
struct BlockSecrets
{
    QByteArray label;
    QByteArray secret;
    QByteArray key;
};

// Writes BVBv3 packages byte by byte from the format's tables, with zlib's CRC, so that tests
// never check the package reader against its own code.
class PackageBuilder
{
public:
    static constexpr int mainHeaderSize = 256;
    static constexpr int blockHeaderSize = 88;

    // Main header field offsets.
    static constexpr int blockCountOffset = 4;
    static constexpr int dataLengthOffset = 8;
    static constexpr int buildDescriptionOffset = 12;
    static constexpr int versionOffset = 76;
    static constexpr int reservedOffset = 80;
    static constexpr int mainHeaderCrcOffset = 188;
    static constexpr int trailerOffset = 192;
    // Block header field offsets.
    static constexpr int typeIdOffset = 4;
    static constexpr int blockDataLengthOffset = 12;
    static constexpr int dataCrcOffset = 16;
    static constexpr int descriptionOffset = 20;
    static constexpr int blockHeaderCrcOffset = 84;

    struct Block
    {
        QByteArray typeId;
        QByteArray description;
        QByteArray storedData;
    };

    PackageBuilder& setBuildDescription(const QByteArray& text);
    PackageBuilder& setTrailer(const QByteArray& bytes);
    // A block whose stored data are given exactly as they lie in the file.
    PackageBuilder& addBlock(const QByteArray& typeId, const QByteArray& storedData,
                             const QByteArray& description = "test block");

    // An encrypted firmware block: metadata header and image, padded, encrypted as a package does.
    PackageBuilder& addFirmwareBlock(const QByteArray& typeId, const BlockSecrets& secrets, quint8 major,
                                     quint8 minor, quint8 patch, quint32 hardwareMask, const QByteArray& image,
                                     const QByteArray& description = "HRW 34");

    const QVector<Block>& blocks() const { return m_blocks; }
    QByteArray build() const;
    bool writeTo(const QString& path) const;

    // Where block index's header starts in a package made by build().
    int blockHeaderPosition(int index) const;

private:
    QByteArray m_buildDescription = "package builder of the tests";
    QByteArray m_trailer;
    QVector<Block> m_blocks;
};

// The 15-byte metadata header in front of a firmware image, CRC from zlib.
QByteArray qsuMetadataHeader(quint8 major, quint8 minor, quint8 patch, quint32 hardwareMask, quint32 format = 1);
// Plain text padded into whole 32-byte units: the last unit's byte 31 says how many of its bytes
// to drop (32 when the plain text fills its units exactly).
QByteArray paddedPlainText(const QByteArray& plain);
// A 128-byte crypto header; different seeds give different headers.
QByteArray cryptoHeader(quint32 seed = 1);
// The stored data of an encrypted block: the crypto header, then plainUnits XOR the key stream.
// plainUnits is used as given, so a test can hand in a broken padding or a partial unit.
QByteArray encryptUnits(const QByteArray& plainUnits, const BlockSecrets& secrets,
                        const QByteArray& header = cryptoHeader());
// paddedPlainText, then encryptUnits.
QByteArray encryptBlockData(const QByteArray& plain, const BlockSecrets& secrets,
                            const QByteArray& header = cryptoHeader());
QByteArray sha256Digest(const QByteArray& data);

// The package CRC-32 (reflected, no inversion) computed through zlib's crc32.
quint32 zlibPackageCrc(const QByteArray& data, quint32 start = 0);
quint32 wordAt(const QByteArray& bytes, int offset);
void putWord(QByteArray& bytes, int offset, quint32 value);
// Recompute the header CRCs of a (changed) package.
void refreshMainHeaderCrc(QByteArray& package);
void refreshBlockHeaderCrc(QByteArray& package, int headerPosition);

} // namespace fwup::test
