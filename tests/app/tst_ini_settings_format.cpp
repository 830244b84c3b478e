// The application's own INI writer and reader against Qt's INI format as the oracle: what one
// writes, the other reads back as Qt reads its own files, and a save that does not reach the disk
// whole keeps the old file.
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "updater/app/ini_settings_format.h"

#include <QBitArray>
#include <QDataStream>
#include <QDateTime>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// What a variant holds, nested values included: the type of each value and, of the others, the
// bytes Qt streams for it (a date-time with its time spec, offset and zone, a number to its last
// bit); the entries of a map or hash in key order.
QString describe(const QVariant& value)
{
    const QString type = QString::fromLatin1(value.typeName() ? value.typeName() : "invalid");
    QStringList items;
    switch (value.userType()) {
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList())
            items << describe(item);
        return type + QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // A hash becomes a map, which iterates in key order.
        const QVariantMap entries = value.toMap();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            items << it.key() + QLatin1String(": ") + describe(it.value());
        return type + QLatin1Char('{') + items.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    default: {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_15);
        stream << value;
        return type + QLatin1Char('(') + QString::fromLatin1(bytes.toHex()) + QLatin1Char(')');
    }
    }
}

// The items as one streamed value: Qt's INI format writes a list of one value as that value, and
// the list inside as a "@Variant(". (A list of one list written as QVariantList{QVariantList{...}}
// is a copy of the inner list to some compilers.)
QVariant streamedList(const QVariantList& items)
{
    return QVariantList{QVariant(items)};
}

// A variant in as many lists, one in the other.
QVariant nestedLists(int levels)
{
    QVariant value = 7;
    for (int i = 0; i < levels; ++i)
        value = QVariantList{value};
    return value;
}

// The text of a value Qt's INI format writes for key "k".
QByteArray qtWrittenText(const QString& path, const QVariant& value)
{
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("k"), value);
    }
    const QByteArray text = readFile(path);
    const int start = text.indexOf("\nk=") + 3;
    return text.mid(start, text.indexOf('\n', start) - start).trimmed(); // Windows ends lines with CR LF
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A value of streamed bytes as a settings file holds it, every byte a hex escape.
QByteArray streamedText(const char* marker, const QByteArray& bytes)
{
    QByteArray text = marker;
    for (const char byte : bytes)
        text += "\\x" + QByteArray::number(uchar(byte), 16);
    return text + ')';
}

QByteArray variantText(const QByteArray& bytes)
{
    return streamedText("@Variant(", bytes);
}

// A variant as a "@Variant(" value holds it (Qt 4.0's stream).
QByteArray qt4Stream(const QVariant& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << value;
    return bytes;
}

// The bytes of a "@DateTime(" value in the time zone with that id, as Qt 5.6's stream holds it;
// with an offset, a zone of its own by that offset, which Qt still looks up by its id first.
QByteArray dateTimeInZone(const QString& zoneId, bool ownZone = false)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << quint32(QMetaType::QDateTime) << qint8(0) << QDate(2024, 5, 17) << QTime(12, 30) << qint8(Qt::TimeZone);
    if (ownZone)
        stream << QStringLiteral("OffsetFromUtc") << zoneId << qint32(3600) << QString() << QString()
               << qint32(QLocale::AnyCountry) << QString();
    else
        stream << zoneId;
    return bytes;
}

#ifdef Q_OS_WIN
// What a date-time holds, an invalid zone included (Qt cannot stream a date-time in one).
QString describeDateTime(const QDateTime& dateTime)
{
    return QStringLiteral("%1 %2 spec %3 zone \"%4\" offset %5 %6")
        .arg(dateTime.date().toString(Qt::ISODate), dateTime.time().toString(Qt::ISODateWithMs))
        .arg(int(dateTime.timeSpec()))
        .arg(QString::fromUtf8(dateTime.timeZone().id()))
        .arg(dateTime.offsetFromUtc())
        .arg(dateTime.isValid() ? QStringLiteral("valid") : QStringLiteral("invalid"));
}
#else
// A FIFO that tells whether anyone opened it for reading while it was watched. Such an open waits
// for a writer: the watch lets it through at once, so a reader sees the end of the data rather
// than waiting for ever.
class WatchedFifo
{
public:
    explicit WatchedFifo(const QString& path) : m_path(QFile::encodeName(path))
    {
        m_watch = std::thread([this] {
            while (!m_stop) {
                const int writer = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ++m_openings;
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~WatchedFifo() { stop(); }

    // The opens for reading seen so far, once the watch has ended.
    int openings()
    {
        stop();
        return m_openings;
    }

private:
    void stop()
    {
        m_stop = true;
        if (m_watch.joinable())
            m_watch.join();
    }

    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_openings{0};
    std::thread m_watch;
};
#endif

} // namespace

class TestIniSettingsFormat : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    int m_file = 0;
    // Rows of a zone that this system lacks, with the reason they skip.
    QHash<QString, QString> m_missingZones;

    // A fresh path each time: Qt keeps what it has read of a settings file by its path.
    QString newPath() { return m_folder.filePath(QStringLiteral("settings-%1.ini").arg(++m_file)); }

    QString fifoPath() const { return m_folder.filePath(QStringLiteral("zone-fifo")); }

    // A row of a date-time in the zone with that id, or a row that skips where the system lacks it
    // (Qt cannot write a date-time in an invalid zone).
    void addZoneRow(const char* tag, const QByteArray& zoneId)
    {
        const QTimeZone zone(zoneId);
        if (!zone.isValid())
            m_missingZones.insert(QString::fromLatin1(tag), QStringLiteral("this system has no zone ") + QString::fromUtf8(zoneId));
        QTest::newRow(tag) << (zone.isValid() ? QVariant(QDateTime(QDate(2026, 12, 26), QTime(23, 5, 7, 123), zone)) : QVariant());
    }

    // What Qt's INI format gives back for a value it has written itself, read from the disk.
    QVariant qtRoundTrip(const QString& key, const QVariant& value, QByteArray* written = nullptr)
    {
        const QString path = newPath();
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(key, value);
        }
        const QByteArray text = readFile(path);
        if (written)
            *written = text;
        const QString copy = newPath();
        if (!writeFile(copy, text))
            qFatal("cannot copy a settings file");
        return QSettings(copy, QSettings::IniFormat).value(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
#ifndef Q_OS_WIN
        QCOMPARE(::mkfifo(QFile::encodeName(fifoPath()).constData(), 0600), 0);
#endif
    }

    void values_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("plain text") << "language" << QVariant(QStringLiteral("fr"));
        QTest::newRow("path with blanks") << "last_log_file_path"
                                          << QVariant(QStringLiteral("/home/a b/.local/share/Brevant/log_0"));
        QTest::newRow("separators") << "k" << QVariant(QStringLiteral("a,b;c=d"));
        QTest::newRow("outer blanks") << "k" << QVariant(QStringLiteral("  padded "));
        QTest::newRow("quotes and backslashes") << "k" << QVariant(QStringLiteral("C:\\Users\\\"me\""));
        QTest::newRow("control characters") << "k" << QVariant(QStringLiteral("line\nnext\ttab\r\x01\x1f end"));
        QTest::newRow("zero then hex digit") << "k" << QVariant(QString::fromUtf8("a\0b1", 4));
        QTest::newRow("escape then hex digit") << "k" << QVariant(QString::fromUtf8("\x7f" "a1\xc3\xa9" "f"));
        QTest::newRow("outside ASCII") << "k" << QVariant(QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87"));
        QTest::newRow("at sign first") << "k" << QVariant(QStringLiteral("@ByteArray(not bytes)"));
        QTest::newRow("empty text") << "k" << QVariant(QString());
        QTest::newRow("true") << "clean_shutdown" << QVariant(true);
        QTest::newRow("false") << "clean_shutdown" << QVariant(false);
        QTest::newRow("number") << "log_file_number" << QVariant(-5);
        QTest::newRow("fraction") << "k" << QVariant(2.5);
        QTest::newRow("every byte") << "window_geometry" << QVariant(allBytes());
        QTest::newRow("empty bytes") << "k" << QVariant(QByteArray());
        QTest::newRow("list") << "k" << QVariant(QStringList{"a", "b, c", " d "});
        QTest::newRow("list of one") << "k" << QVariant(QStringList{"only"});
        QTest::newRow("empty list") << "k" << QVariant(QStringList{});
        QTest::newRow("rectangle") << "k" << QVariant(QRect(1, -2, 30, 40));
        QTest::newRow("size") << "k" << QVariant(QSize(960, 600));
        QTest::newRow("point") << "k" << QVariant(QPoint(-7, 9));
        QTest::newRow("date and time") << "k" << QVariant(QDateTime(QDate(2026, 12, 26), QTime(23, 5), Qt::UTC));
        QTest::newRow("map") << "k" << QVariant(QVariantMap{{"x", 1}, {"y", QStringLiteral("z")}});
        QTest::newRow("invalid") << "k" << QVariant();
        QTest::newRow("odd key") << "a b%c\xc3\xa9" << QVariant(QStringLiteral("v"));
        QTest::newRow("key in a group") << "window/geometry" << QVariant(QStringLiteral("v"));
        QTest::newRow("group named General") << "General/x" << QVariant(QStringLiteral("v"));
    }

    // Written by the application, the file reads in Qt's INI format as Qt's own file does, byte
    // for byte the same.
    void values()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QByteArray qtText;
        const QVariant expected = qtRoundTrip(key, value, &qtText);

        QSettings::SettingsMap map;
        map.insert(key, value);
        const QByteArray ours = fwup::encodeIniSettings(map);
        QCOMPARE(ours, qtText);
        const QString path = newPath();
        QVERIFY(writeFile(path, ours));
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(key), expected);

        // And Qt's file read by the application.
        QSettings::SettingsMap read;
        QVERIFY(fwup::decodeIniSettings(qtText, read));
        QCOMPARE(read.keys(), QStringList{key});
        QCOMPARE(read.value(key), expected);
    }

    // Values that Qt streams into the file ("@Variant(" and "@DateTime("), written by Qt's INI
    // format and read by the application as Qt reads them, to the type of every nested value.
    void streamedValues_data()
    {
        QTest::addColumn<QVariant>("value");
        const QDate day(2026, 12, 26);
        const QTime time(23, 5, 7, 123);
        QVariantList many;
        for (int i = 0; i < 1000; ++i)
            many << i * 7;
        QBitArray bits(11, true);
        bits.clearBit(3);
        QTest::newRow("nested lists") << QVariant(QVariantList{
            QVariantList{1, QVariantList{QStringLiteral("a"), 2.5, QVariantList{}}}, QVariantList{}});
        QTest::newRow("map of lists, maps and hashes") << QVariant(QVariantMap{
            {"list", QVariantList{1, QStringLiteral("two")}}, {"map", QVariantMap{{"inner", true}}},
            {"hash", QVariantHash{{"h", 3u}}}, {"empty", QString()}, {"none", QVariant()},
            {"text", QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad")}, {"", QStringLiteral("empty key")}});
        QTest::newRow("hash") << QVariant(QVariantHash{
            {"a", 1}, {"b", QByteArray("\0\xff", 2)}, {"c", QVariantList{}}, {"d", QVariantMap{{"e", 2}}}});
        QTest::newRow("empty map") << QVariant(QVariantMap{});
        QTest::newRow("empty hash") << QVariant(QVariantHash{});
        QTest::newRow("string lists in a list") << QVariant(QVariantList{
            QStringList{"a", "", QString(), QString::fromUtf8("\xe4\xb8\xad")}, QStringList{}});
        QTest::newRow("list of byte arrays") << QVariant::fromValue(QByteArrayList{"a", QByteArray("\0\x01", 2), QByteArray()});
        QTest::newRow("byte arrays in a list") << streamedList({
            QByteArray("\0\x01\xff)", 4), QByteArray(), QByteArray(""), allBytes()});
        QTest::newRow("invalid variant in a list") << streamedList({QVariant(), 1});
        QTest::newRow("date") << QVariant(day);
        QTest::newRow("null date") << QVariant(QDate());
        QTest::newRow("date before the common era") << QVariant(QDate(-44, 3, 15));
        QTest::newRow("time") << QVariant(time);
        QTest::newRow("null time") << QVariant(QTime());
        QTest::newRow("local date-time") << QVariant(QDateTime(day, time, Qt::LocalTime));
        QTest::newRow("date-time in UTC") << QVariant(QDateTime(day, time, Qt::UTC));
        QTest::newRow("date-time with an offset") << QVariant(QDateTime(day, time, Qt::OffsetFromUTC, 19800));
        QTest::newRow("date-time in a time zone")
            << QVariant(QDateTime(day, time, QTimeZone(QByteArrayLiteral("Europe/Berlin"))));
        QTest::newRow("date-time in an offset zone") << QVariant(QDateTime(day, time, QTimeZone(-12600)));
        QTest::newRow("date-time in a named zone of its own") << QVariant(QDateTime(
            day, time, QTimeZone(QByteArrayLiteral("Harbour"), 7200, QStringLiteral("Harbour Time"), QStringLiteral("HT"))));
        // Zones by the other names the system keeps, a TZ rule (the system's zone when TZ holds
        // one) and the system's own zone.
        addZoneRow("date-time in Etc/UTC", QByteArrayLiteral("Etc/UTC"));
        addZoneRow("date-time in a backward-compatible name", QByteArrayLiteral("US/Eastern"));
        addZoneRow("date-time in a zone by a TZ rule", QByteArrayLiteral("<+03>-3"));
        addZoneRow("date-time in the system's zone", QTimeZone::systemTimeZoneId());
        QTest::newRow("date-time in a zone of its own with a blank in its id") << QVariant(QDateTime(
            day, time, QTimeZone(QByteArrayLiteral("Harbour Time"), -3600, QStringLiteral("Harbour Time"), QString())));
        QTest::newRow("invalid date-time") << QVariant(QDateTime());
        QTest::newRow("date-times in a list") << streamedList({
            QDateTime(day, time, Qt::OffsetFromUTC, 3600), QDateTime(day, time, QTimeZone(QByteArrayLiteral("Asia/Tokyo"))),
            QDateTime(day, time, Qt::UTC), day, time});
        QTest::newRow("float") << QVariant(1.25f);
        QTest::newRow("special doubles in a list") << streamedList({
            qQNaN(), qInf(), -0.0, 1e300, 5e-324});
        QTest::newRow("character") << QVariant(QChar(0x4e2d));
        QTest::newRow("numbers of every width") << streamedList({
            QVariant::fromValue(char(-3)), QVariant::fromValue<signed char>(-4), QVariant::fromValue<uchar>(250),
            QVariant::fromValue<short>(-30000), QVariant::fromValue<ushort>(60000), QVariant::fromValue(-5L),
            QVariant::fromValue(4000000000UL), -(qlonglong(1) << 40), ~qulonglong(0), 4000000000u, -7, true});
        QTest::newRow("geometry") << streamedList({
            QRect(1, -2, 30, 40), QRectF(0.5, -1.5, 2.25, 3), QPoint(-7, 9), QPointF(1.5, -2.5), QSize(960, 600),
            QSizeF(-1, 2.5), QLine(1, 2, 3, 4), QLineF(0.5, 1, -2, 8)});
        QTest::newRow("URL") << QVariant(QUrl(QStringLiteral("https://example.invalid/a b?c=%C3%A9#d")));
        QTest::newRow("UUID") << QVariant(QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")));
        QTest::newRow("bits") << QVariant(bits);
        QTest::newRow("a thousand items") << QVariant(QVariantMap{{"many", many}});
        QTest::newRow("lists nested to the limit") << QVariant(QVariantList{nestedLists(64), 0});
    }

    void streamedValues()
    {
        if (m_missingZones.contains(QString::fromLatin1(QTest::currentDataTag())))
            QSKIP(qPrintable(m_missingZones.value(QString::fromLatin1(QTest::currentDataTag()))));
        QFETCH(QVariant, value);
        QByteArray text;
        const QVariant expected = qtRoundTrip(QStringLiteral("k"), value, &text);
        QVERIFY2(text.contains("@Variant(") || text.contains("@DateTime("), text.constData());

        fwup::test::MessageCapture capture;
        QSettings::SettingsMap read;
        QVERIFY(fwup::decodeIniSettings(text, read));
        QCOMPARE(read.keys(), QStringList{QStringLiteral("k")});
        QCOMPARE(describe(read.value(QStringLiteral("k"))), describe(expected));
        QCOMPARE(capture.texts(QtWarningMsg), QStringList());
    }

    // Streamed values that cannot be read within their own bytes, or not without a nesting or
    // a type the application does not take: Qt's own reader reserves what a count claims (and
    // ends the run with std::bad_alloc, on a 32-bit system for far smaller counts too), recurses
    // as deep as the value goes, or loads types of others. Such a value is dropped with a warning
    // that names its key, and the file counts as unreadable; the other keys are read.
    void unreadableValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        const QByteArray listType = be32(QMetaType::QVariantList);
        const QByteArray intItem = be32(QMetaType::Int) + be32(7);
        QByteArray deepLists;
        for (int i = 0; i < 100000; ++i)
            deepLists += listType + be32(1);
        QByteArray deepMaps;
        for (int i = 0; i < 70; ++i)
            deepMaps += be32(QMetaType::QVariantMap) + be32(1) + be32(0);
        const QByteArray map = qt4Stream(QVariantMap{{"a", QStringLiteral("some text")}, {"b", QVariantList{1, 2}}});

        QTest::newRow("list of 2^31 items in four bytes") << QByteArray("@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
        QTest::newRow("list of 2^32 - 1 items") << variantText(listType + be32(0xffffffff));
        QTest::newRow("list of 2^28 items") << variantText(listType + be32(1u << 28));
        QTest::newRow("list of 2^24 items") << variantText(listType + be32(1u << 24) + intItem);
        QTest::newRow("list of one item more than its bytes") << variantText(listType + be32(2) + intItem);
        QTest::newRow("string list of 2^31 items") << variantText(be32(QMetaType::QStringList) + be32(0x7fffffff));
        QTest::newRow("byte array list of 2^31 items") << variantText(be32(QMetaType::QByteArrayList + 97) + be32(0x7fffffff));
        QTest::newRow("map of 2^31 entries") << variantText(be32(QMetaType::QVariantMap) + be32(0x7fffffff));
        QTest::newRow("hash of 2^31 entries") << variantText(be32(QMetaType::QVariantHash) + be32(0x7fffffff));
        QTest::newRow("huge list in a list") << variantText(listType + be32(1) + listType + be32(0x7fffffff));
        QTest::newRow("huge string list in a map")
            << variantText(be32(QMetaType::QVariantMap) + be32(1) + be32(0) + be32(QMetaType::QStringList) + be32(0x10000000));
        QTest::newRow("huge hash in a hash")
            << variantText(be32(QMetaType::QVariantHash) + be32(1) + be32(0) + be32(QMetaType::QVariantHash) + be32(0x7fffffff));
        QTest::newRow("huge list in a date-time value") << streamedText("@DateTime(", listType + '\0' + be32(0x7fffffff));
        QTest::newRow("text longer than its bytes") << variantText(be32(QMetaType::QString) + be32(0x7ffffffe) + "ab");
        QTest::newRow("bytes longer than their bytes") << variantText(be32(QMetaType::QByteArray) + be32(0xfffffff0));
        QTest::newRow("bits beyond their bytes") << variantText(be32(QMetaType::QBitArray) + be32(0xffffffff));
        QTest::newRow("map key longer than its bytes")
            << variantText(be32(QMetaType::QVariantMap) + be32(1) + be32(0x7ffffffe));
        QTest::newRow("user type name longer than its bytes") << variantText(be32(127) + be32(0x7ffffff0));
        QTest::newRow("lists nested one beyond the limit") << qtWrittenText(newPath(), QVariantList{nestedLists(65), 0});
        QTest::newRow("lists nested 100000 deep") << variantText(deepLists + intItem);
        QTest::newRow("maps nested 70 deep") << variantText(deepMaps + intItem);
        QTest::newRow("map cut short") << variantText(map.left(map.size() / 2));
        QTest::newRow("type id cut short") << QByteArray("@Variant(\\0\\0)");
        QTest::newRow("number cut short") << variantText(be32(QMetaType::Int) + QByteArray(2, '\0'));
        QTest::newRow("date-time cut short") << streamedText("@DateTime(", be32(QMetaType::QDateTime) + QByteArray(6, '\0'));
        QTest::newRow("unknown type id") << variantText(be32(0x7fff0000) + be32(0));
        QTest::newRow("unknown user type") << variantText(be32(127) + be32(10) + "NoSuchType" + be32(0));
        QTest::newRow("user type by the name of a GUI type") << variantText(be32(127) + be32(7) + "QColor" + QByteArray(12, '\0'));
        QTest::newRow("GUI type") << variantText(be32(QMetaType::QColor) + QByteArray(12, '\0'));
        QTest::newRow("variant in a variant") << variantText(be32(QMetaType::QVariant + 97) + intItem);
        QTest::newRow("regular expression") << qtWrittenText(newPath(), QRegularExpression(QStringLiteral("a+")));
        QTest::newRow("unreadable item of a list") << QByteArray("1, @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
    }

    void unreadableValues()
    {
        QFETCH(QByteArray, value);
        const QByteArray text =
            "[General]\nbefore=1\nwindow_geometry=" + value + "\nzeta=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n";
        fwup::test::MessageCapture capture;
        QSettings::SettingsMap read;
        QVERIFY(!fwup::decodeIniSettings(text, read));
        QCOMPARE(read.keys(), (QStringList{QStringLiteral("before"), QStringLiteral("zeta")}));
        QCOMPARE(read.value(QStringLiteral("before")), QVariant(QStringLiteral("1")));
        QCOMPARE(read.value(QStringLiteral("zeta")), QVariant(5));
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QLatin1String("\"window_geometry\"")) && warnings.first().size() < 100,
                 qPrintable(warnings.first()));
    }

    // A date-time's zone id that would have Qt open a file outside the system's folders of zones,
    // or anything but a regular file there, such as a FIFO that holds the start: on Linux, where
    // Qt opens the zone's file by its id, such a value is dropped with one warning, as in
    // unreadableValues, and nothing is opened. Windows looks the zone up in its own tables, and
    // the value reads as Qt reads it.
    void zonesThatNameOtherFiles_data()
    {
        QTest::addColumn<QString>("zoneId");
        QTest::addColumn<bool>("ownZone");
        // Whether Qt's own reader opens the test's FIFO for that id.
        QTest::addColumn<bool>("qtOpensTheFifo");
        // Qt keeps what it found for an id, so each row that reaches the FIFO climbs its own way.
        const QString climbToFifo = QStringLiteral("../../../../../../..") + fifoPath();
        const QString climbFurtherToFifo = QStringLiteral("../../../../../../../..") + fifoPath();
        QTest::newRow("climbing out of the folder") << QStringLiteral("../../../../../etc/hostname") << false << false;
        QTest::newRow("zone of its own climbing out of the folder")
            << QStringLiteral("../../../../../etc/hostname") << true << false;
        QTest::newRow("climbing out to a FIFO") << climbToFifo << false << true;
        QTest::newRow("zone of its own climbing out to a FIFO") << climbFurtherToFifo << true << true;
        QTest::newRow("absolute path to a FIFO") << fifoPath() << false << false;
        QTest::newRow("'..' part that lands on a zone file") << QStringLiteral("America/../Etc/UTC") << false << false;
        QTest::newRow("'.' part") << QStringLiteral("Etc/./UTC") << false << false;
        QTest::newRow("a folder of the zones") << QStringLiteral("Europe") << false << false;
        QTest::newRow("zone of its own named like a folder of the zones") << QStringLiteral("Europe") << true << false;
    }

    void zonesThatNameOtherFiles()
    {
        QFETCH(QString, zoneId);
        QFETCH(bool, ownZone);
        QFETCH(bool, qtOpensTheFifo);
        const QByteArray value = streamedText("@DateTime(", dateTimeInZone(zoneId, ownZone));
        const QByteArray text = "[General]\nbefore=1\nwindow_geometry=" + value + "\nzeta=2\n";
        fwup::test::MessageCapture capture;
        QSettings::SettingsMap read;
#ifdef Q_OS_WIN
        QVERIFY(fwup::decodeIniSettings(text, read));
        const QString path = newPath();
        QVERIFY(writeFile(path, text));
        const QDateTime qtRead = QSettings(path, QSettings::IniFormat).value(QStringLiteral("window_geometry")).toDateTime();
        QCOMPARE(describeDateTime(read.value(QStringLiteral("window_geometry")).toDateTime()), describeDateTime(qtRead));
        QCOMPARE(capture.texts(QtWarningMsg), QStringList());
        Q_UNUSED(qtOpensTheFifo)
#else
        WatchedFifo ours(fifoPath());
        const bool wholeFileRead = fwup::decodeIniSettings(text, read);
        QCOMPARE(ours.openings(), 0);
        QVERIFY(!wholeFileRead);
        QCOMPARE(read.keys(), (QStringList{QStringLiteral("before"), QStringLiteral("zeta")}));
        const QStringList warnings = capture.texts(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QLatin1String("\"window_geometry\"")), qPrintable(warnings.first()));

        // Qt's own reader does open the FIFO where the row says so, or the row would test nothing.
        const QString path = newPath();
        QVERIFY(writeFile(path, text));
        WatchedFifo qts(fifoPath());
        QSettings(path, QSettings::IniFormat).value(QStringLiteral("window_geometry"));
        QCOMPARE(qts.openings() > 0, qtOpensTheFifo);
#endif
    }

    // Files as people or other programs write them: comments, blanks, sections in any order,
    // quoted lists and escapes Qt never writes itself.
    void handWrittenFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("sameStatus");
        QTest::newRow("comments and blanks") << QByteArray("; a comment\n\n  [General]\n  a = 1 ; trailing\nb=two\n") << true;
        QTest::newRow("sections") << QByteArray("[z]\nk=1\n[General]\nk=2\n[a%20b]\nk\\sub=3\n") << true;
        QTest::newRow("quoted list") << QByteArray("[General]\nl=\"x, y\", z , \" w \"\n") << true;
        QTest::newRow("octal and short escapes") << QByteArray("[General]\ns=\\101\\102\\?\\'\\q\\x\n") << true;
        QTest::newRow("line break in quotes") << QByteArray("[General]\ns=\"one\ntwo\"\n") << true;
        QTest::newRow("continued line") << QByteArray("[General]\ns=one\\\ntwo\n") << true;
        // Qt reads the keys of such a file, but reports a format error for it.
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xef\xbb\xbf[General]\ns=caf\xc3\xa9\n") << false;
        QTest::newRow("CR LF") << QByteArray("[General]\r\nsize=@Size(3 4)\r\nbytes=@ByteArray(\\0\\x1\\xff)\r\n") << true;
        QTest::newRow("no INI") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
        QTest::newRow("unclosed section") << QByteArray("[open\nk=v\n") << true;
    }

    void handWrittenFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, sameStatus);
        const QString path = newPath();
        QVERIFY(writeFile(path, text));
        QSettings qt(path, QSettings::IniFormat);
        const QStringList keys = qt.allKeys();

        QSettings::SettingsMap read;
        const bool ok = fwup::decodeIniSettings(text, read);
        if (sameStatus)
            QCOMPARE(ok, qt.status() == QSettings::NoError);
        QStringList ourKeys = read.keys();
        QStringList qtKeys = keys;
        ourKeys.sort();
        qtKeys.sort();
        QCOMPARE(ourKeys, qtKeys);
        for (const QString& key : keys)
            QCOMPARE(read.value(key), qt.value(key));
    }

    // Several keys and groups written by the application's format, read by Qt.
    void aWholeSettingsFile()
    {
        const QString path = newPath();
        {
            QSettings settings(path, fwup::keptIniFormat());
            settings.setValue(QStringLiteral("clean_shutdown"), false);
            settings.setValue(QStringLiteral("log_file_number"), 3);
            settings.setValue(QStringLiteral("window_geometry"), allBytes());
            settings.setValue(QStringLiteral("group/inner/key"), QStringLiteral("deep"));
            settings.setValue(QStringLiteral("zeta"), QStringLiteral("last"));
        }
        QSettings qt(path, QSettings::IniFormat);
        QCOMPARE(qt.status(), QSettings::NoError);
        QCOMPARE(qt.value(QStringLiteral("clean_shutdown")).toBool(), false);
        QCOMPARE(qt.value(QStringLiteral("log_file_number")).toInt(), 3);
        QCOMPARE(qt.value(QStringLiteral("window_geometry")).toByteArray(), allBytes());
        QCOMPARE(qt.value(QStringLiteral("group/inner/key")).toString(), QStringLiteral("deep"));
        QCOMPARE(qt.value(QStringLiteral("zeta")).toString(), QStringLiteral("last"));
        QCOMPARE(qt.allKeys().size(), 5);
    }

    // On a full disk a save is refused: the old file stays as it was, a warning names the file
    // and the system's reason, and the unsaved values are written by the next save with room.
    void aFullDiskKeepsTheOldFile()
    {
        const QString path = newPath();
        QSettings settings(path, fwup::keptIniFormat());
        settings.setValue(QStringLiteral("log_file_number"), 1);
        const QString logPath = QStringLiteral("/somewhere/") + QString(300, QLatin1Char('l')) + QStringLiteral("/log_1");
        settings.setValue(QStringLiteral("last_log_file_path"), logPath);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        const QByteArray saved = readFile(path);

        fwup::test::MessageCapture capture;
        {
            // Room for the small lock file Qt takes beside the settings, not for the settings.
            fwup::test::FileSizeLimit fullDisk(200);
            if (!fullDisk.isActive())
                QSKIP(qPrintable(fullDisk.reason()));
            settings.setValue(QStringLiteral("clean_shutdown"), true);
            settings.sync();
        }
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(readFile(path), saved);
        const QStringList warnings = capture.texts(QtWarningMsg).filter(path);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(qt_error_string(EFBIG)), qPrintable(warnings.first()));
        QCOMPARE(QDir(m_folder.path()).entryList({QFileInfo(path).fileName() + QLatin1Char('*')}, QDir::Files),
                 QStringList{QFileInfo(path).fileName()});

        settings.sync();
        const QString copy = newPath();
        QVERIFY(QFile::copy(path, copy));
        QSettings reread(copy, QSettings::IniFormat);
        QCOMPARE(reread.value(QStringLiteral("clean_shutdown")).toBool(), true);
        QCOMPARE(reread.value(QStringLiteral("log_file_number")).toInt(), 1);
        QCOMPARE(reread.value(QStringLiteral("last_log_file_path")).toString(), logPath);
    }

    // A link that takes the settings file's place while the application runs is not written
    // through: the file behind it stays as it was.
    void aLinkIsNotWrittenThrough()
    {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made by the test on Unix-like systems only");
#endif
        const QString path = newPath();
        const QString users = m_folder.filePath(QStringLiteral("users-own.ini"));
        QVERIFY(writeFile(users, "[General]\nmine=1\n"));
        QSettings settings(path, fwup::keptIniFormat());
        settings.setValue(QStringLiteral("log_file_number"), 1);
        settings.sync();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(users, path));

        fwup::test::MessageCapture capture;
        settings.setValue(QStringLiteral("clean_shutdown"), true);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(readFile(users), QByteArray("[General]\nmine=1\n"));
        QVERIFY(!capture.texts(QtWarningMsg).filter(path).isEmpty());
        QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("users-own.ini*")}, QDir::Files),
                 QStringList{QStringLiteral("users-own.ini")});
    }
};

QTEST_GUILESS_MAIN(TestIniSettingsFormat)
#include "tst_ini_settings_format.moc"
