/*
 * Wraps POSIX calls to find the running program, split its path, and test, list or delete files.
 * FileExists, DirectoryExists and RemoveFile convert their path just before the system call, while
 * FilesNamedNoCase stays with native names throughout. A failed call shows only as an empty result
 * or false.
 */
#include "platform/paths.h"

#include "platform/charset.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string NativePath(std::string_view ansiPath) {
    return AnsiToUtf8(ansiPath);
}
std::string AnsiPath(std::string_view nativePath) {
    return Utf8ToAnsi(nativePath);
}

std::string NativeProgramFilePath() {
    std::string buf(kMaxPath, '\0');
    // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
    // counts as cut off and gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string ProgramFilePath() {
    return AnsiPath(NativeProgramFilePath());
}

bool AnsiHoldsPath(std::string_view nativePath) {
    return NativePath(AnsiPath(nativePath)) == nativePath;
}

// For "/opt/zolan/zolshow" the last slash is at 10 and the result 11; without a slash it is 0,
// which makes the directory part empty.
std::size_t FileNamePos(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::vector<std::string> FilesNamedNoCase(const std::string& nativeDir, std::string_view name) {
    std::vector<std::string> found;
    DIR* d = ::opendir(nativeDir.empty() ? "." : nativeDir.c_str());
    if (!d) return found;
    while (const dirent* e = ::readdir(d))
        if (EqualNoCase(e->d_name, name)) found.push_back(e->d_name);
    ::closedir(d);
    // Sorts while the entries are still bare names, since the comparison with name would not match
    // once the folder is in front.
    std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
        if ((a == name) != (b == name)) return a == name;
        return a < b;
    });
    for (std::string& f : found) f = nativeDir + f;
    return found;
}

std::string ProgramFileName() {
    std::string p = ProgramFilePath();
    return p.substr(FileNamePos(p));
}

std::string ProgramDirectory() {
    std::string p = ProgramFilePath();
    return p.substr(0, FileNamePos(p));
}

std::string CurrentDirectory() {
    std::string buf(kMaxPath, '\0');
    if (!::getcwd(buf.data(), buf.size())) return std::string();
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return AnsiPath(buf);
}

bool FileExists(std::string_view ansiPath) {
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as missing.
    return ::stat(NativePath(ansiPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view ansiPath) {
    struct stat st;
    return ::stat(NativePath(ansiPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(std::string_view ansiPath) {
    return ::unlink(NativePath(ansiPath).c_str()) == 0;
}

void UseDecimalPoint() {
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace platform
