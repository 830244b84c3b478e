#pragma once

#include <QByteArray>
#include <QString>

namespace fwup::test {

// Writes the bytes to the file, replacing it; false unless every byte reached the file.
bool writeFile(const QString& path, const QByteArray& bytes);

// Makes a symbolic link of the file system at path, pointing at target (which need not exist).
// On Windows that is a reparse point, not the shortcut file QFile::link makes there; false where
// the system makes none for this process (Windows without its developer mode, Wine).
bool makeSymbolicLink(const QString& target, const QString& path, bool toFolder = false);

} // namespace fwup::test
