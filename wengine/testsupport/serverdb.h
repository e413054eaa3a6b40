// A database of its own on the tests' PostgreSQL server, for tests that run
// the programs on a server data directory: tests that run side by side never
// meet in one ADRESS.
#pragma once

#include <string>

namespace testsupport {

class ServerDatabase {
public:
    // Creates the database; a failure fails the test.
    ServerDatabase();
    // Drops it, also while a program still has it open.
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    // The data directory as ZOLAN.INI names it, ending in '/'.
    const std::string& Directory() const { return dir_; }
    std::string Table(const char* name) const { return dir_ + name; }

private:
    std::string name_, dir_;
};

} // namespace testsupport
