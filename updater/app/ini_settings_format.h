#pragma once

#include <QByteArray>
#include <QSettings>

namespace fwup {

// The settings file in Qt's INI format, read and written by the application's own code, so that
// a save is committed only when every byte of it reached the disk: Qt's own INI writer lets a
// failed flush (a full disk) pass and replaces the old file with an empty one. Files written by
// either side read the same on the other.

// The text of the settings in Qt's INI form: sections by first key part, escaped keys and values,
// the value types Qt marks with "@ByteArray(", "@Variant(" and the like.
QByteArray encodeIniSettings(const QSettings::SettingsMap& settings);
// The settings of a text in Qt's INI form; false when it holds lines that are no INI or values
// that cannot be read (those are left out with a warning naming their key; the settings that
// could be read are still given).
bool decodeIniSettings(const QByteArray& text, QSettings::SettingsMap& settings);

// The format, registered once, with the extension "ini" of Qt's INI files. Its writer refuses to
// write through a link at the settings path, and reports a failed write, flush or sync, which
// keeps the old file and the unsaved values for the next save.
QSettings::Format keptIniFormat();

} // namespace fwup
