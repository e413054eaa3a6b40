/*
 * Copies, appends and formats within fixed buffers, and compares text by ASCII case. AppendText
 * finds the end with TextLength and leaves the rest to CopyText, so both cut off alike.
 */
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

bool CopyText(char* dst, std::size_t size, std::string_view src) {
    if (size == 0) return src.empty();
    // One byte stays for the terminator: with size 4, "abcd" becomes "abc" and the result is
    // false.
    std::size_t n = src.size() < size - 1 ? src.size() : size - 1;
    if (n) std::memmove(dst, src.data(), n);
    dst[n] = '\0';
    return n == src.size();
}

bool AppendText(char* dst, std::size_t size, std::string_view src) {
    std::size_t len = TextLength(dst, size);
    // Without a terminator within size, len equals size and nothing is written.
    if (len >= size) return src.empty();
    return CopyText(dst + len, size - len, src);
}

bool FormatText(char* dst, std::size_t size, const char* fmt, ...) {
    if (size == 0) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(dst, size, fmt, ap);
    va_end(ap);
    if (n < 0) {
        dst[0] = '\0';
        return false;
    }
    // n excludes the terminator, so n equal to size already means a cut text.
    return static_cast<std::size_t>(n) < size;
}

std::size_t TextLength(const char* s, std::size_t size) {
    const void* end = std::memchr(s, 0, size);
    return end ? static_cast<const char*>(end) - s : size;
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

} // namespace platform
