// The files of a data directory: its tables, recognised by their content
// whatever the case of their names, and the companion files of an old table.
#pragma once

#include <string>
#include <vector>

namespace zolcopy {

enum class TableFormat {
    Paradox, // an old Paradox table
    Engine,  // a table of this suite's engine
    Foreign, // a .DB file that is neither (`problem` says why)
};

struct FoundTable {
    std::string file; // native file name of the .DB, as in the directory
    std::string name; // table name for the engine (Windows-1252)
    TableFormat format = TableFormat::Foreign;
    std::string problem;
};

// Every file named *.DB (any case) in the native directory `dir`, sorted by
// name. Work files of an unfinished copy are left out (see below).
std::vector<FoundTable> FindTables(const std::string& dir, std::string& error);

// The format of one file by its first bytes.
TableFormat ProbeFormat(const std::string& nativePath, std::string& problem);

// The companion files of the old table `base` (its .DB, .PX, .MB, .VAL,
// .TV, .FAM, .Xnn, .Ynn, .XGn, .YGn, names in any case) in `dir`.
std::vector<std::string> Companions(const std::string& dir, const std::string& base);
// The file of `dir` named base.ext without regard to case, or "".
std::string FindFile(const std::string& dir, const std::string& base, const std::string& ext);

// Upper-case of a Windows-1252 text (ß stays), as the old tables named themselves.
std::string AnsiUpper(std::string s);

// Names of the work tables of a copy into a directory: the copy being
// written, the finished copy before it takes its place, and the replaced
// table that copies made before the engine could replace a table in one
// step set aside while the two changed places (still put back or removed).
constexpr const char* kWorkNew = ".zolcopy-neu";
constexpr const char* kWorkDone = ".zolcopy-fertig";
constexpr const char* kWorkOld = ".zolcopy-alt";
bool IsWorkTableName(const std::string& base);
// Names (Windows-1252) of the tables that have work tables in a native directory.
std::vector<std::string> WorkTableNames(const std::string& dir);

// The system's text for an errno value, as Windows-1252.
std::string SystemError(int error);

// Creates a directory and its missing parents.
bool MakeDirectories(const std::string& nativeDir, std::string& error);

} // namespace zolcopy
