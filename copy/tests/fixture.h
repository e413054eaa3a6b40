// Old tables and their copies for the tests: the ADRESS layout written by
// pxlib in any version and code page, tables read back through the engine,
// and zolcopy run as a child process.
#pragma once

#include "copy/testsupport/oldtables.h"

#include <QStringList>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace copytest {

using oldtables::AdressTable;
using oldtables::AdressValue;
using oldtables::Encode;

// Writes an old table, failing the test when pxlib refuses.
void WriteOld(const std::string& dbPath, const pxwriter::Table& t);

// A table read back through the engine in primary order: each value as
// text (alpha, memos, blobs and bytes as stored, numbers with 17 digits,
// dates d.m.yyyy, the other types by their own getters, blank "").
struct EngineTable {
    int error = 0; // of the open
    std::vector<std::string> types;
    std::vector<std::vector<std::string>> rows;
};
EngineTable ReadEngine(const std::string& tablePath);

// Every file below a directory with its bytes, to show that nothing changed.
std::map<std::string, std::string> Files(const std::string& dir);

struct Child {
    int exitCode = -1;
    std::string out; // Windows-1252, as the program's texts are
    std::string err;
};
// Runs the built zolcopy.
Child RunZolcopy(const QStringList& args);

} // namespace copytest
