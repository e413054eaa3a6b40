/*
 * Times benchmarks on the steady clock and reads memory figures from Linux's /proc/self/status,
 * where atol skips the blanks and stops at the unit.
 */
#include "benchutil.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

long StatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

} // namespace bench
