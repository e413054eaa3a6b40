// Real tables for the tests of the tools: created, filled and read back
// through the engine.
#pragma once

#include "pxengine/pxengine.h"

#include <ostream>
#include <string>
#include <vector>

namespace tablekit {

struct Field {
    const char* name;
    const char* type;
};
using Row = std::vector<std::string>; // values of fields 1, 2, ... (Windows-1252)

// The first `count` fields of the ADRESS layout.
std::vector<Field> AdressFields(int count = 20);

// A new table; with `primary` the primary index on field 1, and the
// maintained secondary indexes on the fields given. Fails the test on error.
void CreateTable(const std::string& path, const std::vector<Field>& fields, bool primary,
                 const std::vector<FIELDHANDLE>& secondaries = {});
void AddRows(const std::string& path, const std::vector<Row>& rows);

// Field fh of every row in the order of index `index`; "error N" as the only
// entry when the table cannot be opened on it.
std::vector<std::string> Column(const std::string& path, int index, FIELDHANDLE fh);

// A whole table: its fields ("NAME A30") and its rows in the order of index 0.
struct Snapshot {
    int error = 0; // of the open; 120 for a missing table
    std::vector<std::string> fields;
    std::vector<Row> rows;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const std::string& path);
std::ostream& operator<<(std::ostream& os, const Snapshot& s);

} // namespace tablekit
