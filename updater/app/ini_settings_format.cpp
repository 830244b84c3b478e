#include "updater/app/ini_settings_format.h"

#include "updater/core/regular_file.h"

#include <QDataStream>
#include <QDebug>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSaveFile>
#include <QSize>
#include <QStringList>
#include <QTextCodec>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <optional>

namespace fwup {

namespace {

// ---- Writing ----

bool isPlainKeyCharacter(char16_t ch)
{
    // Only ASCII letters, digits and three signs pass; a blank, '=', '%' or bracket in a key is
    // escaped, so it cannot be taken for the syntax of the file.
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
        || ch == '-' || ch == '.';
}

// A key part: '/' becomes '\', characters outside the plain ones become %XX or %UXXXX.
void appendEscapedKey(const QString& key, QByteArray& out)
{
    // Example: "my key/é" becomes "my%20key\%E9" and '€' becomes "%U20AC". 'U' is no hex digit,
    // which lets the reader tell the two forms apart.
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        if (ch == '/')
            out += '\\';
        else if (isPlainKeyCharacter(ch))
            out += char(ch);
        else if (ch <= 0xFF)
            out += '%' + QByteArray::number(ch, 16).rightJustified(2, '0').toUpper();
        else
            out += "%U" + QByteArray::number(ch, 16).rightJustified(4, '0').toUpper();
    }
}

bool isHexDigit(char16_t ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// A value text as Qt's reader takes it back: escapes for control characters, quotes, backslashes
// and everything outside ASCII, and quotes around a text with ';', ',' or '=' or an outer blank.
void appendEscapedString(const QString& text, QByteArray& out)
{
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    for (const QChar c : text) {
        const char16_t ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // A hex escape reads every hex digit that follows it.
        if (escapeNextIfHexDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            // The flag stays set, because this character was written as a hex escape too: U+0001
            // followed by "Ag" gives \x1\x41g.
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case '\0': out += "\\0"; escapeNextIfHexDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Works on UTF-16 units: é becomes \xe9, and a character beyond U+FFFF becomes two
            // escapes, one per surrogate. The output is plain ASCII, so it needs no codec.
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    // The reader drops blanks around an unquoted value, ends it at ';' and splits it at ','. The
    // size test comes first since an empty text has no character to look at.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString streamedVariantText(const QVariant& value, const char* marker, QDataStream::Version version)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(version);
        stream << value;
    }
    // Each byte becomes the Latin-1 character of the same number, so the bytes survive as text.
    // The marker brings the opening bracket; the closing one is added here.
    return QLatin1String(marker) + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

// The text of one value, with the markers Qt's INI format gives the types it keeps.
QString variantText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        // Numbers and booleans carry no marker, so 42 comes back as the string "42" and relies on
        // QVariant's conversion when it is used.
        const QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        // Doubling a leading '@' keeps a plain text from being read as a marker: "@home" is stored
        // as "@@home" and loses one '@' on reading.
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QMetaType::QDateTime:
        // The stream versions are part of the file format; streamedVariant() must be called with
        // the same ones, or stored values stop loading correctly.
        return streamedVariantText(value, "@DateTime(", QDataStream::Qt_5_6);
    default:
        return streamedVariantText(value, "@Variant(", QDataStream::Qt_4_0);
    }
}

void appendValue(const QVariant& value, QByteArray& out)
{
    // A list of one item is written as that item, as Qt does.
    const bool list = value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    // A QVariantList of one item also comes here and gets the "@Variant(" marker as a whole, so it
    // reads back as a list.
    if (!list) {
        appendEscapedString(variantText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    // An empty text would come back as an empty string; the marker comes back as an invalid
    // QVariant, which converts to an empty list.
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedString(variantText(items.at(i)), out);
    }
}

// ---- Reading ----

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
}

// The next logical line: leading blanks and comment lines skipped; a line ends at a line break or
// an unquoted ';' outside quotes, and a backslash carries the next character (line breaks too).
bool readLine(const QByteArray& data, int& position, int& lineStart, int& lineLength, int& equalsPosition)
{
    // position is left at the end of the line, where the next call continues; at the end of the
    // data the length is 0 and the result false.
    const int size = data.size();
    bool inQuotes = false;
    equalsPosition = -1;
    lineStart = position;
    while (lineStart < size && isBlank(data.at(lineStart)))
        ++lineStart;
    int i = lineStart;
    while (i < size) {
        const char ch = data.at(i++);
        if (ch == '=') {
            // Only the first unquoted '=' separates key and value: in "a=b=c" the value is "b=c".
            if (!inQuotes && equalsPosition == -1)
                equalsPosition = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                // Steps back so that the break stays for the next call, which skips it as a
                // leading blank. Inside quotes a break does not end the line.
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isBlank(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                // The ';' is left for the next call, which finds it first on its line and skips
                // the rest as a comment: "a=1;note" yields only "a=1".
                --i;
                break;
            }
        }
    }
    position = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

void appendUnescapedKey(const QByteArray& data, int from, int to, QString& out)
{
    int i = from;
    while (i < to) {
        const char16_t ch = uchar(data.at(i));
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        // A '%' at the very end has no digits after it and stays as it is; the test also keeps
        // at(i + 1) in range.
        if (ch != '%' || i == to - 1) {
            out += QChar(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int firstDigit = i + 1;
        if (data.at(i + 1) == 'U') {
            ++firstDigit;
            digits = 4;
        }
        bool ok = false;
        const ushort code = firstDigit + digits <= to ? data.mid(firstDigit, digits).toUShort(&ok, 16) : 0;
        // A '%' without valid digits is kept and reading goes on behind it, so "50%zz" is
        // unchanged.
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = firstDigit + digits;
    }
}

// limit is the length up to the last escape: a blank written as an escape is data and must
// survive, so a\x20 followed by plain blanks yields "a" and one blank.
void chopTrailingBlanks(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// The value text between from and to: quotes, escapes and, outside quotes, ',' separating the
// items of a list. True when it is a list.
bool unescapeValue(const QByteArray& data, int from, int to, QTextCodec* codec, QString& text, QStringList& list)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    int chopLimit = 0;
    while (i < to) {
        const char ch = data.at(i);
        if (ch == '\\') {
            if (++i >= to)
                break;
            const char escaped = data.at(i++);
            bool known = false;
            for (const auto& escape : escapes) {
                if (escaped == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (!known && (escaped == 'x' || (escaped >= '0' && escaped <= '7'))) {
                const int base = escaped == 'x' ? 16 : 8;
                // An octal escape has its first digit in escaped itself, so \101 starts at 1 and
                // reaches 65, 'A'. For \x the digits follow, and if there are none nothing is
                // added.
                uint value = escaped == 'x' ? 0 : uint(escaped - '0');
                bool digits = escaped != 'x';
                while (i < to) {
                    const int digit = hexValue(data.at(i));
                    if (digit < 0 || digit >= base)
                        break;
                    value = value * uint(base) + uint(digit);
                    digits = true;
                    ++i;
                }
                // Only the low 16 bits are kept: \x10041 gives 'A'.
                if (digits)
                    text += QChar(char16_t(value));
            } else if (!known && (escaped == '\n' || escaped == '\r')) {
                if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != escaped)
                    ++i;
            }
            chopLimit = text.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            // Trailing blanks go only from an item without quotes; the flag and the limit start
            // afresh for the next item.
            if (!quoted)
                chopTrailingBlanks(text, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            quoted = false;
            chopLimit = 0;
            ++i;
            skipBlanks();
        } else {
            // Inside quotes a ',' belongs to the text.
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && (inQuotes || data.at(j) != ','))
                ++j;
            // Decodes a whole run at once: the bytes of a multi-byte UTF-8 character are all 0x80
            // or higher, so none matches a delimiter and no character is cut in two.
            text += codec ? codec->toUnicode(data.constData() + i, j - i)
                          : QString::fromLatin1(data.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(text, chopLimit);
    if (isList)
        list.append(text);
    return isList;
}

QStringList splitArguments(const QString& text, int from)
{
    return text.mid(from, text.size() - from - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

#ifndef Q_OS_WIN
// Qt looks a time zone up by its id in the system's folder of zones: it opens the file
// <folder>/<id> in the first of these folders where that opens, and when there is none, reads the
// id as a TZ rule ("UTC0") or an unknown zone. An id is safe to give it when it stays inside the
// folders (no empty, "." or ".." part, so no absolute path either) and names a regular file, or
// nothing, in each: never a FIFO, a device or a folder, which could hold the start. Links are
// followed as Qt follows them; the system's zone folders keep many.
bool zoneLookUpOpensOnlyZoneFiles(const QString& id)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    const bool staysInside = std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
    if (!staysInside)
        return false;
    // The path as Qt makes it from the id that the date-time's loader hands it.
    const QString name = QString::fromLocal8Bit(id.toUtf8());
    for (const char* folder : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/"}) {
        const QFileInfo file(QLatin1String(folder) + name);
        if (file.exists() && !file.isFile())
            return false;
    }
    return true;
}
#endif

// A "@Variant(" or "@DateTime(" value holds a QVariant as QDataStream writes it. Qt's own
// QVariant loader trusts the counts in it: a list reserves as many items as its count claims before
// it reads one, and containers nest without end. This reader takes the variant apart itself: it
// reads the containers, with each count checked against the bytes left and their nesting limited,
// and leaves to Qt only the types whose loaders read a fixed size or text and bytes after their
// length. Any other type (user and GUI types, unknown ids) makes the value unreadable, as does a
// stream that ends early; bytes after the variant are ignored, as Qt does (the closing ')').
class StreamedVariantReader
{
public:
    StreamedVariantReader(const QByteArray& bytes, QDataStream::Version version) : m_stream(bytes)
    {
        m_stream.setVersion(version);
    }

    bool read(QVariant& value) { return readVariant(value, 0); }

private:
    static constexpr int maximumNesting = 64;
    // The fewest bytes of a variant: its type id and one byte of value, null mark or text length.
    static constexpr qint64 smallestVariant = 5;
    static constexpr qint64 lengthSize = 4;

    QDataStream m_stream;

    qint64 bytesLeft() const { return bytesLeft(m_stream); }
    static qint64 bytesLeft(const QDataStream& stream) { return stream.device()->bytesAvailable(); }

    static bool isLeafType(uint type)
    {
        switch (type) {
        case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
        case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Long:
        case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char:
        case QMetaType::SChar: case QMetaType::UChar: case QMetaType::QChar: case QMetaType::QString:
        case QMetaType::QByteArray: case QMetaType::QBitArray: case QMetaType::QDate: case QMetaType::QTime:
        case QMetaType::QDateTime: case QMetaType::QUrl: case QMetaType::QUuid: case QMetaType::QRect:
        case QMetaType::QRectF: case QMetaType::QSize: case QMetaType::QSizeF: case QMetaType::QLine:
        case QMetaType::QLineF: case QMetaType::QPoint: case QMetaType::QPointF:
            return true;
        default:
            return false;
        }
    }

    // Qt reads text, bytes and bits after their length in steps of up to 8 MiB as the bytes come;
    // a length beyond the bytes left is refused before that.
    static bool lengthFits(const QDataStream& stream, uint type)
    {
        if (type != QMetaType::QString && type != QMetaType::QByteArray && type != QMetaType::QUrl
            && type != QMetaType::QBitArray)
            return true;
        const QByteArray field = stream.device()->peek(lengthSize);
        if (field.size() < lengthSize)
            return false;
        const quint32 length = qFromBigEndian<quint32>(field.constData());
        if (type == QMetaType::QBitArray)
            return (quint64(length) + 7) / 8 <= quint64(bytesLeft(stream) - lengthSize);
        return length == 0xffffffff || length <= bytesLeft(stream) - lengthSize; // 0xffffffff: a null one
    }

    static bool readText(QDataStream& stream, QString& text)
    {
        return lengthFits(stream, QMetaType::QString) && (stream >> text).status() == QDataStream::Ok;
    }

    // A date-time in a named time zone has Qt look the zone up by its id, which on Windows is a
    // look-up in the system's tables and elsewhere opens a file by that name: there, only an id
    // that opens nothing but a regular zone file passes. (Dates streamed before Qt 5.2 hold no
    // zone.) Only the date-time's first bytes are looked at, which hold the ids of any real zone.
    bool zoneIdIsSafe() const
    {
#ifdef Q_OS_WIN
        return true;
#else
        if (m_stream.version() < QDataStream::Qt_5_2)
            return true;
        constexpr qint64 zoneLookAhead = 1024;
        QDataStream ahead(m_stream.device()->peek(qMin(bytesLeft(), zoneLookAhead)));
        ahead.setVersion(m_stream.version());
        qint64 day = 0;
        quint32 time = 0;
        qint8 spec = 0;
        ahead >> day >> time >> spec;
        if (spec != Qt::TimeZone)
            return true;
        QString id;
        if (!readText(ahead, id))
            return false;
        // A zone of its own, by its offset, is followed by its id, which Qt tries as a system zone first.
        if (id == QLatin1String("OffsetFromUtc") && !readText(ahead, id))
            return false;
        return zoneLookUpOpensOnlyZoneFiles(id);
#endif
    }

    bool readLeaf(uint type, void* data)
    {
        return lengthFits(m_stream, type) && (type != QMetaType::QDateTime || zoneIdIsSafe())
            && QMetaType::load(m_stream, int(type), data) && m_stream.status() == QDataStream::Ok;
    }

    bool readCount(quint32& count, qint64 smallestItem)
    {
        m_stream >> count;
        return m_stream.status() == QDataStream::Ok && count <= bytesLeft() / smallestItem;
    }

    // QStringList and QByteArrayList.
    template <typename List>
    bool readTexts(QVariant& value)
    {
        List list;
        quint32 count = 0;
        if (!readCount(count, lengthSize))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            typename List::value_type item;
            if (!readLeaf(qMetaTypeId<typename List::value_type>(), &item))
                return false;
            list.append(item);
        }
        value = QVariant::fromValue(list);
        return true;
    }

    bool readVariants(QVariant& value, int depth)
    {
        QVariantList list;
        quint32 count = 0;
        if (!readCount(count, smallestVariant))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QVariant item;
            if (!readVariant(item, depth + 1))
                return false;
            list.append(item);
        }
        value = list;
        return true;
    }

    // QVariantMap and QVariantHash; of a key given twice the last value is kept.
    template <typename Map>
    bool readMap(QVariant& value, int depth)
    {
        Map map;
        quint32 count = 0;
        if (!readCount(count, lengthSize + smallestVariant))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            QVariant item;
            if (!readLeaf(QMetaType::QString, &key) || !readVariant(item, depth + 1))
                return false;
            map.insert(key, item);
        }
        value = map;
        return true;
    }

    bool readVariant(QVariant& value, int depth)
    {
        if (depth > maximumNesting)
            return false;
        quint32 type = QMetaType::UnknownType;
        m_stream >> type;
        // As QVariant::load: before Qt 5 the user type was 127, and QMetaType's types from 128 on
        // were 97 above their ids of today. (It also moves the ids 75 to 86, GUI types in either
        // numbering, which are refused here.)
        if (m_stream.version() < QDataStream::Qt_5_0) {
            if (type == 127)
                type = QMetaType::User;
            else if (type >= 128 && type != QMetaType::User)
                type -= 97;
        }
        // The null mark (streams from Qt 4.2 on) is not kept: of the date-time, the one type Qt
        // writes with it, the value itself tells whether it is null.
        qint8 isNull = 0;
        if (m_stream.version() >= QDataStream::Qt_4_2)
            m_stream >> isNull;
        if (type == QMetaType::User) {
            QByteArray name;
            if (!readLeaf(QMetaType::QByteArray, &name))
                return false;
            type = QMetaType::type(name.constData());
            if (type == QMetaType::UnknownType)
                return false;
        }
        switch (type) {
        case QMetaType::UnknownType: {
            value = QVariant();
            // Before Qt 5 an invalid variant was followed by an empty text.
            QString unused;
            return m_stream.version() >= QDataStream::Qt_5_0 ? m_stream.status() == QDataStream::Ok
                                                             : readLeaf(QMetaType::QString, &unused);
        }
        case QMetaType::QVariantList:
            return readVariants(value, depth);
        case QMetaType::QVariantMap:
            return readMap<QVariantMap>(value, depth);
        case QMetaType::QVariantHash:
            return readMap<QVariantHash>(value, depth);
        case QMetaType::QStringList:
            return readTexts<QStringList>(value);
        case QMetaType::QByteArrayList:
            return readTexts<QByteArrayList>(value);
        default:
            if (!isLeafType(type))
                return false;
            value = QVariant(int(type), nullptr);
            return readLeaf(type, value.data());
        }
    }
};

std::optional<QVariant> streamedVariant(const QString& text, int offset, QDataStream::Version version)
{
    QVariant value;
    if (!StreamedVariantReader(text.mid(offset).toLatin1(), version).read(value))
        return std::nullopt;
    return value;
}

// The value of a text, or nothing when it holds a streamed value that cannot be read.
std::optional<QVariant> variantOf(const QString& text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.mid(11, text.size() - 12).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@Variant(")))
            return streamedVariant(text, 9, QDataStream::Qt_4_0);
        if (text.startsWith(QLatin1String("@DateTime(")))
            return streamedVariant(text, 10, QDataStream::Qt_5_6);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(text, 7);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

std::optional<QVariant> listVariantOf(const QStringList& items)
{
    QStringList texts = items;
    for (QString& item : texts) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.startsWith(QLatin1String("@@"))) {
            item.remove(0, 1);
            continue;
        }
        QVariantList values;
        for (const QString& original : items) {
            const std::optional<QVariant> value = variantOf(original);
            if (!value)
                return std::nullopt;
            values.append(*value);
        }
        return values;
    }
    return texts;
}

// ---- The registered format ----

bool readSettings(QIODevice& device, QSettings::SettingsMap& settings)
{
    return decodeIniSettings(device.readAll(), settings);
}

bool writeSettings(QIODevice& device, const QSettings::SettingsMap& settings)
{
    auto* file = qobject_cast<QSaveFile*>(&device);
    if (!file) {
        const QByteArray text = encodeIniSettings(settings);
        return device.write(text) == text.size();
    }
    const QString path = file->fileName();
    // The save file has followed a link found at the path; the file behind it is not ours.
    if (pathIsTaken(path) && !isPlainRegularFile(path)) {
        qWarning() << "Not saving the settings through" << path << "- it is not a regular file";
        return false;
    }
    if (!writeKeptFile(*file, encodeIniSettings(settings)))
        return false;
    QString reason;
    if (!flushKeptFile(*file, reason)) {
        qWarning() << "Failed to save" << path << "-" << reason << "- the previous file is kept";
        return false;
    }
    return true;
}

} // namespace

QByteArray encodeIniSettings(const QSettings::SettingsMap& settings)
{
#ifdef Q_OS_WIN
    const QByteArray lineEnd = "\r\n";
#else
    const QByteArray lineEnd = "\n";
#endif
    // The keys without a group form the "General" section, which comes first.
    std::map<QString, QSettings::SettingsMap> sections;
    // Only the first '/' splits off the section: "a/b/c" goes to [a] as "b\c". The empty section
    // name sorts first in the map.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].insert(slash < 0 ? it.key() : it.key().mid(slash + 1), it.value());
    }
    QByteArray text;
    for (const auto& [section, keys] : sections) {
        if (!text.isEmpty())
            text += lineEnd;
        QByteArray name;
        appendEscapedKey(section, name);
        // A group really called "general" is marked with '%', so the reader does not mix it up
        // with the keys that have no group.
        if (name.isEmpty())
            text += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            text += "[%General]";
        else
            text += '[' + name + ']';
        text += lineEnd;
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
            appendEscapedKey(it.key(), text);
            text += '=';
            appendValue(it.value(), text);
            text += lineEnd;
        }
    }
    return text;
}

bool decodeIniSettings(const QByteArray& text, QSettings::SettingsMap& settings)
{
    QTextCodec* codec = nullptr;
    int position = 0;
    if (text.startsWith("\xef\xbb\xbf")) {
        codec = QTextCodec::codecForName("UTF-8");
        position = 3;
    }
    bool ok = true;
    QString section;
    int lineStart = 0;
    int lineLength = 0;
    int equalsPosition = -1;
    while (readLine(text, position, lineStart, lineLength, equalsPosition)) {
        if (text.at(lineStart) == '[') {
            const int close = text.indexOf(']', lineStart);
            QByteArray name;
            if (close == -1 || close >= lineStart + lineLength) {
                ok = false;
                name = text.mid(lineStart + 1, lineLength - 1);
            } else {
                name = text.mid(lineStart + 1, close - lineStart - 1);
            }
            name = name.trimmed();
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                continue;
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1));
            else
                appendUnescapedKey(name, 0, name.size(), section);
            section += QLatin1Char('/');
            continue;
        }
        if (equalsPosition == -1) {
            ok = false;
            continue;
        }
        int keyEnd = equalsPosition;
        while (keyEnd > lineStart && (text.at(keyEnd - 1) == ' ' || text.at(keyEnd - 1) == '\t'))
            --keyEnd;
        QString key = section;
        appendUnescapedKey(text, lineStart, keyEnd, key);
        QString value;
        QStringList list;
        const bool isList = unescapeValue(text, equalsPosition + 1, lineStart + lineLength, codec, value, list);
        const std::optional<QVariant> read = isList ? listVariantOf(list) : variantOf(value);
        if (!read) {
            qWarning() << "Dropped the settings value of" << key << "- its streamed data cannot be read";
            ok = false;
            continue;
        }
        settings.insert(key, *read);
    }
    return ok;
}

QSettings::Format keptIniFormat()
{
    // Registered once, on the first call: each registration takes another of the limited number of
    // custom formats QSettings has. Keys that differ only in case are separate keys.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readSettings, writeSettings, Qt::CaseSensitive);
    return format;
}

} // namespace fwup
