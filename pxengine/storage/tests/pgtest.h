// The PostgreSQL server of the tests: the one `make test` started (its URI in
// ZOLAN_TEST_PG, the password file of its password role in
// ZOLAN_TEST_PGPASS), or else a throwaway one that this test program starts
// with scripts/pg-server.sh and stops when it ends.
#pragma once

#include <string>

namespace pgtest {

// URI of the test database "zolan" (role "zolan", trusted); fails the test
// program when no server can be had.
const std::string& ServerUri();
// The server's socket directory, and the libpq password file holding the
// password of the role "zolan_pw".
const std::string& SocketDir();
const std::string& PasswordFile();

// The URI of another database or user on the same server.
std::string UriFor(const std::string& user, const std::string& database);

} // namespace pgtest
