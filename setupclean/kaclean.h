// The setup clean-up: waits until no running program is the setup program
// "KA-SETUP.EXE", then deletes it and "KA-SETUP.INI" from the Windows
// directory. No window, no messages, exit code 0.
//
// Paths here are the file system's own bytes: they come from /proc and the
// environment and go straight back to the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kaclean {

extern const char kSetupModule[]; // "KA-SETUP.EXE"
extern const char kSetupIni[];    // "KA-SETUP.INI"
// Pause between two scans of the process list.
constexpr int kScanPauseMs = 300;

// True when the program file of the path counts as "KA-SETUP.EXE": the name
// after the last '/', '\\' or ':' is split at its first point, the part
// before it cut to 8 characters and the rest (point included) to 4; only
// ASCII letters are compared without regard to case.
bool IsSetupModuleName(std::string_view programFile);

// What names a running process: its program file (/proc/<pid>/exe, which
// only the process's own user can read), the name it was started by
// (/proc/<pid>/comm: the link's name when it was started through a link),
// and the first word of its command line.
struct RunningProgram {
    std::string file;
    std::string comm;
    std::string arg0;
};
// The running processes (ended ones that nobody has reaped left out).
std::vector<RunningProgram> RunningPrograms();
// A process counts as the setup program when any of its names does.
bool IsSetupProgram(const RunningProgram& p);
bool IsSetupRunning();

// $WINDIR, else the directory of this program; always ending in '/'.
std::string WindowsDirectory();

// Deletes the file name in dir, finding it without regard to the case of ASCII
// letters as the old file system did. Directories are left alone; failures
// are ignored.
void DeleteFromDirectory(const std::string& dir, std::string_view name);

// The whole program; returns its exit code.
int RunSetupClean();

} // namespace kaclean
