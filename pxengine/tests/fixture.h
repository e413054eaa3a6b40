// Shared parts of the engine tests: the session, a fresh directory per test,
// a small keyed table, and child processes running pxengine_worker.
#pragma once

#include "platform/testsupport/scripted.h"
#include "pxengine/pxengine.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pxtest {

// KDNR A6 (primary key), NAME A40, PLZ A7; secondary index on NAME when asked.
inline const char* const kNames[] = {"KDNR", "NAME", "PLZ"};
inline const char* const kTypes[] = {"A6", "A40", "A7"};

// Six-digit customer number and the name the workers give it.
std::string Key(long i);
std::string NameOf(long i);

// The store the tests run on: SQLite files in a fresh folder, or with
// ZOLAN_TEST_STORE=server tables on the test server (pgtest.h) under names of
// their own per test.
bool OnServer();
// Cases about table files (their bytes, folders, links) run on files only.
#define PXTEST_FILES_ONLY()                                                                        \
    if (pxtest::OnServer()) GTEST_SKIP() << "about table files"

class EngineTest : public ::testing::Test {
protected:
    EngineTest();
    testsupport::TempDir dir;
    std::string Path(const std::string& name) const { return base_ + name; }

private:
    std::string base_;

protected:
    // Creates the small table; with `keyed` the primary index, with
    // `nameIndex` the secondary index on NAME too.
    void CreateSmall(const std::string& path, bool keyed = true, bool nameIndex = false);
    TABLEHANDLE Open(const std::string& path, int index = 0, int save = 1);
    // Adds a row through a fresh buffer; returns the engine's code.
    PXCODE Add(TABLEHANDLE th, const char* kdnr, const char* name, const char* plz = "");
    // Field fh of the current row.
    std::string Get(TABLEHANDLE th, FIELDHANDLE fh);
    // Field fh of every row in the open order, from the first.
    std::vector<std::string> Column(TABLEHANDLE th, FIELDHANDLE fh);
    RECORDNUMBER RecNo(TABLEHANDLE th);
};

// A child process running the worker with its input and output on pipes.
class Worker {
public:
    // env: extra environment entries ("NAME=value"); uid: another user to run
    // as (with its own number as group), or 0 for this one.
    explicit Worker(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    uid_t uid = 0);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    std::string ReadLine(); // empty at end of output
    void Send(const std::string& line);
    std::string Ask(const std::string& line) { // a session command and its result
        Send(line);
        return ReadLine();
    }
    void CloseInput(); // lets "hold" finish
    int Wait();        // exit code (-signal when killed)
    void Kill();

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

} // namespace pxtest
