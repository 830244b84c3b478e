/*
 * Assembles firmware packages for tests: a main header followed by blocks, each with its own
 * header and its stored data, with lengths and checksums filled in. The builder collects the
 * blocks and build() lays them out; the free functions supply the metadata header, the encryption
 * and the checksum. Words in the package headers are little-endian, those in the metadata header
 * big-endian. After a test alters a header of a finished package, the refresh functions make that
 * header's checksum match again.
 */
#include "tests/support/package_builder.h"

#include "tests/support/test_files.h"

#include <QCryptographicHash>

#include <zlib.h>

namespace fwup::test {

namespace {

// Longer input is cut and shorter input filled with zeros: "AB" at size 8 becomes the two letters
// and six zero bytes.
QByteArray padded(const QByteArray& bytes, int size)
{
    QByteArray field = bytes.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    return field;
}

} // namespace

PackageBuilder& PackageBuilder::setBuildDescription(const QByteArray& text)
{
    m_buildDescription = text;
    return *this;
}

PackageBuilder& PackageBuilder::setTrailer(const QByteArray& bytes)
{
    m_trailer = bytes;
    return *this;
}

PackageBuilder& PackageBuilder::addBlock(const QByteArray& typeId, const QByteArray& storedData,
                                         const QByteArray& description)
{
    m_blocks.append({typeId, description, storedData});
    return *this;
}

QByteArray PackageBuilder::build() const
{
    QByteArray package(mainHeaderSize, '\0');
    package.replace(0, 4, "BVBF");
    package.replace(buildDescriptionOffset, 64, padded(m_buildDescription, 64));
    putWord(package, versionOffset, 3);
    package.replace(trailerOffset, 64, padded(m_trailer, 64));
    putWord(package, blockCountOffset, static_cast<quint32>(m_blocks.size()));

    for (const Block& block : m_blocks) {
        QByteArray header(blockHeaderSize, '\0');
        header.replace(0, 4, "BVBB");
        header.replace(typeIdOffset, 8, padded(block.typeId, 8));
        putWord(header, blockDataLengthOffset, static_cast<quint32>(block.storedData.size()));
        // The checksum covers the data as stored, so for an encrypted block it is taken over the
        // encrypted bytes.
        putWord(header, dataCrcOffset, zlibPackageCrc(block.storedData));
        header.replace(descriptionOffset, 64, padded(block.description, 64));
        // Covers the header bytes in front of its own field, so those must be filled in before.
        putWord(header, blockHeaderCrcOffset, zlibPackageCrc(header.left(blockHeaderCrcOffset)));
        package.append(header);
        package.append(block.storedData);
    }
    // The length counts the main header and all blocks, so it is known only now; the main header's
    // checksum follows because it must see the final fields.
    putWord(package, dataLengthOffset, static_cast<quint32>(package.size()));
    refreshMainHeaderCrc(package);
    return package;
}

bool PackageBuilder::writeTo(const QString& path) const
{
    return writeFile(path, build());
}

// Index 0 gives the end of the main header, and the number of blocks gives the end of the package;
// a larger index is out of range.
int PackageBuilder::blockHeaderPosition(int index) const
{
    int position = mainHeaderSize;
    for (int i = 0; i < index; ++i)
        position += blockHeaderSize + m_blocks[i].storedData.size();
    return position;
}

PackageBuilder& PackageBuilder::addFirmwareBlock(const QByteArray& typeId, const BlockSecrets& secrets,
                                                 quint8 major, quint8 minor, quint8 patch, quint32 hardwareMask,
                                                 const QByteArray& image, const QByteArray& description)
{
    // The metadata header is encrypted together with the image. The seed is the block's position
    // counted from 1, so the same sequence of calls gives the same bytes again.
    const QByteArray plain = qsuMetadataHeader(major, minor, patch, hardwareMask) + image;
    return addBlock(typeId, encryptBlockData(plain, secrets, cryptoHeader(quint32(m_blocks.size()) + 1)),
                    description);
}

QByteArray qsuMetadataHeader(quint8 major, quint8 minor, quint8 patch, quint32 hardwareMask, quint32 format)
{
    QByteArray header;
    auto appendBigEndian = [&header](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(static_cast<char>((value >> shift) & 0xFF));
    };
    appendBigEndian(format);
    header.append(static_cast<char>(major));
    header.append(static_cast<char>(minor));
    header.append(static_cast<char>(patch));
    appendBigEndian(hardwareMask);
    // The checksum covers the 11 bytes so far (4 format, 3 version, 4 mask) and brings the header
    // to 15.
    appendBigEndian(zlibPackageCrc(header));
    return header;
}

// Every padding byte holds the padding length: 30 bytes get two of value 2, and 32 bytes get a
// whole further unit of value 32, so padding is always present.
QByteArray paddedPlainText(const QByteArray& plain)
{
    const int tail = plain.size() % 32;
    const int padding = 32 - tail;
    return plain + QByteArray(padding, static_cast<char>(padding));
}

// Makes 128 repeatable bytes from the seed by unsigned arithmetic that wraps at 32 bits, taking
// the top byte of each state.
QByteArray cryptoHeader(quint32 seed)
{
    QByteArray header;
    quint32 state = seed * 2654435761u + 12345u;
    for (int i = 0; i < 128; ++i) {
        state = state * 1103515245u + 12345u;
        header.append(static_cast<char>(state >> 24));
    }
    return header;
}

QByteArray sha256Digest(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Hashes of the header and the secrets give the starting counter, and the hash of each counter
// value is XORed with one unit of 32 bytes. The header is put in front unencrypted. No padding is
// added here, so a short last unit stays short.
QByteArray encryptUnits(const QByteArray& plainUnits, const BlockSecrets& secrets, const QByteArray& header)
{
    const QByteArray challenge = sha256Digest(header.left(96));
    const QByteArray response = sha256Digest(secrets.label + challenge + secrets.secret);
    QByteArray counter = sha256Digest(header + response + secrets.key);

    QByteArray stored = header;
    for (int unit = 0; unit * 32 < plainUnits.size(); ++unit) {
        const QByteArray keyStream = sha256Digest(counter);
        const QByteArray plain = plainUnits.mid(unit * 32, 32);
        for (int i = 0; i < plain.size(); ++i)
            stored.append(static_cast<char>(plain.at(i) ^ keyStream.at(i)));
        // The counter is a 256-bit little-endian number.
        for (int i = 0; i < 32; ++i) {
            // A byte that wraps to 0 carries into the next: FF 00 becomes 00 01.
            counter[i] = static_cast<char>(static_cast<quint8>(counter.at(i)) + 1);
            if (counter.at(i) != 0)
                break;
        }
    }
    return stored;
}

QByteArray encryptBlockData(const QByteArray& plain, const BlockSecrets& secrets, const QByteArray& header)
{
    return encryptUnits(paddedPlainText(plain), secrets, header);
}

// The result can be passed as start for the data that follows, and empty data returns start
// unchanged.
quint32 zlibPackageCrc(const QByteArray& data, quint32 start)
{
    // zlib inverts the register before and after; undo both.
    const uLong crc = crc32(~start & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(data.constData()),
                            static_cast<uInt>(data.size()));
    return ~static_cast<quint32>(crc);
}

// Reads from the highest byte down: 78 56 34 12 gives 0x12345678. Four bytes must exist at the
// offset.
quint32 wordAt(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(offset + i));
    return value;
}

void putWord(QByteArray& bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void refreshMainHeaderCrc(QByteArray& package)
{
    putWord(package, PackageBuilder::mainHeaderCrcOffset,
            zlibPackageCrc(package.left(PackageBuilder::mainHeaderCrcOffset)));
}

// Renews only the header's checksum; the one over the block's data stays as it is.
void refreshBlockHeaderCrc(QByteArray& package, int headerPosition)
{
    putWord(package, headerPosition + PackageBuilder::blockHeaderCrcOffset,
            zlibPackageCrc(package.mid(headerPosition, PackageBuilder::blockHeaderCrcOffset)));
}

} // namespace fwup::test
