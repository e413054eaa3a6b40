/*
 * Converts a label form to and from one line of text, and keeps such lines in the forms file and
 * in the settings file. StringToForm and FormToString are the two directions; the list functions
 * move whole lines between file and list box without parsing them. The standard form takes the
 * same line with '*' for its separators, turned back before parsing. Numbers are read and written
 * without regard to the locale, so the decimal sign is always a point.
 */
#include "labels/etiform.h"

#include "platform/gui/listbox.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>

// Shared by the program; TEtiDialog works on a copy and assigns it back on OK.
TEtiForm CurrentForm;

namespace {

constexpr const char* kSection = "Zoleti";
constexpr const char* kStandardKey = "Standard";

// A fixed set instead of isspace, which depends on the locale and must not be given negative char
// values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A reader over one line that takes numbers the way the C library's scanner
// does (leading blanks skipped), but always with a decimal point.
class LineReader {
public:
    explicit LineReader(std::string_view s) : s_(s) {}

    bool Char(char c) {
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }

    // from_chars takes no leading plus, so it is skipped here, and "+-5" is refused because it
    // would otherwise pass as -5. It does accept "inf" and "nan", which isfinite turns away. On
    // failure neither out nor the position changes.
    bool Double(double& out) {
        std::size_t p = SkipBlanks();
        bool plus = p < s_.size() && s_[p] == '+';
        if (plus) ++p;
        if (p < s_.size() && plus && s_[p] == '-') return false;
        double v = 0;
        auto [end, ec] = std::from_chars(s_.data() + p, s_.data() + s_.size(), v);
        if (ec != std::errc() || !std::isfinite(v)) return false;
        out = v;
        p_ = static_cast<std::size_t>(end - s_.data());
        return true;
    }

    bool Short(int16_t& out) {
        std::size_t p = SkipBlanks();
        bool minus = false;
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) minus = s_[p++] == '-';
        long v = 0;
        std::size_t digits = 0;
        for (; p < s_.size() && s_[p] >= '0' && s_[p] <= '9'; ++p, ++digits) {
            v = v * 10 + (s_[p] - '0');
            // Tested after each digit, so v cannot overflow however long the number is. 32768
            // itself passes here because -32768 is valid; without the minus it is refused below.
            if (v > 32768) return false; // beyond the field
        }
        if (digits == 0) return false;
        if (minus) v = -v;
        if (v > INT16_MAX) return false;
        out = static_cast<int16_t>(v);
        p_ = p;
        return true;
    }

private:
    // Only returns the new place and leaves p_ alone, so a read that fails has consumed nothing.
    std::size_t SkipBlanks() const {
        std::size_t p = p_;
        while (p < s_.size() && IsBlank(s_[p])) ++p;
        return p;
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

// 3 becomes " 3"; Short skips the blank when the line is read again.
std::string PaddedCount(int16_t n) {
    std::string s = std::to_string(n);
    if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
    return s;
}

} // namespace

// Overwrites only what it can read, so the caller's form supplies the rest. An empty name changes
// nothing, and a line without a separator changes only the name.
void StringToForm(TEtiForm& form, std::string_view line) {
    std::size_t nameEnd = line.find_first_of(";\t");
    if (nameEnd == std::string_view::npos) nameEnd = line.size();
    if (nameEnd == 0) return;
    platform::CopyText(form.name, line.substr(0, std::min<std::size_t>(nameEnd, kFormNameMax)));

    // Takes any run of separators, so that "A4\t;70.00" from the list and "A4;;70.00" from the
    // settings file read alike.
    std::size_t p = nameEnd;
    while (p < line.size() && (line[p] == ';' || line[p] == '\t')) ++p;
    if (p == nameEnd) return;

    LineReader r(line.substr(p));
    // The order of the line; the record declares the gaps before the counts.
    if (!r.Double(form.width)) return;
    if (!r.Char(';') || !r.Double(form.height)) return;
    if (!r.Char(';') || !r.Short(form.countAcross)) return;
    if (!r.Char(';') || !r.Short(form.countDown)) return;
    if (!r.Char(';') || !r.Double(form.gapAcross)) return;
    if (!r.Char(';') || !r.Double(form.gapDown)) return;
    if (!r.Char(';') || !r.Double(form.marginLeft)) return;
    if (!r.Char(';') || !r.Double(form.marginTop)) return;
}

std::string FormatDecimal(double value, int decimals) {
    // The largest double has 309 digits before the point, so the buffer holds every finite value
    // with the few decimals used here.
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

std::string FormToString(const TEtiForm& form) {
    std::string s(form.name, platform::TextLength(form.name, sizeof form.name));
    s += "\t;";
    s += FormatDecimal(form.width, 2) + ';';
    s += FormatDecimal(form.height, 2) + ';';
    s += PaddedCount(form.countAcross) + ';';
    s += PaddedCount(form.countDown) + ';';
    s += FormatDecimal(form.gapAcross, 1) + ';';
    s += FormatDecimal(form.gapDown, 1) + ';';
    s += FormatDecimal(form.marginLeft, 1) + ';';
    s += FormatDecimal(form.marginTop, 1);
    return s;
}

bool LoadFormList(const std::string& path, platform::gui::ListBox& list) {
    std::string data;
    const platform::ReadState state = platform::ReadSharedFile(path, data);
    // A missing file counts as success with an empty list; any other failed read returns false.
    if (state != platform::ReadState::Read) return state == platform::ReadState::Missing;
    // Ctrl+Z ends a text file of the old platform.
    if (std::size_t eof = data.find('\x1A'); eof != std::string::npos) data.resize(eof);
    std::size_t from = 0;
    while (from < data.size()) {
        std::size_t nl = data.find('\n', from);
        std::size_t end = nl == std::string::npos ? data.size() : nl;
        std::string_view line(data.data() + from, end - from);
        // The carriage return goes only where a line feed followed it. Lines of fewer than two
        // characters are then left out.
        if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > 1) list.AddString(line);
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    return true;
}

bool SaveFormList(const std::string& path, const platform::gui::ListBox& list) {
    std::string data;
    const std::vector<std::string> lines = list.Strings();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line end stands between lines, not after the last; LoadFormList accepts a last line
        // without one. An empty list gives an empty file.
        if (i > 0) data += "\r\n";
        data += lines[i];
    }
    return platform::ReplaceSharedFile(path, data);
}

void ReadStandardForm(const char* iniFile, TEtiForm& form) {
    std::string line(platform::kMaxPath, '\0');
    // Without the key the line is DefaultFormLine. The returned length cuts the buffer to the
    // text.
    int n = platform::GetPrivateProfileString(kSection, kStandardKey, DefaultFormLine, line.data(),
                                              static_cast<int>(line.size()), iniFile);
    line.resize(static_cast<std::size_t>(n));
    for (char& c : line)
        if (c == '*') c = ';';
    StringToForm(form, line);
}

bool WriteStandardForm(const char* iniFile, const TEtiForm& form) {
    std::string line = FormToString(form);
    for (char& c : line)
        if (c == ';') c = '*';
    // FormToString puts "\t;" after the name, so the stored line has "**" there, as in
    // "A4**70.00"; ReadStandardForm makes ";;" of it, which StringToForm skips as one gap.
    if (std::size_t tab = line.find('\t'); tab != std::string::npos) line[tab] = '*';
    return platform::WritePrivateProfileString(kSection, kStandardKey, line.c_str(), iniFile);
}
