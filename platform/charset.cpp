/*
 * Converts text between Windows-1252, UTF-8 and a fixed list of legacy code pages, with Unicode
 * code points as the common middle step. Incoming bytes become a code point through a cached
 * 256-entry table, iconv or the UTF-8 decoder, and UnicodeToAnsi then turns that into one
 * Windows-1252 byte, or '?' if there is none. Names and numbers of code pages are resolved against
 * one static list, which also decides the decoding route. The single-byte tables are shared by the
 * whole process, built on first use under a mutex and kept from then on.
 */
#include "platform/charset.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <map>
#include <mutex>

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 controls
// of the same value, so that every byte survives a round trip.
constexpr char16_t kAnsiHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Appends one code point as one to three bytes. Three are enough because AnsiToUtf8 passes only
// values from AnsiToUnicode, the largest being 0x2122. Example: 0xE4 gives 0xC0 | 3 and 0x80 |
// 0x24, so C3 A4.
void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// Decodes the character at i and moves i past it. The caller must ensure i < s.size(), since the
// first byte is read unchecked. At least one byte is consumed, so loops over a text always
// advance. Example: E2 82 AC starts with 0x2, becomes 0x82 and then 0x20AC.
char32_t NextUtf8(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int extra;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        // A stray continuation byte or an impossible lead byte is consumed alone and yields the
        // replacement character.
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks the sequence is not consumed, so the next call starts with it. In
        // E2 41 the first call returns 0xFFFD and the 'A' still comes through.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

char32_t AnsiToUnicode(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kAnsiHigh[c - 0x80];
    return c;
}

// Inverse of AnsiToUnicode, with -1 for a character that has no byte. Values 0x80 to 0x9F must go
// through the table: 0x20AC is found at index 0 and gives 0x80, while 0x0081 is found at index 1
// and gives 0x81.
int UnicodeToAnsi(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (kAnsiHigh[k] == cp) return 0x80 + k;
    return -1;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    // The extra quarter is only a guess at the growth; a text with many high bytes makes the
    // string grow again.
    out.reserve(ansi.size() + ansi.size() / 4);
    for (char c : ansi) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80)
            out += c;
        else
            PutUtf8(out, AnsiToUnicode(u));
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A malformed sequence arrives as 0xFFFD, which has no Windows-1252 byte, and so ends up
        // as a single '?'.
        int a = UnicodeToAnsi(NextUtf8(utf8, i));
        out += a < 0 ? '?' : static_cast<char>(a);
    }
    return out;
}

// Steps through the text exactly as Utf8ToAnsi does, so the result equals the length of that
// function's output, malformed sequences included.
std::size_t AnsiLengthOfUtf8(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80)
            ++i;
        else
            NextUtf8(utf8, i);
        ++n;
    }
    return n;
}

// ---- Code pages of dBASE values --------------------------------------------

namespace {

// Selects the decoding route: Dos, Windows and Other use a byte table, DoubleByte uses iconv for
// each text, and Utf8 uses NextUtf8. Dos tables additionally get two control codes replaced.
enum class Kind { Dos, Windows, Other, DoubleByte, Utf8 };

struct CodePageInfo {
    int number;
    const char* iconvName;
    Kind kind;
    const char* description; // Windows-1252
};

// In the order of the choice lists.
constexpr CodePageInfo kCodePages[] = {
    {437, "CP437", Kind::Dos, "DOS USA"},
    {850, "CP850", Kind::Dos, "DOS Westeuropa"},
    {858, "CP858", Kind::Dos, "DOS Westeuropa mit Euro"},
    {852, "CP852", Kind::Dos, "DOS Mitteleuropa"},
    {737, "CP737", Kind::Dos, "DOS Griechisch"},
    {775, "CP775", Kind::Dos, "DOS Baltisch"},
    {855, "CP855", Kind::Dos, "DOS Kyrillisch"},
    {857, "CP857", Kind::Dos, "DOS Türkisch"},
    {860, "CP860", Kind::Dos, "DOS Portugiesisch"},
    {861, "CP861", Kind::Dos, "DOS Isländisch"},
    {862, "CP862", Kind::Dos, "DOS Hebräisch"},
    {863, "CP863", Kind::Dos, "DOS Französisch (Kanada)"},
    {865, "CP865", Kind::Dos, "DOS Nordisch"},
    {866, "CP866", Kind::Dos, "DOS Russisch"},
    {869, "CP869", Kind::Dos, "DOS Griechisch 2"},
    {1250, "CP1250", Kind::Windows, "Windows Mitteleuropa"},
    {1251, "CP1251", Kind::Windows, "Windows Kyrillisch"},
    {1252, "CP1252", Kind::Windows, "Windows Westeuropa"},
    {1253, "CP1253", Kind::Windows, "Windows Griechisch"},
    {1254, "CP1254", Kind::Windows, "Windows Türkisch"},
    {1255, "CP1255", Kind::Windows, "Windows Hebräisch"},
    {1256, "CP1256", Kind::Windows, "Windows Arabisch"},
    {1257, "CP1257", Kind::Windows, "Windows Baltisch"},
    {874, "CP874", Kind::Windows, "Thai"},
    {28591, "ISO-8859-1", Kind::Other, "ISO-8859-1 (Latin-1)"},
    {28592, "ISO-8859-2", Kind::Other, "ISO-8859-2 (Latin-2)"},
    {28595, "ISO-8859-5", Kind::Other, "ISO-8859-5 (Kyrillisch)"},
    {28597, "ISO-8859-7", Kind::Other, "ISO-8859-7 (Griechisch)"},
    {28599, "ISO-8859-9", Kind::Other, "ISO-8859-9 (Türkisch)"},
    {28605, "ISO-8859-15", Kind::Other, "ISO-8859-15 (Latin-9)"},
    {10000, "MACINTOSH", Kind::Other, "Macintosh Westeuropa"},
    {10007, "MAC-CYRILLIC", Kind::Other, "Macintosh Kyrillisch"},
    {932, "CP932", Kind::DoubleByte, "Japanisch (Shift-JIS)"},
    {936, "CP936", Kind::DoubleByte, "Chinesisch vereinfacht (GBK)"},
    {949, "CP949", Kind::DoubleByte, "Koreanisch"},
    {950, "CP950", Kind::DoubleByte, "Chinesisch traditionell (Big5)"},
    {65001, "UTF-8", Kind::Utf8, "Unicode (UTF-8)"},
};

// The result points into the static list and stays valid; it is null for a number not in the list.
const CodePageInfo* FindCodePage(long number) {
    for (const CodePageInfo& c : kCodePages)
        if (c.number == number) return &c;
    return nullptr;
}

// Lies above the Unicode range and above anything NextUtf8 can return, so it cannot be mistaken
// for a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// One byte of a single-byte code page in Unicode, through the C library's
// converter; kInvalid for a byte the code page leaves undefined.
char32_t DecodeByte(iconv_t cd, unsigned char b) {
    char in[1] = {static_cast<char>(b)};
    unsigned char out[8] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1, ol = sizeof out;
    // Puts the converter back into its initial state, so that no byte is affected by the one
    // decoded before it.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly one UTF-32 unit must have been written: of the 8 bytes of room, 4 must remain.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || ol != 4) return kInvalid;
    return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                 (static_cast<std::uint32_t>(out[3]) << 24));
}

using ByteTable = std::array<char32_t, 256>;

// The Unicode value of every byte of a single-byte code page, made once.
const ByteTable* SingleByteTable(const CodePageInfo& info) {
    static std::mutex lock;
    static std::map<int, ByteTable> tables;
    // Held during the build as well, so two threads asking for the same page cannot both create
    // it. Callers read the returned table without the lock, which works because a stored table is
    // not changed again and std::map does not move its elements when others are added.
    std::lock_guard<std::mutex> guard(lock);
    auto it = tables.find(info.number);
    if (it != tables.end()) return &it->second;
    ByteTable t{};
    if (info.number == 1252) {
        // The programs' own character set: every byte stays as it is.
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = AnsiToUnicode(static_cast<unsigned char>(b));
    } else {
        // If iconv does not know the name, ASCII still maps to itself and the upper half is marked
        // invalid. That table is cached like any other.
        iconv_t cd = iconv_open("UTF-32LE", info.iconvName);
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = cd == reinterpret_cast<iconv_t>(-1)
                                                 ? (b < 0x80 ? static_cast<char32_t>(b) : kInvalid)
                                                 : DecodeByte(cd, static_cast<unsigned char>(b));
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    // Must come after the table is filled, because the fill would overwrite both entries.
    if (info.kind == Kind::Dos) {
        // DOS showed these two control codes as ¶ and §, and users typed § as 0x15.
        t[0x14] = 0x00B6;
        t[0x15] = 0x00A7;
    }
    return &tables.emplace(info.number, t).first->second;
}

// Appends the Windows-1252 byte of a character; '?' when there is none.
// Returns 1 for a replaced character.
std::size_t PutAnsi(std::string& out, char32_t cp) {
    const int a = cp == kInvalid ? -1 : UnicodeToAnsi(cp);
    out += a < 0 ? '?' : static_cast<char>(a);
    return a < 0 ? 1 : 0;
}

// The cast to unsigned char is required: std::toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(std::string_view s) {
    std::string u;
    for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The limit of six digits keeps Number far from overflow. An empty text is refused, so a bare
// prefix such as "CP" does not count as a number.
bool AllDigits(std::string_view s) {
    return !s.empty() && s.size() <= 6 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that AllDigits has accepted; it does no checking itself.
long Number(std::string_view s) {
    long n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

} // namespace

// The double-byte code pages go through the C library's converter for each text.
class CodePageConverter::MultiByte {
public:
    // A failed open is kept in cd_ and reported by Ok(). Callers must ask Ok() before they use
    // ToAnsi.
    explicit MultiByte(const char* name) : cd_(iconv_open("UTF-32LE", name)) {}
    ~MultiByte() {
        if (Ok()) iconv_close(cd_);
    }
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Appends one output byte per character, so maxChars limits characters and not input bytes: a
    // two-byte character counts once. Returns how many characters became '?'.
    std::size_t ToAnsi(std::string_view in, std::string& out, std::size_t maxChars) {
        std::size_t replaced = 0, chars = 0;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::size_t i = 0;
        while (i < in.size() && chars < maxChars) {
            char* ip = const_cast<char*>(in.data() + i);
            std::size_t il = in.size() - i;
            unsigned char buf[4];
            char* op = reinterpret_cast<char*>(buf);
            std::size_t ol = sizeof buf;
            // One character at a time: the output has room for exactly one.
            const std::size_t rc = iconv(cd_, &ip, &il, &op, &ol);
            const std::size_t used = static_cast<std::size_t>(ip - (in.data() + i));
            // A full buffer is tested before rc, because iconv also returns -1 when a further
            // character no longer fits. The first one has then been converted, and used holds its
            // length in bytes.
            if (ol == 0) {
                replaced +=
                    PutAnsi(out, static_cast<char32_t>(buf[0] | (buf[1] << 8) | (buf[2] << 16) |
                                                       (static_cast<std::uint32_t>(buf[3]) << 24)));
                ++chars;
                i += used;
                continue;
            }
            // Nothing read and no error means no progress is possible; without this exit the loop
            // would not end.
            if (rc != static_cast<std::size_t>(-1) && used == 0) break;
            // An invalid or incomplete sequence: one byte stands for one
            // replaced character.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            replaced += PutAnsi(out, kInvalid);
            ++chars;
            // Skips at least one byte, so that a bad sequence cannot hold the loop in place.
            i += used > 0 ? used : 1;
        }
        return replaced;
    }

private:
    iconv_t cd_;
};

bool CodePageKnown(long number) {
    return FindCodePage(number) != nullptr;
}

// Writes out only on success; for an unknown number the caller's value stays as it was.
bool OemCodePageFromNumber(long number, OemCodePage& out) {
    if (!CodePageKnown(number)) return false;
    out = static_cast<OemCodePage>(number);
    return true;
}

// Accepts names in any letter case with surrounding blanks, for example " cp850 ", "Windows-1252"
// or "latin1". A name that is well formed but leads to a number outside the list still returns
// false.
bool OemCodePageFromName(std::string_view name, OemCodePage& out) {
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    const std::string u = Upper(name);
    std::string_view v = u;
    if (v == "UTF-8" || v == "UTF8") return OemCodePageFromNumber(65001, out);
    if (v == "LATIN1" || v == "LATIN-1") return OemCodePageFromNumber(28591, out);
    // The part number is added to 28590: "ISO-8859-15" gives 28605, which is in the list.
    // "ISO-8859-3" gives 28593, which is not, and is refused.
    for (std::string_view iso : {"ISO-8859-", "ISO8859-", "ISO_8859-", "ISO8859_", "8859-", "8859"})
        if (v.substr(0, iso.size()) == iso && AllDigits(v.substr(iso.size())) &&
            v.size() - iso.size() <= 2)
            return OemCodePageFromNumber(28590 + Number(v.substr(iso.size())), out);
    // A prefix is removed only if nothing but digits follows, so the order of the prefixes does
    // not affect the result.
    for (std::string_view prefix :
         {"WINDOWS-", "WINDOWS", "ANSI ", "ANSI", "OEM ", "OEM", "CP", "IBM", "DOS-", "DOS"})
        if (v.substr(0, prefix.size()) == prefix && AllDigits(v.substr(prefix.size()))) {
            v.remove_prefix(prefix.size());
            break;
        }
    if (!AllDigits(v)) return false;
    // "88591" is what some writers put for ISO-8859-1.
    const long n = Number(v);
    // Reached when a prefix came first: "CP88591" is cut to 88591 and becomes 28591. Without a
    // prefix, the "8859" entry of the loop above has already handled it.
    if (n >= 88591 && n <= 88599) return OemCodePageFromNumber(28590 + n - 88590, out);
    return OemCodePageFromNumber(n, out);
}

// Built once on the first call, in the order of the table; later calls return the same vector.
const std::vector<OemCodePage>& KnownCodePages() {
    static const std::vector<OemCodePage> all = [] {
        std::vector<OemCodePage> v;
        for (const CodePageInfo& c : kCodePages) v.push_back(static_cast<OemCodePage>(c.number));
        return v;
    }();
    return all;
}

std::string CodePageDescription(OemCodePage cp) {
    const CodePageInfo* c = FindCodePage(static_cast<long>(cp));
    return c ? c->description : "";
}

bool IsDosCodePage(OemCodePage cp) {
    const CodePageInfo* c = FindCodePage(static_cast<long>(cp));
    return c && c->kind == Kind::Dos;
}

// An unlisted value is decoded as code page 850, although cp_ keeps the value passed in. For UTF-8
// neither a table nor a MultiByte is set up, and ToAnsi relies on that to reach its last branch.
CodePageConverter::CodePageConverter(OemCodePage cp) : cp_(cp) {
    const CodePageInfo* info = FindCodePage(static_cast<long>(cp));
    if (!info) info = FindCodePage(850);
    if (info->kind == Kind::DoubleByte)
        multi_ = new MultiByte(info->iconvName);
    else if (info->kind != Kind::Utf8)
        table_ = SingleByteTable(*info);
}

CodePageConverter::~CodePageConverter() {
    delete multi_;
}

// Appends to out without clearing it, takes at most maxChars characters and returns the number
// replaced by '?'. A question mark already present in the input is not counted.
std::size_t CodePageConverter::ToAnsi(std::string_view in, std::string& out,
                                      std::size_t maxChars) const {
    std::size_t replaced = 0;
    if (table_) {
        // One byte is one character here, so the character limit can be applied directly to the
        // bytes.
        const std::size_t n = std::min(in.size(), maxChars);
        for (std::size_t i = 0; i < n; ++i)
            replaced += PutAnsi(out, (*table_)[static_cast<unsigned char>(in[i])]);
        return replaced;
    }
    if (multi_) {
        if (multi_->Ok()) return multi_->ToAnsi(in, out, maxChars);
        // Without the C library's converter only ASCII can be read.
        std::size_t n = std::min(in.size(), maxChars);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(in[i]);
            replaced += PutAnsi(out, c < 0x80 ? c : kInvalid);
        }
        return replaced;
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < in.size() && chars < maxChars; ++chars) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const char32_t cp = NextUtf8(in, i);
        // Malformed input is passed on as kInvalid and counted as one replaced character.
        replaced += PutAnsi(out, cp == 0xFFFD ? kInvalid : cp);
    }
    return replaced;
}

// Handles one byte without context, so for double-byte pages and UTF-8 only ASCII can be
// converted. An unknown page is treated the same way, without the constructor's fallback to 850.
char OemCharToAnsi(unsigned char c, OemCodePage cp) {
    const CodePageInfo* info = FindCodePage(static_cast<long>(cp));
    if (!info || info->kind == Kind::DoubleByte || info->kind == Kind::Utf8) {
        if (c < 0x80) return static_cast<char>(c);
        return '?';
    }
    const char32_t u = (*SingleByteTable(*info))[c];
    const int a = u == kInvalid ? -1 : UnicodeToAnsi(u);
    return a < 0 ? '?' : static_cast<char>(a);
}

// Can work in place because each byte yields exactly one byte; the length never changes.
void OemToAnsiBuff(char* text, std::size_t len, OemCodePage cp) {
    for (std::size_t i = 0; i < len; ++i)
        text[i] = OemCharToAnsi(static_cast<unsigned char>(text[i]), cp);
}

std::string OemToAnsi(std::string_view oem, OemCodePage cp) {
    std::string out(oem);
    OemToAnsiBuff(out.data(), out.size(), cp);
    return out;
}

std::string AnsiToConsole(std::string_view ansi) {
    // The answer depends on the process's current LC_CTYPE locale, so setlocale has to run before
    // this for the user's setting to count. For a codeset other than the two named below, the text
    // goes out as UTF-8.
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "ISO-8859-1") == 0 || std::strcmp(codeset, "CP1252") == 0))
        return std::string(ansi);
    return AnsiToUtf8(ansi);
}

} // namespace platform
