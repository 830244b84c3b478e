// Feeds arbitrary bytes to both frame decoders and to the control centre's dispatch, with a
// handler for every device command. Every frame a decoder delivers must survive encoding and
// decoding again unchanged.

#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/commands.h"
#include "bvsw/protocol/control_centre.h"
#include "bvsw/protocol/dle16_escaped_codec.h"
#include "bvsw/protocol/seven_e_demarcated_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace bvsw::fennox;

namespace {

// Discards what the codecs and buffers report, as only the delivered frames matter here.
class SilentNotifier : public Notifier
{
public:
    void notify(quint32, quint32) override {}
    void count(quint32, quint32, quint32) override {}
};

class CountingListener : public ControlCentre::Listener
{
public:
    void handlerReplaced(quint8, quint16) override {}
    void invalidSet(quint8) override {}
    void unhandledPacket(quint8, quint16) override {}
    void malformedPacket() override {}
};

struct Frame
{
    quint8 command;
    std::vector<quint8> payload;
};

// Records the delivered frames in order and passes control frames on to the centre, so that framed
// input reaches the command handlers too.
class CollectingPortal : public FramePortal
{
public:
    explicit CollectingPortal(ControlCentre& centre) : m_centre(centre) {}
    void handleFrame(Notifier&, quint8 frameCommand, const quint8* data, quint32 length) override
    {
        // The payload is copied because the frames are encoded again and compared only after
        // decoding has ended.
        frames.push_back({frameCommand, std::vector<quint8>(data, data + length)});
        // Control frames shorter than a packet header are recorded but not dispatched.
        if (frameCommand == CONTROL && length >= ControlPacket::HEADER_SIZE)
            m_centre.dispatch(data, length);
    }
    // This portal only receives: it offers no frame to send and leaves both output arguments
    // untouched.
    bool nextFrame(Notifier&, quint8&, Buffer*&) override { return false; }
    std::vector<Frame> frames;

private:
    ControlCentre& m_centre;
};

// Answers every received command by queuing it again, which serialises its body.
template <typename T>
void echo(ControlCentre& centre)
{
    // The handler keeps a reference to the centre, so the centre must outlive it; the static one
    // in controlCentre() does.
    centre.setHandler<T>([&centre](std::unique_ptr<T>&& command) { centre.send(std::move(command)); });
}

// One centre serves all inputs of the process. The handlers are registered on the first call only,
// and whatever is queued stays until it is drained.
ControlCentre& controlCentre()
{
    static ControlCentre centre;
    static CountingListener listener;
    static bool ready = false;
    if (!ready) {
        centre.setListener(&listener);
        echo<control::SoftwareVersionCommand>(centre);
        echo<control::SoftwareResetCommand>(centre);
        echo<control::SerialNumberCommand>(centre);
        echo<control::SoftwareResetToBootloaderCommand>(centre);
        echo<control::ProductTypeCommand>(centre);
        echo<control::HardwareVersionCommand>(centre);
        echo<control::UserVerificationCodeCommand>(centre);
        echo<control::FeatureUnlocksCommand>(centre);
        echo<control::FilePutLpdCommand>(centre);
        echo<control::UserLoginCommand>(centre);
        echo<control::UserLoginSessionCommand>(centre);
        echo<control::UserLoginStatusCommand>(centre);
        echo<control::UserLogoutCommand>(centre);
        ready = true;
    }
    return centre;
}

// Takes out the packets queued by the echo handlers and drops them. Without this they would pile
// up in the static centre from one input to the next.
void drain(ControlCentre& centre)
{
    std::vector<quint8> packet;
    while (centre.takeNextPacket(packet)) {
    }
}

void setBuffer(Buffer& buffer, Notifier& notifier, const quint8* data, std::size_t size)
{
    buffer.clear();
    // An empty payload ends here with a cleared buffer, since the data pointer of an empty vector
    // may be null and must not reach memcpy.
    if (size == 0)
        return;
    std::memcpy(buffer.prepare(notifier, quint32(size)), data, size);
    buffer.commit(notifier, quint32(size));
}

// Decodes the input in chunks, then checks that every delivered frame round-trips.
template <typename CodecType>
void decodeAndRoundTrip(const quint8* data, std::size_t size, std::size_t chunk, ControlCentre& centre)
{
    SilentNotifier notifier;
    // The same codec and frame buffer serve all chunks, so a frame split over a chunk boundary can
    // still be completed.
    CodecType codec;
    CollectingPortal portal(centre);
    StdVectorBuffer rx;
    StdVectorBuffer frame;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        const std::size_t n = std::min(chunk, size - offset);
        setBuffer(rx, notifier, data + offset, n);
        codec.decode(notifier, rx, frame, portal);
    }

    // Fresh codecs keep the state of an unfinished frame at the end of the input out of the round
    // trip.
    CodecType encoder;
    CodecType decoder;
    // A second portal keeps the list being iterated unchanged. It shares the centre, so control
    // frames are dispatched once more when they come back.
    CollectingPortal again(centre);
    StdVectorBuffer payload;
    StdVectorBuffer tx;
    for (const Frame& received : portal.frames) {
        setBuffer(payload, notifier, received.payload.data(), received.payload.size());
        tx.clear();
        encoder.encode(notifier, received.command, payload, tx);
        decoder.decode(notifier, tx, frame, again);
    }
    // The counts are compared first, which makes the indexing of both lists below valid.
    if (again.frames.size() != portal.frames.size())
        __builtin_trap();
    for (std::size_t i = 0; i < again.frames.size(); ++i) {
        if (again.frames[i].command != portal.frames[i].command || again.frames[i].payload != portal.frames[i].payload)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ControlCentre& centre = controlCentre();
    // Hands the raw input over as a packet without any framing, so the packet parsing is reached
    // even when neither codec finds a frame.
    centre.dispatch(data, quint32(size));
    // The chunk size lies between 1 and 67, so the decoding loop always advances. A first byte of
    // 200 gives 200 % 67 + 1 = 67, and 150 bytes are then fed as 67, 67 and 16. Empty input takes
    // 1 without reading data[0].
    const std::size_t chunk = size > 0 ? std::size_t(data[0] % 67) + 1 : 1;
    decodeAndRoundTrip<Dle16EscapedCodec>(data, size, chunk, centre);
    decodeAndRoundTrip<SevenEDemarcatedCodec>(data, size, chunk, centre);
    drain(centre);
    return 0;
}
