#include "platform/paths.h"

#include "platform/charset.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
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

std::string ProgramFilePath() {
    std::string buf(kMaxPath, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::string();
    buf.resize(static_cast<std::size_t>(n));
    return AnsiPath(buf);
}

std::size_t FileNamePos(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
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
