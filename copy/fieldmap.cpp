#include "copy/fieldmap.h"

#include <cstdlib>

namespace zolcopy {
namespace {

enum Sizing : std::uint8_t {
    Fixed, // one size only (minSize)
    Width, // the size is the field's width, shown in the type text
    Leader // blob: the size is the leader in the record plus 10 bytes of pointer
};

struct KindInfo {
    FieldKind kind;
    std::uint8_t paradoxCode;
    const char* letter; // as the old programs wrote the type
    const char* name;
    Sizing sizing;
    int minSize, maxSize;
    // The engine's type for the kind, nullptr while it has none. This column is
    // what changes when the engine learns a new kind.
    const char* engine;
};

// clang-format off
constexpr KindInfo kKinds[] = {
    {FieldKind::Alpha,     0x01, "A", "Alpha",             Width,  1, 255, "A"},
    {FieldKind::Date,      0x02, "D", "Datum",             Fixed,  4, 4,   "D"},
    {FieldKind::Short,     0x03, "S", "Kurzzahl",          Fixed,  2, 2,   "S"},
    {FieldKind::Long,      0x04, "I", "Langzahl",          Fixed,  4, 4,   "I"},
    {FieldKind::Currency,  0x05, "$", "Währung",           Fixed,  8, 8,   "$"},
    {FieldKind::Number,    0x06, "N", "Zahl",              Fixed,  8, 8,   "N"},
    {FieldKind::Logical,   0x09, "L", "Logisch",           Fixed,  1, 1,   "L"},
    {FieldKind::Memo,      0x0C, "M", "Memo",              Leader, 10, 250, "M"},
    {FieldKind::Blob,      0x0D, "B", "Binär",             Leader, 10, 250, "B"},
    {FieldKind::FmtMemo,   0x0E, "F", "Formatiertes Memo", Leader, 10, 250, "F"},
    {FieldKind::Ole,       0x0F, "O", "OLE",               Leader, 10, 250, "O"},
    {FieldKind::Graphic,   0x10, "G", "Grafik",            Leader, 10, 250, "G"},
    {FieldKind::Time,      0x14, "T", "Zeit",              Fixed,  4, 4,   "T"},
    {FieldKind::Timestamp, 0x15, "@", "Zeitstempel",       Fixed,  8, 8,   "@"},
    {FieldKind::AutoInc,   0x16, "+", "Zähler",            Fixed,  4, 4,   "+"},
    {FieldKind::Bcd,       0x17, "#", "BCD",               Fixed,  17, 17, "#"},
    {FieldKind::Bytes,     0x18, "Y", "Bytes",             Width,  1, 255, "Y"},
};
// clang-format on

const KindInfo& Info(FieldKind k) {
    for (const KindInfo& i : kKinds)
        if (i.kind == k) return i;
    return kKinds[0];
}

} // namespace

bool IsBlobKind(FieldKind k) {
    return Info(k).sizing == Leader;
}

namespace {
// The type letter followed by what the old format shows of its size.
std::string TypeText(const KindInfo& i, const FieldSpec& f, const char* letter) {
    std::string t = letter;
    if (i.sizing == Width) t += std::to_string(f.size);
    if (i.sizing == Leader) t += std::to_string(f.size - 10);
    if (f.kind == FieldKind::Bcd) t += std::to_string(f.decimals);
    return t;
}
} // namespace

std::string SourceTypeText(const FieldSpec& f) {
    const KindInfo& i = Info(f.kind);
    return TypeText(i, f, i.letter);
}

const char* KindName(FieldKind k) {
    return Info(k).name;
}

std::optional<std::string> EngineType(const FieldSpec& f) {
    const KindInfo& i = Info(f.kind);
    if (!i.engine) return std::nullopt;
    return TypeText(i, f, i.engine);
}

bool SpecFromParadox(std::uint8_t code, int size, FieldSpec& out) {
    for (const KindInfo& i : kKinds) {
        if (i.paradoxCode != code) continue;
        out.kind = i.kind;
        if (i.kind == FieldKind::Bcd) {
            // The header holds the number of decimals; the value takes 17 bytes.
            if (size < 0 || size > 32) return false;
            out.decimals = size;
            out.size = 17;
            return true;
        }
        if (size < i.minSize || size > i.maxSize) return false;
        out.size = size;
        out.decimals = 0;
        return true;
    }
    return false;
}

bool SpecFromEngineType(const std::string& type, FieldSpec& out) {
    if (type.empty()) return false;
    for (const KindInfo& i : kKinds) {
        if (!i.engine || type[0] != i.engine[0]) continue;
        out.kind = i.kind;
        out.decimals = 0;
        const bool sized = i.sizing != Fixed || i.kind == FieldKind::Bcd;
        if (!sized) {
            if (type.size() != 1) return false;
            out.size = i.minSize;
            return true;
        }
        char* end = nullptr;
        long w = std::strtol(type.c_str() + 1, &end, 10);
        if (type.size() < 2 || *end || w < 0) return false;
        if (i.kind == FieldKind::Bcd) {
            if (w > 32) return false;
            out.decimals = static_cast<int>(w);
            out.size = i.minSize;
            return true;
        }
        if (i.sizing == Leader) w += 10;
        if (w < i.minSize || w > i.maxSize) return false;
        out.size = static_cast<int>(w);
        return true;
    }
    return false;
}

} // namespace zolcopy
