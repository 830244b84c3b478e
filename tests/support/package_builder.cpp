#include "tests/support/package_builder.h"

#include <QFile>

#include <zlib.h>

namespace fwup::test {

namespace {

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
        putWord(header, dataCrcOffset, zlibPackageCrc(block.storedData));
        header.replace(descriptionOffset, 64, padded(block.description, 64));
        putWord(header, blockHeaderCrcOffset, zlibPackageCrc(header.left(blockHeaderCrcOffset)));
        package.append(header);
        package.append(block.storedData);
    }
    putWord(package, dataLengthOffset, static_cast<quint32>(package.size()));
    refreshMainHeaderCrc(package);
    return package;
}

bool PackageBuilder::writeTo(const QString& path) const
{
    return writeFile(path, build());
}

int PackageBuilder::blockHeaderPosition(int index) const
{
    int position = mainHeaderSize;
    for (int i = 0; i < index; ++i)
        position += blockHeaderSize + m_blocks[i].storedData.size();
    return position;
}

quint32 zlibPackageCrc(const QByteArray& data, quint32 start)
{
    // zlib inverts the register before and after; undo both.
    const uLong crc = crc32(~start & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(data.constData()),
                            static_cast<uInt>(data.size()));
    return ~static_cast<quint32>(crc);
}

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

void refreshBlockHeaderCrc(QByteArray& package, int headerPosition)
{
    putWord(package, headerPosition + PackageBuilder::blockHeaderCrcOffset,
            zlibPackageCrc(package.mid(headerPosition, PackageBuilder::blockHeaderCrcOffset)));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace fwup::test
