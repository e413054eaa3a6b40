#include "wengine/testsupport/serverdb.h"

#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/tests/pgtest.h"

#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Statements on the server's own database "zolan".
void Admin(const std::string& sql) {
    pxengine::pg::Connection c;
    if (c.Open(pgtest::ServerUri()) != 0 || c.Simple(sql) != 0)
        ADD_FAILURE() << sql << ": " << c.Detail();
}

} // namespace

ServerDatabase::ServerDatabase() {
    static std::atomic<int> serial{0};
    name_ = "zt_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    Admin("CREATE DATABASE " + name_);
    dir_ = pgtest::UriFor("zolan", name_) + "/";
}

ServerDatabase::~ServerDatabase() {
    Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

} // namespace testsupport
