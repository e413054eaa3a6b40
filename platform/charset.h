// Character sets. Inside the programs text is Windows-1252 ("ANSI"); these
// functions convert at the edges: UTF-8 for files, the store and the console,
// QString for the screen, the DOS code pages for dBASE values.
#pragma once

#include <QString>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string AnsiToUtf8(std::string_view ansi);
// Characters that Windows-1252 cannot hold become '?'. Invalid UTF-8 bytes too.
std::string Utf8ToAnsi(std::string_view utf8);
// Number of Windows-1252 characters the UTF-8 text takes.
std::size_t AnsiLengthOfUtf8(std::string_view utf8);

QString AnsiToQString(std::string_view ansi);
std::string QStringToAnsi(const QString& s);

// Decodes the UTF-8 sequence at s[i] and advances i past it; invalid input
// gives U+FFFD.
char32_t NextUtf8(std::string_view s, std::size_t& i);

// Unicode code point of one Windows-1252 byte, and back (-1 when not representable).
char32_t AnsiToUnicode(unsigned char c);
int UnicodeToAnsi(char32_t cp);

// The code pages that dBASE values can come in, by their Windows numbers:
// the DOS code pages (437, 850, 852, 866 and others), the Windows ones (1250
// to 1257), ISO-8859 (28591 and on), Macintosh (10000, 10007), the East Asian
// double-byte ones (932, 936, 949, 950) and UTF-8 (65001). Any number that
// CodePageKnown accepts may be cast to this type.
enum class OemCodePage : int {
    Cp437 = 437,
    Cp850 = 850,
    Cp852 = 852,
    Cp866 = 866,
    Cp1250 = 1250,
    Cp1251 = 1251,
    Cp1252 = 1252,
    Latin1 = 28591,
    Utf8 = 65001,
};
bool CodePageKnown(long number);
// Returns false for a code page number that is not supported.
bool OemCodePageFromNumber(long number, OemCodePage& out);
// A code page as the name files and settings give it, case ignored: its
// number ("850", "1252", "65001"), or "CP850", "IBM850", "OEM 850",
// "ANSI 1252", "WINDOWS-1252", "UTF-8", "UTF8", "ISO-8859-1", "ISO8859-15",
// "88591", "LATIN1". False when it names none that is supported.
bool OemCodePageFromName(std::string_view name, OemCodePage& out);
// Every supported code page, DOS ones first, for lists to choose from.
const std::vector<OemCodePage>& KnownCodePages();
// What the code page is for, in German (Windows-1252): "DOS Westeuropa".
std::string CodePageDescription(OemCodePage cp);
// The DOS code pages, which showed the control codes 0x14 and 0x15 as ¶ and §.
bool IsDosCodePage(OemCodePage cp);

// Converts text of one code page into Windows-1252. A character that
// Windows-1252 cannot hold, or a byte sequence that is not valid in the code
// page, becomes '?' and is counted. Not for use by two threads at once.
class CodePageConverter {
public:
    explicit CodePageConverter(OemCodePage cp);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    OemCodePage CodePage() const { return cp_; }
    // Appends the converted text to out, at most maxChars characters (the
    // rest of the input is not converted). Returns the number of characters
    // replaced by '?' among those appended.
    std::size_t ToAnsi(std::string_view in, std::string& out,
                       std::size_t maxChars = std::string::npos) const;

private:
    class MultiByte;
    OemCodePage cp_;
    const std::array<char32_t, 256>* table_ = nullptr; // single-byte code pages
    MultiByte* multi_ = nullptr;                       // double-byte code pages
};

// One byte of a single-byte code page as Windows-1252 ('?' where none fits).
char OemCharToAnsi(unsigned char c, OemCodePage cp);
// Converts len bytes of a single-byte code page in place (a zero byte is
// kept as it is).
void OemToAnsiBuff(char* text, std::size_t len, OemCodePage cp);
std::string OemToAnsi(std::string_view oem, OemCodePage cp = OemCodePage::Cp850);

// Text for the terminal: the encoding of the current locale (UTF-8 on any
// modern system); falls back to UTF-8.
std::string AnsiToConsole(std::string_view ansi);

} // namespace platform
