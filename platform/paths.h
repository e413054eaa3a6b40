// Program file, files and directories. Paths handed in and out are
// Windows-1252 text like every other text of the programs; they become UTF-8
// only where they meet the file system.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The platform's limit for a path, terminator included.
constexpr std::size_t kMaxPath = PATH_MAX;

// The file system's name for a program path.
std::string NativePath(std::string_view ansiPath);
std::string AnsiPath(std::string_view nativePath);

// Full path of the running program file (from /proc/self/exe).
std::string ProgramFilePath();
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

// Numbers in the suite's files and texts always use a decimal point; the
// toolkit switches the C library to the user's locale, so every program sets
// the numeric part back after creating its application object.
void UseDecimalPoint();

} // namespace platform
