// The selection table ADSELEK: written from the marked addresses of ADRESS,
// emptied, and printed by starting the label program.
#pragma once

#include "addresses/adrrow.h"

#include <functional>
#include <string>
#include <vector>

// Rows of the table at path; -1 when it does not exist. err: the engine's
// code when it could not be counted.
long CountRows(const std::string& path, PXCODE* err = nullptr);

// Calls take(buffer of adress) for each address of adress whose customer
// number is in keys (sorted), in key order; missing counts the keys not
// found. Stops at take's first failing code and returns it, or the engine's.
PXCODE ReadMarked(const std::string& adress, const std::vector<AdrKey>& keys, long& missing,
                  const std::function<PXCODE(RECORDHANDLE)>& take);

struct SelectionResult {
    PXCODE code = PXSUCCESS; // the failure that stopped the writing
    long written = 0;        // addresses now in the selection from this run
    long updated = 0;        // of those, already there before (adding only)
    long missing = 0;        // marked addresses that ADRESS no longer has
    long total = -1;         // rows of the selection afterwards, counted (-1: none)
    bool oldKept = true;     // replacing failed before the old selection went
};

// The table in which a new selection is built before it replaces the old one.
constexpr const char* kNewSelection = "ADSELNEU";

// Writes the addresses of adress whose customer numbers are keys (sorted)
// into selek. replace: the selection becomes exactly these addresses; it is
// built beside the old one, which is replaced only when it is complete, so
// a failure leaves the old selection whole. Otherwise they are added (an
// address already there is brought up to date). A missing selection table
// is created in the address layout.
SelectionResult WriteSelection(const std::string& adress, const std::string& selek,
                               const std::vector<AdrKey>& keys, bool replace);

// Empties the selection (a missing one is created empty). The table must
// not be open in another program.
PXCODE EmptySelection(const std::string& selek);

// The program `name` in directory dir (ending in '/'), started as a process
// of its own in the current directory. False, with why, when it could not be.
bool StartProgram(const std::string& dir, const std::string& name, std::string* why);
