// The conversions between Windows-1252 and the toolkit's strings, apart from
// the rest of the character sets so that code without the toolkit (the
// collation extension for SQLite) can use those.
#include "platform/charset.h"

namespace platform {

QString AnsiToQString(std::string_view ansi) {
    QString out;
    out.reserve(static_cast<qsizetype>(ansi.size()));
    for (char c : ansi)
        out += QChar(static_cast<char16_t>(AnsiToUnicode(static_cast<unsigned char>(c))));
    return out;
}

std::string QStringToAnsi(const QString& s) {
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (auto it = s.cbegin(); it != s.cend(); ++it) {
        char32_t cp = it->unicode();
        if (it->isHighSurrogate() && it + 1 != s.cend() && (it + 1)->isLowSurrogate()) {
            ++it;
            cp = 0x10000; // outside Windows-1252 in any case
        }
        int a = UnicodeToAnsi(cp);
        out += a < 0 ? '?' : static_cast<char>(a);
    }
    return out;
}

} // namespace platform
