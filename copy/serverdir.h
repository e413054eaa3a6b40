// A data directory on a PostgreSQL server ("postgresql://...", see
// pxengine/storage/pg_conn.h) as the source or target of a copy: its
// address checked, the server reached once up front so that a server that
// is down or refuses the login is reported before any work, and the
// tables it holds.
#pragma once

#include "pxengine/pxengine.h"

#include <string>
#include <vector>

namespace zolcopy {

// True when a data directory (native or Windows-1252) names a server.
bool IsServerDirectory(const std::string& dir);

struct ServerPlace {
    std::string uri;   // as libpq takes it, without the final '/'
    std::string shown; // "Server host:port, Datenbank name" -- never a password
};

// Checks the address and connects once. 0, or the engine's code (116 the
// address holds a password, 141 the server cannot be reached, 98 the login
// was refused, 2 no such database, 99 no address libpq understands) with
// `message` (Windows-1252) saying what is wrong and naming the server.
PXCODE ReachServer(const std::string& dirAnsi, ServerPlace& out, std::string& message);

// The names (Windows-1252, sorted) of the tables the server's database
// holds, the copy's work tables among them; code and message as above.
PXCODE ServerTables(const ServerPlace& dir, std::vector<std::string>& names, std::string& message);

// A data directory for messages: a folder as it is (Windows-1252), a server
// as "Datenbank-Server (server host:port, database name)".
std::string ShownDirectory(const std::string& dirNative);

} // namespace zolcopy
