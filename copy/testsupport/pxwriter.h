// Old Paradox tables for the tests and the benchmark, written by pxlib's own
// writer; versions it cannot write (3.0, 3.5 and 4.0) are made from its 5.0
// output by rewriting the header the way those versions lay it out.
#pragma once

#include "copy/fieldmap.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pxwriter {

struct Cell {
    bool blank = true;
    std::string
        bytes;      // alpha, memo: text in the table's code page; blobs, bytes: raw; BCD: "12.50"
    double num = 0; // number, currency, time stamp
    std::int64_t i = 0; // short, long, date (days from 1.1.1 as day 1), time, counter, logical
};
Cell Text(std::string bytes);
Cell Number(double v);
Cell Integer(std::int64_t v);
Cell Blank();

struct Table {
    std::vector<zolcopy::FieldSpec> fields; // names as raw bytes of the code page
    int keyFields = 0;
    int codePage = 1252;         // written into the header from version 4.0 on
    std::string version = "7.0"; // "3.0", "3.5", "4.0", "5.0" or "7.0"
    std::int64_t rows = 0;
    // Fills the cells of row r (0-based), one per field.
    std::function<void(std::int64_t r, std::vector<Cell>&)> row;
};

// Writes dbPath (and, for tables with blob fields, the .MB beside it with
// the same base name). False with the reason when pxlib refused.
bool Write(const std::string& dbPath, const Table& t, std::string& error);

// A secondary index file (.Xnn or .XGn) for `table` over the given fields,
// as the old engine lays it out: the indexed fields, the key fields, a hint.
bool WriteIndex(const std::string& path, const Table& table, const std::vector<int>& fields,
                std::string& error);

// The day number of a date, as the old tables and the engine count days.
std::int64_t Day(int year, int month, int day);

} // namespace pxwriter
