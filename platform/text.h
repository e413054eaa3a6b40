// Bounded text helpers: every copy into a fixed buffer goes through these,
// so a buffer is always terminated and never overrun.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Copies src into dst (size bytes with the terminator). Returns true when all of
// src fit; otherwise dst holds the part that fit.
bool CopyText(char* dst, std::size_t size, std::string_view src);

// Appends src to the terminated text in dst. Returns true when all of src fit.
bool AppendText(char* dst, std::size_t size, std::string_view src);

// snprintf into dst; returns true when the whole result fit.
bool FormatText(char* dst, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

template <std::size_t N> bool CopyText(char (&dst)[N], std::string_view src) {
    return CopyText(dst, N, src);
}
template <std::size_t N> bool AppendText(char (&dst)[N], std::string_view src) {
    return AppendText(dst, N, src);
}

// Length of a terminated text inside a buffer of size bytes (never reads past it).
std::size_t TextLength(const char* s, std::size_t size);

// ASCII-only case folding, as the old platform compared names.
char AsciiUpper(char c);
bool EqualNoCase(std::string_view a, std::string_view b);

} // namespace platform
