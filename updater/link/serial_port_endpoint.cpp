/*
 * Moves bytes between an already open serial port and the protocol buffers. Read and write both
 * report an I/O failure through the notifier and then close the port, which turns later reads into
 * no-ops.
 */
#include "updater/link/serial_port_endpoint.h"

#include <QDebug>

#include <algorithm>

namespace fwup {

using namespace bvsw::fennox;

SerialPortEndpoint::~SerialPortEndpoint()
{
    if (m_port.isOpen())
        m_port.close();
}

void SerialPortEndpoint::read(Notifier& notifier, Buffer& rx)
{
    if (!m_port.isOpen())
        return;
    const qint64 available = m_port.bytesAvailable();
    // Clamped to 0..space before the narrowing: with 300 bytes waiting and room for 100, this asks
    // for 100 and leaves 200 for a later call.
    const quint32 n = static_cast<quint32>(std::min<qint64>(std::max<qint64>(available, 0), rx.space()));
    quint8* target = rx.prepare(notifier, n);
    if (target == nullptr)
        return;
    const qint64 count = m_port.read(reinterpret_cast<char*>(target), n);
    if (count < 0) {
        qDebug() << "No data read";
        notifier.notify(events::ENDPOINT, events::ENDPOINT_IO_FAILED);
        m_port.close();
        return;
    }
    rx.commit(notifier, static_cast<quint32>(count));
}

void SerialPortEndpoint::write(Notifier& notifier, Buffer& tx)
{
    if (!m_port.isOpen()) {
        tx.clear();
        return;
    }
    if (tx.size() == 0)
        return;
    const qint64 count = m_port.write(reinterpret_cast<const char*>(tx.data()), tx.size());
    // A timeout counts as a failure too, even when the port accepted the bytes.
    const bool written = m_port.waitForBytesWritten(WRITE_WAIT_MS);
    if (count >= 0 && written) {
        tx.consume(notifier, static_cast<quint32>(count));
        return;
    }
    notifier.notify(events::ENDPOINT, events::ENDPOINT_IO_FAILED);
    m_port.close();
}

} // namespace fwup
