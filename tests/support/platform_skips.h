#pragma once

// Why a test skips where the build or the platform lacks what it needs (QSKIP takes these).
namespace fwup::test {

// Qt's serial-port module is left out of this build (FWUP_SERIAL_PORT=OFF, the Windows build).
inline constexpr char kNoSerialPortModule[] =
    "this build has no serial-port parts: Qt's serial-port module is left out (FWUP_SERIAL_PORT=OFF)";
// The emulator's serial line and the serial tests' far end are pseudo-terminals.
inline constexpr char kNoPseudoTerminal[] = "Windows has no pseudo-terminals";

} // namespace fwup::test
