// Small helpers shared by the benchmarks.
#pragma once

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds since a point in time.
double Seconds(Clock::time_point since);
// A "Key:" line of /proc/self/status in KB (VmHWM: is the peak RSS), -1 if missing.
long StatusKb(const char* key);
inline long PeakRssKb() {
    return StatusKb("VmHWM:");
}

} // namespace bench
