// The take-over in place: zoleti and zolimp, started on a data directory
// whose tables are still in the old Paradox format, offer to bring them over
// now. The old files (the .DB and all its companions) move unchanged into a
// new subfolder, and the copies take their places.
#pragma once

#include "copy/copier.h"

#include <string>
#include <vector>

class QWidget;

namespace zolcopy {

// The old tables of a native data directory.
std::vector<FoundTable> OldTables(const std::string& dir);

struct TakeOverResult {
    std::vector<TableReport> tables;
    std::string oldFolder; // native path of the subfolder the old files went to, "" if none
};

// Takes over every old table of the native directory `dir`: each is copied
// into a work table, then its files move into the subfolder and the copy
// takes its place. A table that cannot come over keeps its files where they
// are. Needs an open engine session.
TakeOverResult TakeOver(const std::string& dir, const CopyOptions& options);

// Completes or removes what an interrupted take-over left in `dir`.
void FinishInterruptedTakeOver(const std::string& dir);

// At start-up of the windowed programs, with the data directory as the
// program read it (Windows-1252, ending in '/'): finishes an interrupted
// take-over, and when old tables are there, says so, offers to take them
// over, and shows what came over. Declined, nothing changes.
void OfferParadoxTakeOver(QWidget* owner, const char* dataDir);

} // namespace zolcopy
