// zolinx: rebuilds the indexes of the address tables.
#include "reindex/zolinx.h"

#include <csignal>

int main(int argc, char** argv) {
    // A console that went away must not stop the run between two steps.
    std::signal(SIGPIPE, SIG_IGN);
    return ZolinxMain(argc, argv);
}
