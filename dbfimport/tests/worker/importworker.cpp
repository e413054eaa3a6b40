// Child process of the import tests: one import run without a window, in a
// process of its own, as a second program would run it.
//   importworker [--as-nobody] [--fsize BYTES] [--wait] <table> <dbf> <code page> [pair...]
// --as-nobody runs as the user nobody when started as root, so that file
// permissions hold as for any user; --fsize limits the size of every file the
// process writes; --wait says "ready" once the file is read and starts the
// run when a line comes on standard input. Each message box is written to standard output as
// "caption|text" (line breaks as "\n"); retry questions are answered with
// Retry, all others with their default. The exit code is 0 after the run,
// 2 for bad arguments.
#include "dbfimport/imprun.h"
#include "dbfimport/testsupport/targetrows.h"
#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    bool wait = false;
    int a = 1;
    for (; a < argc && argv[a][0] == '-' && argv[a][1] == '-'; ++a) {
        const std::string opt = argv[a];
        if (opt == "--as-nobody") {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
            // A changed user makes the process undumpable, which the leak
            // checker of the test build cannot work with.
            ::prctl(PR_SET_DUMPABLE, 1);
        } else if (opt == "--fsize" && a + 1 < argc) {
            // Writes beyond the limit fail with EFBIG instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = std::strtoull(argv[++a], nullptr, 10);
            rlimit r{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
        } else if (opt == "--wait") {
            wait = true;
        } else {
            return 2;
        }
    }
    if (argc - a < 3) return 2;
    const std::string table = argv[a];
    TDbfInfo dbf;
    dbf.path = platform::AnsiPath(argv[a + 1]);
    platform::OemCodePage cp = platform::OemCodePage::Cp850;
    if (!platform::OemCodePageFromNumber(std::atol(argv[a + 2]), cp)) return 2;
    std::vector<std::string> pairs;
    for (int i = a + 3; i < argc; ++i) pairs.push_back(argv[i]);

    platform::SetMessageBoxHandler([](const platform::MessageBoxCall& c) {
        std::string line = c.caption + "|";
        for (char ch : c.text) line += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        std::printf("%s\n", platform::AnsiToUtf8(line).c_str());
        std::fflush(stdout);
        if ((c.style & platform::MB_TYPEMASK) == platform::MB_RETRYCANCEL)
            return +platform::IDRETRY;
        return platform::AnswerWithoutUser(c.style);
    });
    std::vector<std::string> lines;
    if (ReadDbfFields(dbf, lines) != 1) return 0;
    if (wait) {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 2;
    }
    RunImport(platform::AnsiPath(table).c_str(), dbf, testsupport::TargetRows(pairs), cp, nullptr,
              nullptr);
    return 0;
}
