#include "setupclean/kaclean.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kaclean {

const char kSetupModule[] = "KA-SETUP.EXE";
const char kSetupIni[] = "KA-SETUP.INI";

namespace {

// The target of a symbolic link; empty when it cannot be read.
std::string ReadLink(const std::string& link) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// A file of /proc, which reports no size: read until its end (at most 64 KiB).
std::string ReadSmallFile(const std::string& path) {
    std::string data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    char buf[4096];
    for (ssize_t n; data.size() < 65536 && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool IsProcessId(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool IsSetupModuleName(std::string_view programFile) {
    const std::size_t slash = programFile.find_last_of("/\\:");
    const std::string_view file =
        slash == std::string_view::npos ? programFile : programFile.substr(slash + 1);
    const std::size_t dot = file.find('.');
    std::string_view name = file.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
    name = name.substr(0, 8);
    ext = ext.substr(0, 4);
    std::string shortName(name);
    shortName += ext;
    return platform::EqualNoCase(shortName, kSetupModule);
}

std::vector<RunningProgram> RunningPrograms() {
    std::vector<RunningProgram> programs;
    DIR* proc = ::opendir("/proc");
    if (!proc) return programs;
    while (const dirent* e = ::readdir(proc)) {
        if (!IsProcessId(e->d_name)) continue;
        const std::string dir = std::string("/proc/") + e->d_name + "/";
        // "pid (comm) state ...": an ended process waiting to be reaped runs no more.
        const std::string stat = ReadSmallFile(dir + "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        const char state = stat[close + 2];
        if (state == 'Z' || state == 'X') continue;
        RunningProgram p;
        // Of another user's process only the names are there to read.
        p.file = ReadLink(dir + "exe");
        p.comm = ReadSmallFile(dir + "comm");
        if (!p.comm.empty() && p.comm.back() == '\n') p.comm.pop_back();
        const std::string cmdline = ReadSmallFile(dir + "cmdline");
        p.arg0 = cmdline.substr(0, cmdline.find('\0'));
        programs.push_back(std::move(p));
    }
    ::closedir(proc);
    return programs;
}

bool IsSetupProgram(const RunningProgram& p) {
    return IsSetupModuleName(p.file) || IsSetupModuleName(p.comm) || IsSetupModuleName(p.arg0);
}

bool IsSetupRunning() {
    bool found = false;
    // The whole list is looked at, as the old task walk did.
    for (const RunningProgram& p : RunningPrograms())
        if (IsSetupProgram(p)) found = true;
    return found;
}

std::string WindowsDirectory() {
    std::string dir;
    if (const char* windir = std::getenv("WINDIR"); windir && *windir) {
        dir = windir;
    } else {
        dir = ReadLink("/proc/self/exe");
        dir.erase(platform::FileNamePos(dir));
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

void DeleteFromDirectory(const std::string& dir, std::string_view name) {
    const std::string exact = dir + std::string(name);
    if (!IsDirectory(exact)) ::unlink(exact.c_str());
    // The old file system knew no case: the same name in other cases is the same file.
    for (const std::string& path : platform::FilesNamedNoCase(dir, name))
        if (!IsDirectory(path)) ::unlink(path.c_str());
}

int RunSetupClean() {
    // Without windows there is no message queue to serve while waiting; the
    // pause keeps the scans from taking a whole core.
    while (IsSetupRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(kScanPauseMs));
    const std::string dir = WindowsDirectory();
    DeleteFromDirectory(dir, kSetupModule);
    DeleteFromDirectory(dir, kSetupIni);
    return 0;
}

} // namespace kaclean
