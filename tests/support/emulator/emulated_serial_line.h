#pragma once

#include "tests/support/emulator/detector_emulator.h"
#include "tests/support/pseudo_terminal.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace fwup::test {

// Serves a DetectorEmulator on a pseudo-terminal, as a detector on a serial line.
//
// The application opens terminalPath() with QSerialPort, through location() (an "SRL" location
// for the serial connection-mechanism factory: vendor id, the product id that selects the frame
// format of the detector, then the path as port name and system location). The emulator keeps
// the terminal side open itself, so the line stays up between host connections, and drains the
// controlling side every millisecond while the event loop runs (poll() does one round by hand).
// A reset does not drop the line: the detector is just silent until it is back.
class EmulatedSerialLine : public QObject
{
    Q_OBJECT

public:
    explicit EmulatedSerialLine(std::shared_ptr<DetectorEmulator> detector);

    bool isValid() const { return m_terminal.isValid(); }
    QString terminalPath() const { return m_terminal.terminalPath(); }
    QString location() const;
    DetectorEmulator& detector() { return *m_detector; }

    void poll();

    // Product ids that the serial factory maps to the two frame formats.
    static constexpr quint16 kSevenEProductId = 0x10B3;
    static constexpr quint16 kDle16ProductId = 0x1300;

private:
    std::shared_ptr<DetectorEmulator> m_detector;
    PseudoTerminal m_terminal;
    QTimer m_timer;
};

} // namespace fwup::test
