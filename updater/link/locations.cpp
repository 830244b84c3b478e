/*
 * Builds location strings from typed values and parses them back into records. The make functions
 * join their fields with the separator; the parse functions split at it, compare the kind, check
 * the number of parts and convert the numbers before they return true. A failed parse may already
 * have changed some fields of its record. The validate functions test the text form of the parts
 * and hand back those parts instead of a record. A tunnel location carries its parent's whole
 * location as its tail, so tunnels can nest.
 */
#include "updater/link/locations.h"

#include <QDebug>
#include <QRegularExpression>

namespace fwup {

namespace {

const QString SEPARATOR = QStringLiteral("::");

// Keeping empty parts makes the count reliable: "HID::0x1c6e::0x10f0::" still gives four parts,
// the last one empty. Even an empty text gives one part, so first() has an element to return.
QStringList partsOf(const QString& location)
{
    return location.split(SEPARATOR, Qt::KeepEmptyParts);
}

// The whole text: "$" alone would also match before a trailing line end.
bool fullMatch(const QString& pattern, const QString& text)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    return expression.match(text).hasMatch();
}

// The 64-bit intermediate lets too large a number be seen before narrowing: 65536 is refused
// instead of becoming 0, and "-1" is converted and then refused by the sign check.
bool parseUint16(const QString& text, int base, quint16& out)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, base);
    if (!ok || value < 0 || value > 0xFFFF)
        return false;
    out = quint16(value);
    return true;
}

// Pads to four lowercase digits, so 0x2a becomes "0x002a", the width that validateHidLocation
// demands.
QString hexId(quint16 id)
{
    return QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0'));
}

// Needs at least three parts, which the callers check first. A bad product id leaves the vendor id
// already stored.
bool parseIds(const QStringList& parts, quint16& vendorId, quint16& productId)
{
    if (!parseHexUint16(parts.at(1), vendorId)) {
        qDebug() << "Cannot convert VID string to quint16.";
        return false;
    }
    if (!parseHexUint16(parts.at(2), productId)) {
        qDebug() << "Cannot convert PID string to quint16.";
        return false;
    }
    return true;
}

// The number is stored before the range check, so 16 gives false but stays in out.
bool parseTunnelPort(const QString& text, quint16& out)
{
    return parseDecimalUint16(text, out) && out <= TunnelLocation::MAX_PORT;
}

} // namespace

bool parseDecimalUint16(const QString& text, quint16& out)
{
    return parseUint16(text, 10, out);
}

bool parseHexUint16(const QString& text, quint16& out)
{
    return parseUint16(text, 16, out);
}

bool isIpv4Address(const QString& text)
{
    return fullMatch(QStringLiteral("^(([01]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])\\.){3}([01]?[0-9]?[0-9]|2[0-4][0-9]|25[0-5])$"), text);
}

QString makeHidLocation(quint16 vendorId, quint16 productId, const QString& path)
{
    return QStringList{QStringLiteral("HID"), hexId(vendorId), hexId(productId), path}.join(SEPARATOR);
}

QString makeSerialLocation(quint16 vendorId, quint16 productId, const QString& portName, const QString& systemLocation)
{
    return QStringList{QStringLiteral("SRL"), hexId(vendorId), hexId(productId), portName, systemLocation}.join(SEPARATOR);
}

QString makeTcpLocation(const QString& address, quint16 port)
{
    return QStringList{QStringLiteral("TCP_CLIENT"), address, QString::number(port)}.join(SEPARATOR);
}

QString makeTunnelLocation(const TunnelLocation& tunnel)
{
    return QStringList{QStringLiteral("TNLV3"), QString::number(tunnel.tunnelPort),
                       tunnel.facet == TunnelFacet::OUT ? QStringLiteral("OUT") : QStringLiteral("IN"),
                       QString::number(tunnel.forwardingPort), tunnel.parentLocation}
        .join(SEPARATOR);
}

// A path that contains "::" itself splits into more than four parts and is refused.
bool parseHidLocation(const QString& location, HidLocation& out)
{
    const QStringList parts = partsOf(location);
    if (parts.first() != QLatin1String("HID"))
        return false;
    if (parts.size() != 4) {
        qDebug() << "HID detector location information is Invalid";
        return false;
    }
    if (!parseIds(parts, out.vendorId, out.productId))
        return false;
    out.path = parts.at(3);
    return true;
}

bool parseSerialLocation(const QString& location, SerialLocation& out)
{
    const QStringList parts = partsOf(location);
    if (parts.first() != QLatin1String("SRL"))
        return false;
    if (parts.size() != 5) {
        qDebug() << "Serial detector location information is Invalid";
        return false;
    }
    if (!parseIds(parts, out.vendorId, out.productId))
        return false;
    out.portName = parts.at(3);
    out.systemLocation = parts.at(4);
    return true;
}

bool parseTcpLocation(const QString& location, TcpLocation& out)
{
    const QStringList parts = partsOf(location);
    if (parts.first() != QLatin1String("TCP_CLIENT"))
        return false;
    if (parts.size() != 3) {
        qDebug() << "TCP location information is Invalid";
        return false;
    }
    const QString& address = parts.at(1);
    if (address.isEmpty()) {
        qDebug() << "No address is provided!";
        return false;
    }
    if (!isIpv4Address(address)) {
        qDebug() << "Bad address supplied" << address;
        return false;
    }
    if (!parseDecimalUint16(parts.at(2), out.port)) {
        qDebug() << "Cannot convert Port string to quint16" << parts.at(2);
        return false;
    }
    out.address = address;
    return true;
}

bool parseTunnelLocation(const QString& location, TunnelLocation& out)
{
    const QStringList parts = partsOf(location);
    if (parts.first() != QLatin1String("TNLV3"))
        return false;
    // At least four parts, not exactly four: the parent location adds as many parts as it has
    // itself.
    if (parts.size() < 4) {
        qDebug() << "Tunnel location information is Invalid";
        return false;
    }
    if (!parseTunnelPort(parts.at(1), out.tunnelPort)) {
        qDebug() << "Invalid tunnel port information provided!" << parts.at(1);
        return false;
    }
    if (parts.at(2) == QLatin1String("IN")) {
        out.facet = TunnelFacet::IN;
    } else if (parts.at(2) == QLatin1String("OUT")) {
        out.facet = TunnelFacet::OUT;
    } else {
        qDebug() << "Invalid facet information" << parts.at(2);
        return false;
    }
    if (!parseTunnelPort(parts.at(3), out.forwardingPort)) {
        qDebug() << "Invalid forwarding port information provided!" << parts.at(3);
        return false;
    }
    // "TNLV3::2::OUT::0::HID::0x1c6e::0x10f0::p" has eight parts; joining those from index 4
    // restores "HID::0x1c6e::0x10f0::p". With just four parts the result is empty and the parse
    // fails.
    out.parentLocation = parts.mid(4).join(SEPARATOR);
    return !out.parentLocation.isEmpty();
}

// Unlike parseHidLocation, this insists on "0x" and exactly four hex digits for both ids, and on a
// fixed form for the path.
QStringList validateHidLocation(const QString& location)
{
    const QStringList parts = partsOf(location);
    if (parts.size() != 4) {
        qDebug() << "HID detector location information is Invalid";
        return {};
    }
    if (parts.at(0) != QLatin1String("HID")) {
        qDebug() << "This is not a valid HID detector!";
        return {};
    }
    if (!fullMatch(QStringLiteral("^0x[0-9A-F]{4}$"), parts.at(1))) {
        qDebug() << "VID is not valid for this detector";
        return {};
    }
    if (!fullMatch(QStringLiteral("^0x[0-9A-F]{4}$"), parts.at(2))) {
        qDebug() << "PID is not valid for this detector";
        return {};
    }
    if (!fullMatch(QStringLiteral("^USB_[0-9A-F]{4}_[0-9A-F]{4}_[0-9A-F]{8}$"), parts.at(3))) {
        qDebug() << "Platform-specific device path is not valid!";
        return {};
    }
    return parts;
}

QStringList validateRecordFileLocation(const QString& location)
{
    const QStringList parts = partsOf(location);
    if (parts.size() != 3) {
        qDebug() << "Detector information not valid";
        return {};
    }
    if (parts.at(0) != QLatin1String("BVX")) {
        qDebug() << "This is not a valid BVX detector!";
        return {};
    }
    // The pattern wants a drive letter, a colon and a backslash, then text without the listed
    // characters; more backslashes may follow, as in "C:\logs\run1".
    if (!fullMatch(QStringLiteral("^[a-z]:\\\\[^<>:\"/|?*]*$"), parts.at(1))) {
        qDebug() << "Dir of BVX file is not valid:" << parts.at(1);
        return {};
    }
    // This comparison respects case, so "a.bvx" is refused, while the folder pattern above ignores
    // case.
    if (!parts.at(2).endsWith(QLatin1String(".BVX"))) {
        qDebug() << "File is not a '.BVX' file:" << parts.at(2);
        return {};
    }
    return parts;
}

} // namespace fwup
