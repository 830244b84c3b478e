#include "updater/link/brevant_device_fennox_connection.h"

#include "bvsw/protocol/control_centre.h"

#include <cstring>

using namespace bvsw::fennox;

BrevantDeviceFennoxConnection::BrevantDeviceFennoxConnection(std::unique_ptr<fwup::ConnectionMechanism> mechanism)
    : m_mechanism(std::move(mechanism))
{
}

void BrevantDeviceFennoxConnection::process()
{
    poll(nullptr);
}

void BrevantDeviceFennoxConnection::processWithHandler(fwup::FrameHandler* handler)
{
    poll(handler);
}

void BrevantDeviceFennoxConnection::poll(fwup::FrameHandler* handler)
{
    // Handlers run inside the poll; one that polls again would pull the receive buffer out
    // from under the running decoder, so a nested poll does nothing.
    if (m_polling)
        return;
    // A reply handler may release the last reference to this connection; it must outlive the poll.
    const std::shared_ptr<FennoxConnection> keepAlive = weak_from_this().lock();
    m_frameHandler = handler;
    m_polling = true;
    Endpoint& endpoint = *m_mechanism->endpoint;
    Codec& codec = *m_mechanism->codec;
    bool receiveIdle = false;
    bool transmitIdle = false;
    for (int cycle = 0; cycle < MAX_CYCLES; ++cycle) {
        endpoint.read(*this, m_rxBuffer);
        if (m_rxBuffer.size() > 0) {
            codec.decode(*this, m_rxBuffer, m_frameBuffer, *this);
            m_rxBuffer.clear();
        } else {
            receiveIdle = true;
        }

        if (m_txBuffer.size() > 0) {
            writeFrameOut(endpoint);
        } else {
            quint8 frameCommand = 0;
            Buffer* payload = nullptr;
            if (nextFrame(*this, frameCommand, payload)) {
                if (payload != nullptr) {
                    codec.encode(*this, frameCommand, *payload, m_txBuffer);
                    payload->clear();
                } else {
                    notify(events::FRAME_PORTAL, events::PORTAL_FRAME_WITHOUT_PAYLOAD);
                }
            } else {
                transmitIdle = true;
            }
        }
        if (receiveIdle && transmitIdle)
            break;
    }
    m_polling = false;
    m_frameHandler = nullptr;
}

void BrevantDeviceFennoxConnection::writeFrameOut(Endpoint& endpoint)
{
    // Every write that makes progress sends at least one byte, so the frame bounds the loop; an
    // endpoint that takes nothing (closed, or busy) leaves the rest for a later cycle.
    while (m_txBuffer.size() > 0) {
        const quint32 before = m_txBuffer.size();
        endpoint.write(*this, m_txBuffer);
        if (m_txBuffer.size() >= before)
            break;
    }
}

void BrevantDeviceFennoxConnection::handleFrame(Notifier&, quint8 frameCommand, const quint8* data, quint32 length)
{
    if (m_controlCentre != nullptr && frameCommand == CONTROL) {
        if (length >= ControlPacket::HEADER_SIZE)
            m_controlCentre->dispatch(data, length);
        else
            m_controlCentre->reportMalformed();
    }
    if (m_frameHandler != nullptr)
        m_frameHandler->handleFrame(frameCommand, QByteArray(reinterpret_cast<const char*>(data), int(length)));
}

bool BrevantDeviceFennoxConnection::nextFrame(Notifier& notifier, quint8& frameCommand, Buffer*& payload)
{
    if (m_controlCentre != nullptr && m_controlCentre->takeNextPacket(m_packet)) {
        frameCommand = CONTROL;
    } else if (!m_rawFrames.empty()) {
        frameCommand = m_rawFrames.front().first;
        const QByteArray bytes = std::move(m_rawFrames.front().second);
        m_rawFrames.pop_front();
        m_packet.assign(bytes.begin(), bytes.end());
    } else {
        return false;
    }
    m_payloadBuffer.clear();
    if (!m_packet.empty()) {
        std::memcpy(m_payloadBuffer.prepare(notifier, quint32(m_packet.size())), m_packet.data(), m_packet.size());
        m_payloadBuffer.commit(notifier, quint32(m_packet.size()));
    }
    payload = &m_payloadBuffer;
    return true;
}

void BrevantDeviceFennoxConnection::sendFrame(quint8 frameCommand, const QByteArray& payload)
{
    m_rawFrames.emplace_back(frameCommand, payload);
}
