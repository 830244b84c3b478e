#pragma once

// Why a test skips where the build or the platform lacks what it needs (QSKIP takes these).
namespace fwup::test {

// Qt's serial-port module is left out of this build (FWUP_SERIAL_PORT=OFF, the Windows build).
inline constexpr char kNoSerialPortModule[] =
    "this build has no serial-port parts: Qt's serial-port module is left out (FWUP_SERIAL_PORT=OFF)";
// What a FIFO shows on Unix (a path that an open() would wait on) Windows shows with devices and
// pipes, which have rows of their own in the regular-file tests.
inline constexpr char kNoFifo[] = "Windows has no FIFOs";
// Windows makes symbolic links (reparse points) only for administrators or in its developer mode;
// Wine makes none.
inline constexpr char kNoSymbolicLinks[] = "this system makes no symbolic links for the test";
// A device that refuses every write for want of space.
inline constexpr char kNoFullDevice[] = "Windows has no device that is always full (/dev/full)";
// A file size limit is how the Unix tests make the disk look full to one process.
inline constexpr char kNoFileSizeLimit[] = "Windows has no per-process file size limit (RLIMIT_FSIZE)";
// A memory bound is checked through the process's peak resident memory (peakResidentBytes()).
inline constexpr char kNoPeakMemory[] = "this system does not tell the process's peak resident memory";

} // namespace fwup::test
