#pragma once

#include "bvsw/protocol/basic_std_vector_buffer.h"
#include "bvsw/protocol/frame_portal.h"
#include "bvsw/protocol/notifier.h"
#include "updater/link/connection_mechanism.h"
#include "updater/link/fennox_connection.h"

#include <deque>
#include <utility>
#include <vector>

// A connection straight to a device over an endpoint and a frame codec. One poll runs at most
// five cycles of read, decode and write-or-encode, and stops once both directions were idle. A
// cycle that writes keeps writing until the frame is out, so a chunk does not wait for the
// next polls.
class BrevantDeviceFennoxConnection : public fwup::FennoxConnection,
                                      public bvsw::fennox::FramePortal,
                                      public bvsw::fennox::Notifier
{
public:
    static constexpr int MAX_CYCLES = 5;

    explicit BrevantDeviceFennoxConnection(std::unique_ptr<fwup::ConnectionMechanism> mechanism);

    void process() override;
    void processWithHandler(fwup::FrameHandler* handler) override;
    void sendFrame(quint8 frameCommand, const QByteArray& payload) override;
    void setControlCentre(bvsw::fennox::ControlCentre* controlCentre) override { m_controlCentre = controlCentre; }

    // Transport and codec faults are not reported by this connection; clients notice a
    // silent device by their reply time-outs.
    void notify(quint32, quint32) override {}
    void count(quint32, quint32, quint32) override {}

    void handleFrame(bvsw::fennox::Notifier& notifier, quint8 frameCommand, const quint8* data, quint32 length) override;
    bool nextFrame(bvsw::fennox::Notifier& notifier, quint8& frameCommand, bvsw::fennox::Buffer*& payload) override;

private:
    // One poll; handler (may be null) sees the frames received during it.
    void poll(fwup::FrameHandler* handler);
    // Writes the encoded frame until it is out or the endpoint takes no more.
    void writeFrameOut(bvsw::fennox::Endpoint& endpoint);

    bvsw::fennox::StdVectorBuffer m_frameBuffer;
    bvsw::fennox::StdVectorBuffer m_txBuffer;
    bvsw::fennox::StdVectorBuffer m_rxBuffer;
    std::unique_ptr<fwup::ConnectionMechanism> m_mechanism;
    bvsw::fennox::StdVectorBuffer m_payloadBuffer;
    bvsw::fennox::ControlCentre* m_controlCentre = nullptr;
    std::deque<std::pair<quint8, QByteArray>> m_rawFrames;
    fwup::FrameHandler* m_frameHandler = nullptr;
    std::vector<quint8> m_packet;
    bool m_polling = false;
};
