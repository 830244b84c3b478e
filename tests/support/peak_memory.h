#pragma once

#include <QtGlobal>

namespace fwup::test {

// The peak resident memory of this process so far in bytes (Linux: getrusage's maximum resident
// set; Windows: the peak working set of GetProcessMemoryInfo), or -1 where the system does not
// tell. A test that cannot read it skips with kNoPeakMemory (platform_skips.h).
qint64 peakResidentBytes();

// How much the process's peak resident memory grew since this object was made.
class PeakGrowth
{
public:
    PeakGrowth() : m_before(peakResidentBytes()) {}
    // The growth in bytes, or -1 when the peak could not be read.
    qint64 bytes() const
    {
        const qint64 now = peakResidentBytes();
        return m_before < 0 || now < 0 ? -1 : now - m_before;
    }

private:
    qint64 m_before;
};

// What hostile replies of the update service may cost at most: a normal search or download
// costs a few megabytes, on Linux and under Wine alike (Wine's peak working set follows the
// resident set of the Linux process), so one bound serves both.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer holds freed memory back for a while, which counts as resident.
inline constexpr qint64 kHostileReplyPeakGrowthLimit = 128 * 1024 * 1024;
#else
inline constexpr qint64 kHostileReplyPeakGrowthLimit = 64 * 1024 * 1024;
#endif

} // namespace fwup::test
