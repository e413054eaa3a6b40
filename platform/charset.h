// Character sets. Inside the programs text is Windows-1252 ("ANSI"); these
// functions convert at the edges: UTF-8 for files, the store and the console,
// QString for the screen, the DOS code pages for dBASE values.
#pragma once

#include <QString>
#include <string>
#include <string_view>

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

// DOS code pages supported for dBASE values.
enum class OemCodePage { Cp850 = 850, Cp437 = 437 };
// Returns false for a code page number that is not supported.
bool OemCodePageFromNumber(long number, OemCodePage& out);

char OemCharToAnsi(unsigned char c, OemCodePage cp);
// Converts len bytes in place (a zero byte is kept as it is).
void OemToAnsiBuff(char* text, std::size_t len, OemCodePage cp);
std::string OemToAnsi(std::string_view oem, OemCodePage cp = OemCodePage::Cp850);

// Text for the terminal: the encoding of the current locale (UTF-8 on any
// modern system); falls back to UTF-8.
std::string AnsiToConsole(std::string_view ansi);

} // namespace platform
