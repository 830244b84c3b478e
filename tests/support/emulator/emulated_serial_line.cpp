/*
 * Shuttles bytes between a pseudo-terminal and the detector. Each timer tick runs poll(), which
 * passes on received bytes first and then writes the detector's output, so an answer that is ready
 * at once leaves in the same round.
 */
#include "tests/support/emulator/emulated_serial_line.h"

namespace fwup::test {

EmulatedSerialLine::EmulatedSerialLine(std::shared_ptr<DetectorEmulator> detector)
    : m_detector(std::move(detector))
{
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, &EmulatedSerialLine::poll);
    if (m_terminal.isValid())
        m_timer.start();
}

QString EmulatedSerialLine::location() const
{
    const quint16 productId =
        m_detector->settings().frameFormat == FrameFormat::Dle16 ? kDle16ProductId : kSevenEProductId;
    // The path fills both %3 places, as port name and as system location.
    return QStringLiteral("SRL::0x%1::0x%2::%3::%3")
        .arg(m_detector->settings().vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .arg(terminalPath());
}

void EmulatedSerialLine::poll()
{
    const QByteArray received = m_terminal.read(0);
    if (!received.isEmpty())
        m_detector->receiveFromHost(received);
    const QByteArray answer = m_detector->takeOutput();
    if (!answer.isEmpty())
        m_terminal.write(answer);
}

} // namespace fwup::test
