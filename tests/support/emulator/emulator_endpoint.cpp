/*
 * Passes bytes between the host and a detector in the same process, holding the detector weakly so
 * that the endpoint doesn't keep it alive. write() and read() both go through usable(), which
 * notices a lost attachment through isOpen() and spaces out the calls to open().
 */
#include "tests/support/emulator/emulator_endpoint.h"

#include <cstring>

namespace fwup::test {

EmulatorEndpoint::EmulatorEndpoint(std::shared_ptr<DetectorEmulator> detector, quint16 productId)
    : m_detector(detector)
    , m_productId(productId != 0 ? productId : (detector ? detector->currentProductId() : 0))
{
    open();
}

bool EmulatorEndpoint::open()
{
    const auto detector = m_detector.lock();
    m_open = detector && detector->isPresent() && detector->currentProductId() == m_productId;
    if (m_open)
        m_attachment = detector->attachment();
    return m_open;
}

bool EmulatorEndpoint::isOpen()
{
    const auto detector = m_detector.lock();
    // A detector that left and came back between two calls is present again, so only the changed
    // attachment shows the loss.
    if (m_open && (!detector || !detector->isPresent() || detector->attachment() != m_attachment))
        m_open = false;
    return m_open;
}

bool EmulatorEndpoint::usable(bvsw::fennox::Notifier& notifier)
{
    if (m_open) {
        if (isOpen())
            return true;
        notifier.notify(bvsw::fennox::events::ENDPOINT, bvsw::fennox::events::ENDPOINT_IO_FAILED);
        m_closedCalls = 0;
    }
    // The call that finds the loss counts as the first: 50 calls fail, the 51st tries to open, and
    // a failed try starts the count afresh.
    if (++m_closedCalls < kReopenEvery)
        return false;
    m_closedCalls = 0;
    return open();
}

void EmulatorEndpoint::write(bvsw::fennox::Notifier& notifier, bvsw::fennox::Buffer& tx)
{
    if (!usable(notifier)) {
        tx.clear();
        return;
    }
    if (tx.size() == 0)
        return;
    const QByteArray bytes(reinterpret_cast<const char*>(tx.data()), int(tx.size()));
    tx.consume(notifier, tx.size());
    m_detector.lock()->receiveFromHost(bytes);
}

void EmulatorEndpoint::read(bvsw::fennox::Notifier& notifier, bvsw::fennox::Buffer& rx)
{
    if (!usable(notifier))
        return;
    // The cap keeps the cast to int from turning a large space negative.
    const QByteArray bytes = m_detector.lock()->takeOutput(int(qMin<quint32>(rx.space(), 0x7FFFFFFF)));
    if (bytes.isEmpty())
        return;
    quint8* at = rx.prepare(notifier, quint32(bytes.size()));
    if (at == nullptr)
        return;
    std::memcpy(at, bytes.constData(), size_t(bytes.size()));
    rx.commit(notifier, quint32(bytes.size()));
}

} // namespace fwup::test
