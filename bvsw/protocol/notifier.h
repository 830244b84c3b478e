#pragma once

#include <QtGlobal>

namespace bvsw::fennox {

// Event and statistics hook of the protocol library. Categories: 0 buffer, 1 endpoint,
// 2 codec, 3 frame portal; the codes are listed with the components that report them.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void notify(quint32 category, quint32 code) = 0;
    virtual void count(quint32 category, quint32 code, quint32 amount) = 0;
};

// Event codes reported by the library, by category.
namespace events {
constexpr quint32 BUFFER = 0;
constexpr quint32 ENDPOINT = 1;
constexpr quint32 CODEC = 2;
constexpr quint32 FRAME_PORTAL = 3;

constexpr quint32 BUFFER_COMMIT_OVERRUN = 0;   // more committed than prepared; clamped
constexpr quint32 BUFFER_CONSUME_OVERRUN = 2;  // more consumed than in use; all removed

constexpr quint32 ENDPOINT_IO_FAILED = 5;      // transport failed and was closed

constexpr quint32 CODEC_FRAME_START = 0;
constexpr quint32 CODEC_FRAMING_ERROR = 1;
constexpr quint32 CODEC_FRAME_DELIVERED = 2;
constexpr quint32 CODEC_SEQUENCE_GAP = 3;      // as a count; as a notify (7E codec): checksum mismatch
constexpr quint32 CODEC_CHECKSUM_MISMATCH = 4;
constexpr quint32 CODEC_ENCODE_FAILED = 5;

constexpr quint32 PORTAL_FRAME_WITHOUT_PAYLOAD = 4;
} // namespace events

} // namespace bvsw::fennox
