/*
 * Routes received control packets to handlers found by command set and id, and hands out queued
 * packets by priority. A packet passes the length check, the set check, the filter, the handler
 * lookup and then the fallback, and stops at the first that rejects or takes it. The listener is
 * optional, so each report to it is guarded by a null check.
 */
#include "bvsw/protocol/control_centre.h"

#include <QDebug>

namespace bvsw::fennox {

void ControlCentre::addDecoder(quint8 set, quint16 id, Decoder decoder)
{
    // at() throws for a set above MAX_SET, so a bad registration cannot write outside the array.
    auto& handlers = m_handlers.at(set);
    const auto existing = handlers.find(id);
    if (existing != handlers.end()) {
        if (m_listener != nullptr)
            m_listener->handlerReplaced(set, id);
        // emplace() leaves an existing key untouched, so the old entry has to go first.
        handlers.erase(existing);
    }
    handlers.emplace(id, std::make_shared<const Decoder>(std::move(decoder)));
}

void ControlCentre::refuseUnwritable(quint16 id)
{
    qWarning() << "Control command" << id << "not sent: a data field is longer than its length field allows";
}

void ControlCentre::reportMalformed()
{
    if (m_listener != nullptr)
        m_listener->malformedPacket();
}

void ControlCentre::dispatch(const quint8* packet, quint32 length)
{
    if (packet == nullptr || length < ControlPacket::HEADER_SIZE) {
        reportMalformed();
        return;
    }
    // A first byte of 0x45 gives set 5 and mode 1. Six bits can say up to 63, hence the range
    // check before m_handlers is indexed.
    const quint8 set = packet[0] & 0x3F;
    if (set > ControlPacket::MAX_SET) {
        if (m_listener != nullptr)
            m_listener->invalidSet(set);
        return;
    }
    const auto mode = control::Mode(packet[0] >> 6);
    const quint16 id = quint16((packet[1] << 8) | packet[2]);
    const quint8* body = packet + ControlPacket::HEADER_SIZE;
    const quint32 bodyLength = length - ControlPacket::HEADER_SIZE;

    if (m_filter && m_filter(mode, set, id, body, bodyLength))
        return;
    const auto& handlers = m_handlers[set];
    const auto found = handlers.find(id);
    if (found != handlers.end()) {
        // A copy, because the handler may erase this map entry while it runs, and found would then
        // dangle.
        const std::shared_ptr<const Decoder> decoder = found->second;
        EndianExtractor extractor(body, bodyLength);
        (*decoder)(extractor, mode);
        return;
    }
    if (m_fallback) {
        m_fallback(mode, set, id, body, bodyLength);
        return;
    }
    if (m_listener != nullptr)
        m_listener->unhandledPacket(set, id);
}

bool ControlCentre::hasQueuedPackets() const
{
    for (const auto& queue : m_queues) {
        if (!queue.empty())
            return true;
    }
    return false;
}

bool ControlCentre::takeNextPacket(std::vector<quint8>& packet)
{
    // Strict priority: a LOW packet waits for as long as a higher queue has any.
    for (int priority = HIGH; priority >= LOW; --priority) {
        auto& queue = m_queues[priority];
        if (!queue.empty()) {
            packet = std::move(queue.front());
            queue.pop_front();
            return true;
        }
    }
    return false;
}

} // namespace bvsw::fennox
