// The suite's ADRESS table as an old Paradox table, for the tests and the
// benchmark: every text field with umlauts and ß, the longest values, blank
// fields, in any version and code page.
#pragma once

#include "copy/testsupport/pxwriter.h"

#include <cstdint>
#include <string>

namespace oldtables {

// Windows-1252 text in code page `cp`, as an old table stores it.
std::string Encode(const std::string& ansi, int cp);

// The value (Windows-1252) of field f (1..20) in row r of AdressTable:
// umlauts and ß in every text field, every fifth row as long as the field
// allows, every seventh row blank but for its number.
std::string AdressValue(std::int64_t r, int f);
// ADRESS as an old table, keyed on KDNR.
pxwriter::Table AdressTable(std::int64_t rows, const std::string& version = "7.0",
                            int codePage = 1252);
} // namespace oldtables
