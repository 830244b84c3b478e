#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace fwup::test {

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

// The package CRC-32 (reflected, no inversion) computed through zlib's crc32.
quint32 zlibPackageCrc(const QByteArray& data, quint32 start = 0);
quint32 wordAt(const QByteArray& bytes, int offset);
void putWord(QByteArray& bytes, int offset, quint32 value);
// Recompute the header CRCs of a (changed) package.
void refreshMainHeaderCrc(QByteArray& package);
void refreshBlockHeaderCrc(QByteArray& package, int headerPosition);
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace fwup::test
