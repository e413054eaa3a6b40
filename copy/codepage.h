// Text of the old tables in their code page, brought into the programs'
// Windows-1252. A character Windows-1252 cannot hold is never dropped in
// silence: the caller learns where it was and what it was.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zolcopy {

// The code page old tables are read in when their header names none.
constexpr int kDefaultCodePage = 850;

struct Unmappable {
    std::size_t pos; // byte position in the converted text
    char32_t cp; // Unicode character, or 0xFFFF00 + byte for a byte the code page leaves unassigned
};

class CodePage {
public:
    // Loads the single-byte code page `number` (437, 850, 1252, ...) from the
    // system's converters. False, with the reason, for a code page the system
    // does not know or one that uses more than one byte per character.
    bool Load(int number, std::string& reason);
    int Number() const { return number_; }

    // Converts text of this code page. A character without a place in
    // Windows-1252 becomes `substitute` and is listed in `bad` (when given).
    std::string ToAnsi(std::string_view text, char substitute, std::vector<Unmappable>* bad) const;

private:
    int number_ = 0;
    std::array<short, 256> ansi_{};   // Windows-1252 byte, or -1
    std::array<char32_t, 256> uni_{}; // the character, for reports
};

// "U+0142" for a character, "Byte 0x81 (nicht belegt)" for a byte the code
// page leaves unassigned: the character itself has no place in the
// Windows-1252 texts of the programs.
std::string DescribeUnmappable(const Unmappable& u);

} // namespace zolcopy
