/*
 * Finds a request for help among the arguments and prints the usage text.
 */
#include "platform/usage.h"

#include "platform/charset.h"

#include <cstdio>
#include <cstring>

namespace platform {

bool AsksForHelp(int argc, const char* const* argv) {
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i)
        for (const char* help : {"--help", "-h", "-?", "/?"})
            if (argv[i] && std::strcmp(argv[i], help) == 0) return true;
    return false;
}

void PrintUsage(const char* ansiText) {
    std::fputs(AnsiToConsole(ansiText).c_str(), stdout);
    std::fflush(stdout);
}

} // namespace platform
