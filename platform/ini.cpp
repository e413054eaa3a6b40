/*
 * Reads and changes INI files as a list of raw lines, so that comments, blank lines and odd
 * entries survive a change. Parse splits the bytes into lines_, FindSection and FindKey locate
 * lines by index, Get and Set work on the line found, and Serialize joins everything again.
 * Callers pass and receive Windows-1252; when utf8_ is set, names and values are converted at the
 * moment they are compared, returned or stored. The profile functions keep no cache: each call
 * parses the file anew, and writes do so inside UpdateSharedFile.
 */
#include "platform/ini.h"

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/text.h"

#include <cstdlib>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Windows-1252 letters folded to upper case, as names are compared.
unsigned char FoldAnsi(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // The accented capitals lie 32 below their small letters, as in ASCII. 0xF7 is the division
    // sign, which has no capital; the letters in the switch lie outside this regular block.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
    case 0x9A:
        return 0x8A; // š
    case 0x9C:
        return 0x8C; // œ
    case 0x9E:
        return 0x8E; // ž
    case 0xFF:
        return 0x9F; // ÿ
    default:
        return c;
    }
}

bool SameName(std::string_view a, std::string_view b) {
    // Windows-1252 has one byte per character, so names of different length cannot match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAnsi(static_cast<unsigned char>(a[i])) !=
            FoldAnsi(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The section name of a "[name]" line, or nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Text after the bracket is ignored: "[ Main ] x" gives "Main". For "[]" the length is 0 and
    // the name is empty.
    return Trim(t.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    std::string_view t = Trim(line);
    return !t.empty() && t.front() == ';';
}

} // namespace

bool IniDocument::Load(std::string_view ansiPath) {
    std::string bytes;
    const ReadState state = ReadSharedFile(ansiPath, bytes);
    // Parsed whatever the state, so that lines from an earlier Load do not remain.
    Parse(bytes);
    return state != ReadState::Unreadable;
}

void IniDocument::Parse(std::string_view bytes) {
    lines_.clear();
    utf8_ = bytes.substr(0, kBom.size()) == kBom;
    // Left in place, the mark would hide a section header on the first line. Serialize writes it
    // back.
    if (utf8_) bytes.remove_prefix(kBom.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        std::string_view line =
            bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        // A final line end starts no further line: "a=1\r\nb=2\r\n" gives two lines, and so does
        // the same text without its last line end.
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto name = SectionName(lines_[i]);
        // The first section of that name wins; a later one with the same name is not reached. The
        // section argument is Windows-1252 already, so only the file's side is converted.
        if (!name || !SameName(utf8_ ? Utf8ToAnsi(*name) : std::string(*name), section)) continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && !SectionName(lines_[end])) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::FindKey(const Range& r, std::string_view key) const {
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        const std::string& line = lines_[i];
        if (IsComment(line)) continue;
        std::size_t eq = line.find('=');
        // A line without '=' is no entry and is passed over, but it stays in lines_.
        if (eq == std::string::npos) continue;
        std::string_view k = Trim(std::string_view(line).substr(0, eq));
        if (SameName(utf8_ ? Utf8ToAnsi(k) : std::string(k), key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    auto r = FindSection(section);
    if (!r) return std::nullopt;
    auto i = FindKey(*r, key);
    if (!i) return std::nullopt;
    std::string_view line = lines_[*i];
    // Split at the first '=', as in FindKey: "a=b=c" has the key "a" and the value "b=c".
    std::string_view v = Trim(line.substr(line.find('=') + 1));
    // One pair of equal quotes is taken off after trimming, so blanks inside the quotes are kept.
    // The size check leaves a single quote character alone.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return utf8_ ? Utf8ToAnsi(v) : std::string(v);
}

// Changes the document in memory only. A null value removes the key, and removing what is not
// there counts as success; false means the arguments were refused and nothing was changed.
bool IniDocument::Set(std::string_view section, std::string_view key, const char* value) {
    auto bad = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    // Such names and values would not read back as written: a line break would start a new line,
    // '=' would move the split between key and value, and ']' would end the section name early.
    if (bad(section) || bad(key) || (value && bad(value)) ||
        key.find('=') != std::string_view::npos || Trim(key).empty() ||
        section.find(']') != std::string_view::npos)
        return false;
    auto enc = [this](std::string_view s) { return utf8_ ? AnsiToUtf8(s) : std::string(s); };

    auto r = FindSection(section);
    if (!r) {
        if (!value) return true;
        // A new section goes to the end of the file.
        while (!lines_.empty() && lines_.back().empty()) lines_.pop_back();
        lines_.push_back(std::string(1, '[').append(enc(section)).append(1, ']'));
        lines_.push_back(enc(key) + "=" + enc(value));
        return true;
    }
    if (auto i = FindKey(*r, key)) {
        if (!value) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
        } else {
            std::string& line = lines_[*i];
            // The part up to the first '=' keeps its spelling and blanks: " Width = 5" set to 7
            // becomes " Width =7".
            line = line.substr(0, line.find('=') + 1) + enc(value);
        }
        return true;
    }
    if (!value) return true;
    // A new key goes after the section's last non-blank line.
    std::size_t at = r->end;
    while (at > r->header + 1 && Trim(lines_[at - 1]).empty()) --at;
    // With the lines "[A]", "x=1", "" and "[B]" the section ends at 3, the blank line moves the
    // place to 2, and the gap before "[B]" stays below the new key.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), enc(key) + "=" + enc(value));
    return true;
}

bool IniDocument::RemoveSection(std::string_view section) {
    auto r = FindSection(section);
    if (!r) return false;
    // Comments and blank lines up to the next header go with the section.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(r->end));
    return true;
}

std::string IniDocument::Serialize() const {
    std::string out;
    if (utf8_) out += kBom;
    for (const std::string& l : lines_) {
        // Each line gets CR LF, even where the file had a bare LF or no line end at its end.
        out += l;
        out += "\r\n";
    }
    return out;
}

bool IniDocument::Save(std::string_view ansiPath) const {
    return ReplaceSharedFile(ansiPath, Serialize());
}

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* file) {
    if (!buf || size <= 0) return 0;
    std::optional<std::string> v;
    if (section && key && file) {
        IniDocument doc;
        doc.Load(file);
        v = doc.Get(section, key);
    }
    // The default serves only when nothing was found; a key with an empty value gives an empty
    // text.
    std::string_view text = v ? std::string_view(*v) : Trim(def ? def : "");
    CopyText(buf, static_cast<std::size_t>(size), text);
    // Measured in buf after copying, so a value that was cut reports its cut length.
    return static_cast<int>(TextLength(buf, static_cast<std::size_t>(size)));
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
    if (!section || !key || !file) return def;
    IniDocument doc;
    doc.Load(file);
    std::optional<std::string> v = doc.Get(section, key);
    if (!v) return def;
    // A value that does not begin with a number counts as 0, as on the old platform.
    return static_cast<int>(std::strtol(v->c_str(), nullptr, 10));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (!section || !file) return false;
    // Read, changed and written under one lock, so that two programs writing
    // at once lose neither change; a file that cannot be read is left alone.
    return UpdateSharedFile(file, [&](std::string& bytes) {
        IniDocument doc;
        doc.Parse(bytes);
        // A null key is tested first, and value is then ignored. Set treats a null value as
        // removal of the key.
        if (!key)
            doc.RemoveSection(section);
        else if (!doc.Set(section, key, value))
            return false;
        bytes = doc.Serialize();
        return true;
    });
}

std::string MainSettingsFile() {
    if (const char* p = std::getenv("ZOLAN_WININI"); p && *p) return AnsiPath(p);
    const char* x = std::getenv("XDG_CONFIG_HOME");
    const char* h = std::getenv("HOME");
    // A variable that is set but empty counts as missing; without either one the path starts at
    // the current directory.
    std::string dir = x && *x ? std::string(x) : h && *h ? std::string(h).append("/.config") : ".";
    return AnsiPath(dir.append("/zolan/win.ini"));
}

int GetProfileString(const char* section, const char* key, const char* def, char* buf, int size) {
    return GetPrivateProfileString(section, key, def, buf, size, MainSettingsFile().c_str());
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
    std::string file = MainSettingsFile();
    std::string dir = NativePath(file.substr(0, FileNamePos(file)));
    // Creates the directories from the top down: "a/b/" makes "a", then "a/b". Starting at 1 skips
    // the slash of an absolute path. mkdir simply fails for those that exist, so its result is not
    // looked at.
    for (std::size_t p = 1; p < dir.size(); ++p)
        if (dir[p] == '/') ::mkdir(dir.substr(0, p).c_str(), 0755);
    return WritePrivateProfileString(section, key, value, file.c_str());
}

} // namespace platform
