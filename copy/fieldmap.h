// Field types of a table being copied, and the one place where a type of the
// old Paradox tables meets a type of the table engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zolcopy {

enum class FieldKind : std::uint8_t {
    Alpha,
    Number,
    Currency,
    Short,
    Date,
    Long,
    Logical,
    Memo,
    FmtMemo,
    Blob,
    Ole,
    Graphic,
    Time,
    Timestamp,
    AutoInc,
    Bcd,
    Bytes,
};

struct FieldSpec {
    std::string name; // Windows-1252
    FieldKind kind = FieldKind::Alpha;
    int size = 0;     // bytes in the old record (alpha width, blob leader + 10, ...)
    int decimals = 0; // BCD only
};

// True for the kinds whose values live in the .MB file beside the table.
bool IsBlobKind(FieldKind k);

// The type as the old tables name it: "A40", "N", "$", "S", "D", "I", "M20", "#2", ...
std::string SourceTypeText(const FieldSpec& f);
// The German name of a kind for messages ("Memo", "Langzahl", ...), Windows-1252.
const char* KindName(FieldKind k);

// The engine type text a field becomes, or nothing while the engine cannot
// store its kind.
std::optional<std::string> EngineType(const FieldSpec& f);

// A field as the old tables describe it (type byte and size from the header);
// false for a type byte no Paradox version has, or a size that type cannot have.
bool SpecFromParadox(std::uint8_t code, int size, FieldSpec& out);
// A field from an engine type text ("A30", "N", ...); false when unknown.
bool SpecFromEngineType(const std::string& type, FieldSpec& out);

} // namespace zolcopy
