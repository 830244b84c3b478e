#pragma once

#include <chrono>
#include <cstdio>

namespace fwup::bench {

// Runs work(repetitions) repeatedly for at least minimumSeconds and answers the best rate in
// MB/s (10^6 bytes per second) for bytesPerRun bytes handled per call.
template <typename Work>
double bestRate(double bytesPerRun, Work work, double minimumSeconds = 0.5)
{
    using Clock = std::chrono::steady_clock;
    double best = 0;
    const auto start = Clock::now();
    do {
        const auto before = Clock::now();
        work();
        const std::chrono::duration<double> elapsed = Clock::now() - before;
        if (elapsed.count() > 0) {
            const double rate = bytesPerRun / elapsed.count() / 1e6;
            if (rate > best)
                best = rate;
        }
    } while (std::chrono::duration<double>(Clock::now() - start).count() < minimumSeconds);
    return best;
}

inline void report(const char* what, double rate)
{
    std::printf("%-58s %10.1f MB/s\n", what, rate);
}

} // namespace fwup::bench
