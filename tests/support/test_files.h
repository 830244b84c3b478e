#pragma once

#include <QByteArray>
#include <QString>

namespace fwup::test {

// Writes the bytes to the file, replacing it; false unless every byte reached the file.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace fwup::test
