// Program file, files and directories. Paths handed in and out are
// Windows-1252 text like every other text of the programs; they become UTF-8
// only where they meet the file system.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's limit for a path, terminator included.
constexpr std::size_t kMaxPath = PATH_MAX;

// The file system's name for a program path.
std::string NativePath(std::string_view ansiPath);
std::string AnsiPath(std::string_view nativePath);

// Full path of the running program file (from /proc/self/exe).
std::string ProgramFilePath();
// The same as the file system names it; empty when it cannot be read.
std::string NativeProgramFilePath();
// True when the file system's name comes back unchanged from Windows-1252
// text: every character has a Windows-1252 form (and the name is UTF-8).
bool AnsiHoldsPath(std::string_view nativePath);
// The program file's name without directory, e.g. "zolshow".
std::string ProgramFileName();
// Directory of the program file, ending in '/'.
std::string ProgramDirectory();

std::string CurrentDirectory();
bool FileExists(std::string_view ansiPath);
bool DirectoryExists(std::string_view ansiPath);
bool RemoveFile(std::string_view ansiPath);

// Index of the file name in a path (the character after the last '/').
std::size_t FileNamePos(std::string_view path);

// The entries of the folder (native, ending in '/') named name without
// regard to the case of ASCII letters, as the old file system found files:
// full native paths, the exact spelling first, the others sorted.
std::vector<std::string> FilesNamedNoCase(const std::string& nativeDir, std::string_view name);

// Numbers in the suite's files and texts always use a decimal point; the
// toolkit switches the C library to the user's locale, so every program sets
// the numeric part back after creating its application object.
void UseDecimalPoint();

} // namespace platform
