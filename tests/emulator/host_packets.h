#pragma once

#include <QByteArray>
#include <QCryptographicHash>

// Control packets as a host writes them, built by hand for the emulator's tests.
namespace host_packets {

inline QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

inline void append32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// SET file put of file 11000 at offset.
inline QByteArray filePut(quint32 offset, const QByteArray& data)
{
    QByteArray packet = hex("42004E2AF8");
    append32(packet, offset);
    packet.append(char(data.size() >> 8));
    packet.append(char(data.size() & 0xFF));
    return packet + data;
}

// The detector's INF reply to a file put, asking for offset next.
inline QByteArray filePutReply(quint32 next)
{
    QByteArray packet = hex("82004E2AF8");
    append32(packet, next);
    return packet + hex("0000");
}

// SET login of user 1 with SHA-256(nonce || password).
inline QByteArray login(const QByteArray& nonce, const QByteArray& password)
{
    return hex("4200500101") + char(32) + QCryptographicHash::hash(nonce + password, QCryptographicHash::Sha256);
}

} // namespace host_packets
