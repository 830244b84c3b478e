#pragma once

#include "bvsw/protocol/endpoint.h"

#include <QSerialPort>

namespace fwup {

// Endpoint over a serial port. Its owner names and opens the port; a failed read or write
// closes it for good, after which writes empty the transmit buffer.
class SerialPortEndpoint : public bvsw::fennox::Endpoint
{
public:
    static constexpr int WRITE_WAIT_MS = 10;

    SerialPortEndpoint() = default;
    ~SerialPortEndpoint() override;
    SerialPortEndpoint(const SerialPortEndpoint&) = delete;
    SerialPortEndpoint& operator=(const SerialPortEndpoint&) = delete;

    void write(bvsw::fennox::Notifier& notifier, bvsw::fennox::Buffer& tx) override;
    void read(bvsw::fennox::Notifier& notifier, bvsw::fennox::Buffer& rx) override;

    QSerialPort& port() { return m_port; }

private:
    QSerialPort m_port;
};

} // namespace fwup
