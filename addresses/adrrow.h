// One address at the full width of the table's fields, as the address
// manager moves it between a table, the list, the form and the files it
// writes; its customer number as a compact key; and the folding by which
// the list's search and filters compare texts.
#pragma once

#include "pxengine/pxengine.h"
#include "wengine/adress.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// All 20 fields, Windows-1252, each at most its table width. Unlike
// TAdressRecord nothing is narrower than the table, so a row read and
// written back loses nothing.
struct AdrRow {
    std::array<std::string, AdressFieldCount> f;
    std::string& operator[](int fieldNo) { return f[static_cast<std::size_t>(fieldNo - 1)]; }
    const std::string& operator[](int fieldNo) const {
        return f[static_cast<std::size_t>(fieldNo - 1)];
    }
    bool operator==(const AdrRow&) const = default;
};

// The longest value a field of the engine can hold, with the terminator.
constexpr int kMaxFieldBytes = PXMAXALPHA + 1;

// The buffer's 20 fields into row. Returns the first failing code.
PXCODE ReadRow(RECORDHANDLE rh, AdrRow& row);
// Empties the buffer and puts row's fields into it (an empty text makes a
// blank field). Returns the first failing code; 31 when a value is longer
// than its field.
PXCODE PutRow(RECORDHANDLE rh, const AdrRow& row);

// The field widths of an open table in the address layout.
using AdrWidths = std::array<int, AdressFieldCount>;
// Checks that the open table has the address layout: the 20 fields of
// ADRESS by name, in their order, all alphanumeric. Their widths go into
// widths. Returns an empty text, or what is wrong (German).
std::string CheckAddressLayout(TABLEHANDLE th, AdrWidths& widths);

// A customer number as a number that sorts like its bytes; 0 for a blank one.
using AdrKey = std::uint64_t;
AdrKey PackKey(std::string_view kdnr);
std::string KeyText(AdrKey key);

// Letters as the engine's international order weighs them: case and accents
// folded to the capital base letter, ß as SS, Æ as AE, Œ as OE, Þ as TH.
// Other characters stay. Two texts fold alike exactly when that order sees
// the same letters, and a folded text sorts at or before every text that
// folds to it.
std::string FoldForIndex(std::string_view ansi);

// A failed commit (disk full, file-size limit, I/O error, no write access):
// the engine holds it to the table until the program's last handle of it is
// closed.
inline bool IsFailedCommit(PXCODE code) {
    return code == PXERR_OUTOFDISK || code == PXERR_TABLEFULL || code == PXERR_GENERALFAILURE ||
           code == PXERR_DISKWRITEPROT;
}

// Whether a character of Windows-1252 (as a Unicode code point) may stand in
// a field: printable and held by the code page.
bool IsFieldChar(char32_t cp);
