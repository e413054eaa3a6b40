/*
 * Reads a data directory and sorts its files into tables, companion files and work files of a
 * copy. The lookups go through ListFiles, so they share one sorted order and one rule for what
 * counts as a file. FindTables splits each name, lets ProbeFormat judge the content and may then
 * lower that verdict to Foreign because of the name. File names stay native for opening; table
 * names and system messages are turned into Windows-1252. Nothing is kept between calls, so each
 * lookup reads the directory again.
 */
#include "copy/datadir.h"

#include "copy/pxfile.h"
#include "platform/charset.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolcopy {
namespace {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Folds only a to z. Bytes of umlauts and other non-ASCII letters in native names stay as they are
// and must match exactly when names are compared.
std::string UpperAscii(std::string s) {
    for (char& c : s) c = AsciiUpper(c);
    return s;
}

// Name and extension (after the last dot) of a file name.
void SplitName(const std::string& name, std::string& base, std::string& ext) {
    std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: ".DB" is all base. The last dot counts, so
    // "KUNDEN.zolcopy-neu.DB" keeps its work suffix in the base.
    if (dot == std::string::npos || dot == 0) {
        base = name;
        ext.clear();
        return;
    }
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
}

// Accepts capitals only; the extension has been through UpperAscii before it gets here.
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsCompanionExt(const std::string& upperExt) {
    static const char* const kFixed[] = {"DB", "PX", "MB", "VAL", "TV", "FAM"};
    for (const char* e : kFixed)
        if (upperExt == e) return true;
    // Secondary indexes: .Xnn and .Ynn by field number, .XGn and .YGn by name.
    return upperExt.size() == 3 && (upperExt[0] == 'X' || upperExt[0] == 'Y') &&
           (IsHex(upperExt[1]) || upperExt[1] == 'G') && IsHex(upperExt[2]);
}

// Regular files of a directory (native names); false when it cannot be read.
bool ListFiles(const std::string& dir, std::vector<std::string>& out, std::string& error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        // The caller gets the system's text; `out` stays untouched.
        error = SystemError(errno);
        return false;
    }
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        if (name == "." || name == "..") continue;
        // Flag 0 follows symbolic links, so a link to a regular file is listed. An entry whose
        // status cannot be read is skipped without an error.
        if (::fstatat(::dirfd(d), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back(std::move(name));
    }
    ::closedir(d);
    // readdir promises no order. Sorting by bytes makes results repeatable and decides which of
    // two names differing only in case comes first.
    std::sort(out.begin(), out.end());
    return true;
}

} // namespace

std::string AnsiUpper(std::string s) {
    for (char& ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Lower and upper case lie 0x20 apart here: ä 0xE4 becomes Ä 0xC4. 0xF7 is the division
        // sign and would turn into the multiplication sign 0xD7; ß (0xDF) lies below the range.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = static_cast<unsigned char>(c - 0x20);
        else if (c == 0x9A || c == 0x9C || c == 0x9E) // š œ ž
            c = static_cast<unsigned char>(c - 0x10);
        else if (c == 0xFF) // ÿ
            c = 0x9F;
        ch = static_cast<char>(c);
    }
    return s;
}

bool IsWorkTableName(const std::string& base) {
    for (const char* suffix : {kWorkNew, kWorkDone, kWorkOld}) {
        std::size_t n = std::strlen(suffix);
        // Strictly longer: a name consisting of the suffix alone belongs to no table. The
        // comparison respects case, and `base` must come without its extension.
        if (base.size() > n && base.compare(base.size() - n, n, suffix) == 0) return true;
    }
    return false;
}

std::string SystemError(int error) {
    return platform::Utf8ToAnsi(std::strerror(error));
}

std::vector<std::string> WorkTableNames(const std::string& dir) {
    std::vector<std::string> files, names;
    std::string error;
    // An unreadable directory gives the same empty list as one without work tables.
    if (!ListFiles(dir, files, error)) return names;
    for (const std::string& file : files) {
        std::string base, ext;
        SplitName(file, base, ext);
        if (ext != "DB" || !IsWorkTableName(base)) continue;
        // Cuts at the suffix's own dot, the last one in the base: "KUNDEN.zolcopy-neu" yields
        // "KUNDEN".
        std::string name = platform::AnsiPath(base.substr(0, base.rfind('.')));
        // One table can have several work files at once but is named once.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

bool MakeDirectories(const std::string& nativeDir, std::string& error) {
    std::string path;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/a/b" creates "/a", then "/a/b". At
        // the end find gives npos, substr takes the whole path, and the loop stops after that
        // round.
        pos = nativeDir.find('/', pos + 1);
        path = nativeDir.substr(0, pos);
        if (path.empty() || ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) continue;
        error = SystemError(errno);
        return false;
    }
    // EEXIST is also reported when a plain file has the name, so the final path is checked here.
    // An empty path fails here too.
    struct stat st;
    if (::stat(nativeDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "kein Verzeichnis";
        return false;
    }
    return true;
}

TableFormat ProbeFormat(const std::string& nativePath, std::string& problem) {
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("nicht zu öffnen: ") + SystemError(errno);
        return TableFormat::Foreign;
    }
    // 64 bytes reach past the version byte at 0x39, the last one LooksLikeParadox looks at. A
    // shorter file leaves zeros behind, and `n` tells how much is real.
    unsigned char head[0x40] = {};
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n < 0) {
        problem = std::string("nicht lesbar: ") + SystemError(errno);
        return TableFormat::Foreign;
    }
    static const char kSqlite[] = "SQLite format 3";
    // sizeof counts the terminating zero, so all 16 bytes of the signature are compared.
    if (n >= 16 && std::memcmp(head, kSqlite, sizeof kSqlite) == 0) return TableFormat::Engine;
    if (LooksLikeParadox(head, static_cast<std::size_t>(n))) {
        // Byte 4 is the file type. 0 and 2 are the table types, the same pair ReadParadoxHeader
        // accepts.
        if (head[4] == 0 || head[4] == 2) return TableFormat::Paradox;
        problem = "eine Paradox-Datei, aber keine Tabelle (Index- oder Hilfsdatei)";
        return TableFormat::Foreign;
    }
    problem = n == 0 ? "die Datei ist leer (0 Bytes), keine Tabelle"
                     : "weder eine Paradox-Tabelle noch eine Tabelle dieses Programms";
    return TableFormat::Foreign;
}

std::vector<FoundTable> FindTables(const std::string& dir, std::string& error) {
    std::vector<FoundTable> found;
    std::vector<std::string> files;
    // `error` is set only here; an empty result without it means that there are no tables.
    if (!ListFiles(dir, files, error)) return found;
    for (const std::string& file : files) {
        std::string base, ext;
        SplitName(file, base, ext);
        if (UpperAscii(ext) != "DB" || IsWorkTableName(base)) continue;
        FoundTable t;
        t.file = file;
        std::string path = dir;
        if (!path.empty() && path.back() != '/') path += '/';
        t.format = ProbeFormat(path + file, t.problem);
        // Table names are Windows-1252 inside the programs; a name that does
        // not survive the way there and back cannot be a table path.
        std::string ansi = platform::AnsiPath(base);
        if (platform::NativePath(ansi) != base) {
            // Replaces whatever ProbeFormat found, even for an intact table.
            t.format = TableFormat::Foreign;
            t.problem = "der Dateiname enthält Zeichen, die Windows-1252 nicht kennt";
        } else if (t.format == TableFormat::Engine && ext != "DB") {
            // The engine names its files with an upper-case .DB.
            t.format = TableFormat::Foreign;
            t.problem = "eine Tabelle dieses Programms, aber mit der Endung ." + ext;
        }
        // Old tables were named without regard to case: they come over in capitals.
        t.name = t.format == TableFormat::Paradox ? AnsiUpper(ansi) : ansi;
        found.push_back(std::move(t));
    }
    // Names equal but for case keep the byte order of ListFiles, because the sort is stable.
    std::stable_sort(found.begin(), found.end(), [](const FoundTable& a, const FoundTable& b) {
        return AnsiUpper(a.name) < AnsiUpper(b.name);
    });
    return found;
}

std::vector<std::string> Companions(const std::string& dir, const std::string& base) {
    std::vector<std::string> files, out;
    std::string error;
    if (!ListFiles(dir, files, error)) return out;
    for (const std::string& file : files) {
        std::string b, ext;
        SplitName(file, b, ext);
        // The table's own .DB passes this test as well.
        if (UpperAscii(b) == UpperAscii(base) && IsCompanionExt(UpperAscii(ext)))
            out.push_back(file);
    }
    return out;
}

std::string FindFile(const std::string& dir, const std::string& base, const std::string& ext) {
    std::vector<std::string> files;
    std::string error;
    if (!ListFiles(dir, files, error)) return {};
    // The whole name is compared; if several files match, the first in byte order wins, capitals
    // before small letters.
    const std::string want = UpperAscii(base + "." + ext);
    for (const std::string& file : files)
        if (UpperAscii(file) == want) return file;
    return {};
}

} // namespace zolcopy
