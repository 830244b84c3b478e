#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <memory>

namespace fwup::test {

// The two frame formats a detector speaks: 0x7E-introduced frames with a CRC-8 of the payload
// (the detectors of the product family) and DLE-escaped frames with a CRC-16.
enum class FrameFormat
{
    SevenE,
    Dle16,
};

struct DeviceFrame
{
    quint8 command = 0;
    quint8 sequence = 0;
    QByteArray payload;
};

// The detector's side of the frame layer: a stream decoder for what the host sends and an encoder
// for what the detector answers. Unlike the host's decoder it takes payloads of any length the
// format can carry (a file-put frame of the host is over a kilobyte), skips whatever lies between
// frames (report padding, noise) and drops frames whose checksum is wrong, counting them.
class DeviceFrameCodec
{
public:
    static std::unique_ptr<DeviceFrameCodec> create(FrameFormat format);
    virtual ~DeviceFrameCodec() = default;

    virtual FrameFormat format() const = 0;

    // Feeds bytes from the host; returns the frames they complete, in order. A frame may arrive
    // split over any number of calls.
    virtual QVector<DeviceFrame> decode(const QByteArray& bytes) = 0;

    // One complete frame for the host, numbered with the detector's own counter (0, 1, ... 255, 0).
    // A payload above 0xFFFF bytes cannot be framed: the result is empty and no number is used.
    QByteArray encode(quint8 command, const QByteArray& payload);
    // The same frame with a checksum that does not match (the counter advances as for a good one).
    QByteArray encodeWithBadChecksum(quint8 command, const QByteArray& payload);

    // The frame exactly as sent with the given number; independent of the counter.
    virtual QByteArray frame(quint8 sequence, quint8 command, const QByteArray& payload,
                             bool badChecksum = false) const = 0;

    // Back to the state after power-up: decoder hunting, counter 0, statistics cleared.
    void restart();

    int checksumErrors() const { return m_checksumErrors; }
    int framingErrors() const { return m_framingErrors; }
    int sequenceGaps() const { return m_sequenceGaps; }

protected:
    virtual void restartDecoder() = 0;
    void noteSequence(quint8 sequence);

    int m_checksumErrors = 0;
    int m_framingErrors = 0;
    int m_sequenceGaps = 0;

private:
    quint8 m_txSequence = 0;
    bool m_haveRxSequence = false;
    quint8 m_lastRxSequence = 0;
};

} // namespace fwup::test
