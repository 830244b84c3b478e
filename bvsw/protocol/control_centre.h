#pragma once

#include "bvsw/protocol/command.h"
#include "bvsw/protocol/endian_extractor.h"

#include <QtGlobal>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace bvsw::fennox {

// A control packet: byte 0 is mode (bits 7..6) and command set (bits 5..0), bytes 1-2 the
// command id (big-endian), then the body.
struct ControlPacket
{
    static constexpr quint32 HEADER_SIZE = 3;
    static constexpr quint8 MAX_SET = 6;
};

static_assert(ControlPacket::HEADER_SIZE == 1 + sizeof(control::Command::id),
              "a control packet starts with mode and set in one byte, then the command id");

// Per-client sender and dispatcher of control packets. A client registers one handler per
// command it expects, queues the commands it sends, and gives the control centre to a device
// connection, which drains the queues and dispatches every received packet.
class ControlCentre
{
public:
    enum Priority {
        LOW = 0,
        NORMAL = 1,
        HIGH = 2,
    };

    class Listener
    {
    public:
        virtual void handlerReplaced(quint8 set, quint16 id) = 0;
        virtual void invalidSet(quint8 set) = 0;
        virtual void unhandledPacket(quint8 set, quint16 id) = 0;
        virtual void malformedPacket() = 0;

    protected:
        ~Listener() = default;
    };

    // See every well-formed packet first (and swallow it by returning true) / get the packets
    // that no handler takes.
    using Filter = std::function<bool(control::Mode, quint8 set, quint16 id, const quint8* body, quint32 length)>;
    using Fallback = std::function<void(control::Mode, quint8 set, quint16 id, const quint8* body, quint32 length)>;

    ControlCentre() = default;
    ControlCentre(const ControlCentre&) = delete;
    ControlCentre& operator=(const ControlCentre&) = delete;

    // Registers the handler of command class T, replacing an earlier one. The handler may
    // keep the command it is given.
    template <typename T>
    void setHandler(const std::function<void(std::unique_ptr<T>&&)>& handler)
    {
        Q_ASSERT(handler);
        addDecoder(T::COMMAND_SET, T::COMMAND_ID, [this, handler](EndianExtractor& body, control::Mode mode) {
            std::unique_ptr<T> command = control::decodeCommand<T>(body, mode);
            if (command)
                handler(std::move(command));
            else
                reportMalformed();
        });
    }

    // Queues the command's packet. False, with nothing queued, when the command cannot be
    // written (data longer than its length field allows).
    template <typename T>
    bool send(std::unique_ptr<T> command, Priority priority = NORMAL)
    {
        std::vector<quint8> packet;
        if (!command || !control::serialiseCommand(*command, packet)) {
            refuseUnwritable(command ? command->id : 0);
            return false;
        }
        m_queues[priority].push_back(std::move(packet));
        return true;
    }

    // Routes one received packet to the handler of its command.
    void dispatch(const quint8* packet, quint32 length);

    bool hasQueuedPackets() const;
    // Takes the front packet of HIGH, else NORMAL, else LOW; false when all are empty.
    bool takeNextPacket(std::vector<quint8>& packet);
    std::size_t queuedPackets(Priority priority) const { return m_queues[priority].size(); }

    void setFilter(const Filter& filter) { m_filter = filter; }
    void setFallback(const Fallback& fallback) { m_fallback = fallback; }
    void setListener(Listener* listener) { m_listener = listener; }
    Listener* listener() const { return m_listener; }
    // Tells the listener, if any, of a packet too short to be one.
    void reportMalformed();

private:
    using Decoder = std::function<void(EndianExtractor&, control::Mode)>;

    void addDecoder(quint8 set, quint16 id, Decoder decoder);
    void refuseUnwritable(quint16 id);

    std::array<std::deque<std::vector<quint8>>, 3> m_queues;
    Filter m_filter;
    Fallback m_fallback;
    // Shared, so that a handler that replaces its own registration does not destroy the
    // decoder that is running it.
    std::array<std::map<quint16, std::shared_ptr<const Decoder>>, ControlPacket::MAX_SET + 1> m_handlers;
    Listener* m_listener = nullptr;
};

} // namespace bvsw::fennox
