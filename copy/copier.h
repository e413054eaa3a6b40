// Copying tables into a data directory of the engine. A table is written
// through the engine as a work table beside its place, checked (every row
// read is in it, nothing was refused), and only then takes the place of the
// target table; a failed or interrupted copy leaves nothing half written.
#pragma once

#include "copy/datadir.h"
#include "copy/source.h"

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zolcopy {

struct CopyOptions {
    SourceOptions source;
    bool replace = false; // an existing target table is replaced
    bool dryRun = false;  // read and check everything, write nothing
    // Called every few thousand rows: table, rows read so far, rows expected.
    std::function<void(const std::string&, std::int64_t, std::int64_t)> progress;
    // Set by a signal handler to stop; the table being written is removed.
    const volatile std::sig_atomic_t* stop = nullptr;
};

struct TableReport {
    std::string name;        // in the target (Windows-1252)
    std::string file;        // the source file's name (Windows-1252)
    std::string description; // what the source is
    std::vector<FieldSpec> fields;
    int keyFields = 0;
    std::vector<int> secondary;
    std::int64_t expected = 0, read = 0, written = 0;
    bool targetExists = false;
    bool ok = false;
    std::vector<std::string> errors; // why the table was not copied (Windows-1252)
    std::vector<std::string> notes;  // what the user should know all the same
};

// Copies every table of the native directory `sourceDir` into `targetDir`
// (created when missing, unless dry run). One report per table, in name
// order. `error` and an empty result when a directory cannot be used.
std::vector<TableReport> CopyDirectory(const std::string& sourceDir, const std::string& targetDir,
                                       const CopyOptions& options, std::string& error);

// The steps, for the take-over in place. `dir` is a table directory of the
// engine (Windows-1252, ending in '/').
//
// Reads `src` and, unless dry run, writes it as the finished work table of
// `name` in `dir`. True when every row came over.
bool WriteTable(TableSource& src, const std::string& dir, const std::string& name,
                const CopyOptions& options, TableReport& report);
// Puts the finished work table of `name` in its place, replacing an existing
// table only with `replace`.
bool InstallTable(const std::string& dir, const std::string& name, bool replace,
                  TableReport& report);
// Removes the work tables of `name` that an interrupted copy left in `dir`;
// a finished copy whose target is missing takes its place when `finish` is
// set, and is removed otherwise; a replaced table whose successor is missing
// is put back.
void RecoverWorkTables(const std::string& dir, const std::string& name, bool finish);

} // namespace zolcopy
