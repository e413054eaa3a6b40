#include "setupclean/kaclean.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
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
    const std::size_t slash = programFile.rfind('/');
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

std::vector<std::string> RunningProgramFiles() {
    std::vector<std::string> files;
    DIR* proc = ::opendir("/proc");
    if (!proc) return files;
    while (const dirent* e = ::readdir(proc)) {
        if (!IsProcessId(e->d_name)) continue;
        // Kernel threads, ended processes and those of other users give nothing.
        std::string file = ReadLink(std::string("/proc/") + e->d_name + "/exe");
        if (!file.empty()) files.push_back(std::move(file));
    }
    ::closedir(proc);
    return files;
}

bool IsSetupRunning() {
    bool found = false;
    // The whole list is looked at, as the old task walk did.
    for (const std::string& file : RunningProgramFiles())
        if (IsSetupModuleName(file)) found = true;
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
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> others;
    while (const dirent* e = ::readdir(d))
        if (platform::EqualNoCase(e->d_name, name)) others.push_back(dir + e->d_name);
    ::closedir(d);
    for (const std::string& path : others)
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
