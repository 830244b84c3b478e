/*
 * Reads the package backwards from the executable's end: the trailer gives the length, and the
 * length gives the start.
 */
#include "updater/app/appended_executable_package.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace fwup {

ExecutablePackage::Status AppendedExecutablePackage::load(std::vector<std::uint8_t>& bytes)
{
    QFile executable(m_executablePath);
    if (!executable.open(QIODevice::ReadOnly))
        return Status::LOAD_FAILED;
    const qint64 fileSize = executable.size();
    if (fileSize < TRAILER_SIZE)
        return Status::NOT_PRESENT;

    if (!executable.seek(fileSize - TRAILER_SIZE))
        return Status::LOAD_FAILED;
    const QByteArray trailer = executable.read(TRAILER_SIZE);
    if (trailer.size() != TRAILER_SIZE)
        return Status::LOAD_FAILED;
    if (std::memcmp(trailer.constData(), TRAILER_MAGIC, MAGIC_SIZE) != 0)
        return Status::NOT_PRESENT;

    const quint64 length = qFromLittleEndian<quint64>(trailer.constData() + MAGIC_SIZE);
    if (length == 0)
        return Status::NOT_PRESENT;
    // With 1000 bytes in the file and a length of 200, room is 984 and the package starts at 784.
    // Comparing with room first keeps the unsigned subtraction below from wrapping.
    const quint64 room = quint64(fileSize - TRAILER_SIZE);
    if (length > room || length > std::numeric_limits<std::size_t>::max())
        return Status::LOAD_FAILED;

    if (!executable.seek(qint64(room - length)))
        return Status::LOAD_FAILED;
    std::vector<std::uint8_t> package(static_cast<std::size_t>(length));
    if (executable.read(reinterpret_cast<char*>(package.data()), qint64(length)) != qint64(length))
        return Status::LOAD_FAILED;
    // Handed over only after a full read, so a failed load leaves the caller's vector unchanged.
    bytes.swap(package);
    return Status::LOADED;
}

} // namespace fwup
