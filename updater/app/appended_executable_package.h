#pragma once

#include "updater/app/executable_package.h"

#include <QString>

namespace fwup {

// A package appended to an executable file, followed by a trailer of 16 bytes: the eight
// characters of TRAILER_MAGIC and the package's length as a 64-bit little-endian number.
// An executable without a trailer carries no package; a trailer whose length does not fit in the
// file, or a file that cannot be read, is a failed load.
class AppendedExecutablePackage : public ExecutablePackage
{
public:
    static constexpr char TRAILER_MAGIC[] = "FWUPPKG1";
    static constexpr int MAGIC_SIZE = 8;
    static constexpr int TRAILER_SIZE = 16;

    explicit AppendedExecutablePackage(const QString& executablePath) : m_executablePath(executablePath) {}

    Status load(std::vector<std::uint8_t>& bytes) override;

private:
    QString m_executablePath;
};

} // namespace fwup
