// zolcopy: brings the tables of a data directory into another one.
#include "copy/zolcopy.h"

#include <csignal>

int main(int argc, char** argv) {
    // A console that went away must not stop the copy half way.
    std::signal(SIGPIPE, SIG_IGN);
    return ZolcopyMain(argc, argv);
}
