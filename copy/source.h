// The tables of a data directory as sources of a copy: old Paradox tables
// and the engine's own tables, with their fields, keys and rows.
#pragma once

#include "copy/fieldmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zolcopy {

struct Value {
    bool blank = true;
    std::string text;   // alpha, memo: Windows-1252; blobs and bytes: as stored; BCD: "-12.50"
    double num = 0;     // number, currency, time stamp
    std::int64_t i = 0; // short, long, date, time, counter, logical
};

// A character of a row that Windows-1252 cannot hold.
struct RowProblem {
    int field = 0; // 0-based
    std::string what;
};

struct SourceOptions {
    // Code page of old tables whose header names none, or names one the
    // system does not know.
    int codePage = 850;
    bool codePageGiven = false;
    // Stands for a character Windows-1252 cannot hold; 0 keeps '?' in the
    // value and reports it as an error.
    char substitute = 0;
};

class TableSource {
public:
    virtual ~TableSource() = default;

    const std::vector<FieldSpec>& Fields() const { return fields_; }
    int KeyFields() const { return keyFields_; }
    // Field numbers (1-based) of the one-field secondary indexes.
    const std::vector<int>& SecondaryIndexes() const { return secondary_; }
    std::int64_t ExpectedRows() const { return expected_; }
    // What the source is, for the listing ("Paradox 4.0, Codepage 850 ...").
    const std::string& Description() const { return description_; }
    // Remarks that do not stop the copy (indexes the engine cannot hold).
    const std::vector<std::string>& Notes() const { return notes_; }
    // The last number the auto-increment field gave (0 when unknown); the
    // copy's counter continues from it.
    std::int64_t AutoIncrement() const { return autoIncrement_; }

    // 1: the next row is in `values`, with the characters that had to be
    // replaced in `problems`; 0: no more rows; -1: the source cannot be read
    // on (reason).
    virtual int Next(std::vector<Value>& values, std::vector<RowProblem>& problems,
                     std::string& reason) = 0;
    // Back to the first row.
    virtual bool Rewind(std::string& reason) = 0;

protected:
    std::vector<FieldSpec> fields_;
    int keyFields_ = 0;
    std::vector<int> secondary_;
    std::int64_t expected_ = 0;
    std::string description_;
    std::vector<std::string> notes_;
    std::int64_t autoIncrement_ = 0;
};

// An old Paradox table, from the native path of its .DB file (its .MB and
// index files are looked for beside it, in any case). Null with the reason
// when it cannot be read.
std::unique_ptr<TableSource> OpenParadoxSource(const std::string& dbPath,
                                               const SourceOptions& options, std::string& reason);

// A table of the engine, by its table path (Windows-1252, without extension).
// Needs an open engine session.
std::unique_ptr<TableSource> OpenEngineSource(const std::string& tablePath, std::string& reason);

} // namespace zolcopy
