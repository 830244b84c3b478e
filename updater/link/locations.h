#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Location strings name one detector and the way to reach it: parts joined by "::", the kind
// first ("HID", "SRL", "TCP_CLIENT", "TNLV3", "BVX"). Parsers refuse a location of another
// kind silently and a malformed one of their kind with one debug line; callers use the
// record only after true.
namespace fwup {

enum class TunnelFacet : quint8 {
    IN = 0,
    OUT = 1,
};

struct HidLocation
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString path;
};

struct SerialLocation
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString portName;
    QString systemLocation;
};

struct TcpLocation
{
    quint16 port = 0;
    QString address;
};

struct TunnelLocation
{
    // Both ports are 4-bit numbers on the wire (0..15).
    static constexpr quint16 MAX_PORT = 15;

    quint16 tunnelPort = 0;
    TunnelFacet facet = TunnelFacet::IN;
    quint16 forwardingPort = 0;
    QString parentLocation;
};

// "HID::0x1c6e::0x10f0::<path>"
QString makeHidLocation(quint16 vendorId, quint16 productId, const QString& path);
// "SRL::0x....::0x....::<port name>::<system location>"
QString makeSerialLocation(quint16 vendorId, quint16 productId, const QString& portName, const QString& systemLocation);
// "TCP_CLIENT::<address>::<port>"
QString makeTcpLocation(const QString& address, quint16 port);
// "TNLV3::<tunnel port>::IN|OUT::<forwarding port>::<parent location>"
QString makeTunnelLocation(const TunnelLocation& tunnel);

bool parseHidLocation(const QString& location, HidLocation& out);
bool parseSerialLocation(const QString& location, SerialLocation& out);
bool parseTcpLocation(const QString& location, TcpLocation& out);
bool parseTunnelLocation(const QString& location, TunnelLocation& out);

// Stricter checks; the parts of a valid location, otherwise an empty list.
QStringList validateHidLocation(const QString& location);
QStringList validateRecordFileLocation(const QString& location);

// Whether text is a dotted IPv4 address.
bool isIpv4Address(const QString& text);

// Numbers of 0..0xFFFF, decimal or hexadecimal (with an optional "0x"); negative and larger
// values are refused. out is untouched on failure.
bool parseDecimalUint16(const QString& text, quint16& out);
bool parseHexUint16(const QString& text, quint16& out);

} // namespace fwup
