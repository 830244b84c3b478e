// Feeds arbitrary bytes to the settings reader as the text of a settings file, as the application
// reads it at every start: whatever a value claims, the reader reads it, or drops it and reports
// the file as unreadable, within the bytes given. A value read holds no more items, nested ones
// included, than its text has bytes for (the items of a list of empty texts are one byte apart).

#include "updater/app/ini_settings_format.h"

#include <QByteArray>
#include <QVariant>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void silence(QtMsgType, const QMessageLogContext&, const QString&) {}

// The value and every value inside it.
qint64 valuesIn(const QVariant& value)
{
    qint64 count = 1;
    switch (value.userType()) {
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            count += valuesIn(item);
        break;
    case QMetaType::QVariantMap:
        for (const QVariant& item : value.toMap())
            count += valuesIn(item);
        break;
    case QMetaType::QVariantHash:
        for (const QVariant& item : value.toHash())
            count += valuesIn(item);
        break;
    case QMetaType::QStringList:
        count += value.toStringList().size();
        break;
    case QMetaType::QByteArrayList:
        count += value.value<QByteArrayList>().size();
        break;
    default:
        break;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    QSettings::SettingsMap settings;
    fwup::decodeIniSettings(QByteArray(reinterpret_cast<const char*>(data), int(size)), settings);
    qint64 values = 0;
    for (const QVariant& value : settings)
        values += valuesIn(value);
    // A key and its list of empty texts, "=,", are two bytes and three values.
    if (values > 2 * qint64(size))
        std::abort();
    return 0;
}
