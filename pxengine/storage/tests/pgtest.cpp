/*
 * Finds or starts the PostgreSQL server on first use and hands out its connection data. The
 * accessors go through TheServer, whose static runs Start once; Start takes the URI from the
 * environment, or has the script bring up a server in a new temporary directory. In the second
 * case the directory is also noted in stopper, whose destructor stops the server at normal program
 * exit.
 */
#include "pxengine/storage/tests/pgtest.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pgtest {
namespace {

struct Server {
    std::string uri, socket, pgpass, ownDir;
};

// Gives the command's standard output without trailing line ends. A pipe that can't be opened or a
// nonzero exit status gives an empty string, which Start takes to mean no server.
std::string Run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::array<char, 512> buf;
        while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
        if (::pclose(p) != 0) out.clear();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Stops a server this program started when the program ends.
struct Stopper {
    std::string dir;
    ~Stopper() {
        if (!dir.empty())
            Run(std::string(ZOLAN_SOURCE_DIR) + "/scripts/pg-server.sh stop '" + dir + "'");
    }
};
Stopper stopper;

Server Start() {
    Server s;
    if (const char* uri = std::getenv("ZOLAN_TEST_PG"); uri && *uri) {
        s.uri = uri;
        if (const char* pw = std::getenv("ZOLAN_TEST_PGPASS")) s.pgpass = pw;
    } else {
        char tmpl[] = "/tmp/zolan-pg.XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("no temporary directory");
        s.ownDir = tmpl;
        s.uri = Run(std::string(ZOLAN_SOURCE_DIR) + "/scripts/pg-server.sh start '" + s.ownDir +
                    "' --fast");
        stopper.dir = s.ownDir;
        s.pgpass = s.ownDir + "/pgpass";
    }
    std::size_t host = s.uri.find("host=");
    if (s.uri.empty() || host == std::string::npos) {
        std::fprintf(stderr, "No PostgreSQL server for the tests (scripts/pg-server.sh)\n");
        std::abort();
    }
    // Takes everything after "host=", so that parameter has to come last: "...?host=/tmp/x" gives
    // "/tmp/x".
    s.socket = s.uri.substr(host + 5);
    return s;
}

const Server& TheServer() {
    static const Server s = Start();
    return s;
}

} // namespace

const std::string& ServerUri() {
    return TheServer().uri;
}
const std::string& SocketDir() {
    return TheServer().socket;
}
const std::string& PasswordFile() {
    return TheServer().pgpass;
}
std::string UriFor(const std::string& user, const std::string& database) {
    return "postgresql://" + user + "@/" + database + "?host=" + SocketDir();
}

} // namespace pgtest
