// Text at the engine's edge: Windows-1252 <-> UTF-8 without allocations in
// the common all-ASCII case, and the international sort order.
#include "pxengine/internal.h"
#include "pxengine/intlweights.h"

#include "platform/charset.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace pxengine {

// Converts text between the two encodings, orders it, and checks and normalises field names, type
// codes and decimal numbers. The converters ask IsAscii first and copy plain text unchanged, since
// ASCII bytes are the same in both encodings. IntlCompare works on letter weights and falls back
// on the bytes; DecimalCompare likewise compares by value and then by spelling. Both decimal
// functions rest on SplitDecimal, whose parts are stripped of needless zeros.
bool IsAscii(const char* s, std::size_t n) {
    std::size_t i = 0;
    // The mask tests the top bit of eight bytes at once; memcpy allows the load from an unaligned
    // address. The loop below takes the last seven or fewer.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) & 0x80) return false;
    return true;
}

namespace {

// ---- International order ----
// The weights are the sort keys' too (one table for both).
using intl::kWeights;
using intl::WeightOf;
using intl::Weights;

// Walks the primary weights of one UTF-8 text.
struct WeightReader {
    const unsigned char* s;
    std::size_t n, i = 0;
    // Second weight of the character just read, handed out by the following call; 0 means there is
    // none.
    std::uint32_t pending = 0;
    // Next weight, 0 at the end.
    std::uint32_t Next() {
        if (pending) {
            std::uint32_t w = pending;
            pending = 0;
            return w;
        }
        if (i >= n) return 0;
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            return kWeights.latin[c].w1;
        }
        // NextUtf8 gets the whole text because i is an offset into it, and it moves i past the
        // character.
        Weights w =
            WeightOf(platform::NextUtf8(std::string_view(reinterpret_cast<const char*>(s), n), i));
        pending = w.w2;
        return w.w1;
    }
};

} // namespace

// Replaces the content of out; assign lets a string that is reused across calls keep its capacity.
void AnsiToUtf8Into(std::string& out, const char* s, std::size_t n) {
    if (IsAscii(s, n))
        out.assign(s, n);
    else
        out = platform::AnsiToUtf8(std::string_view(s, n));
}

void Utf8ToAnsiInto(std::string& out, const char* s, std::size_t n) {
    if (IsAscii(s, n))
        out.assign(s, n);
    else
        out = platform::Utf8ToAnsi(std::string_view(s, n));
}

// Returns -1, 0 or 1 for two UTF-8 texts. Lengths are in bytes and must not be negative, as they
// are cast to an unsigned type.
int IntlCompare(const void* a, int na, const void* b, int nb) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    std::size_t la = static_cast<std::size_t>(na), lb = static_cast<std::size_t>(nb);
    // Common prefix: equal bytes give equal weights.
    std::size_t k = 0, m = la < lb ? la : lb;
    while (k < m && pa[k] == pb[k]) ++k;
    if (k == la && k == lb) return 0;
    // Back up to the start of a UTF-8 sequence so that decoding stays in step.
    while (k > 0 && (pa[k - 1] & 0x80)) --k;
    // Plain ASCII on both sides, the common case: one weight per byte.
    std::size_t i = k;
    for (; i < la && i < lb && pa[i] < 0x80 && pb[i] < 0x80; ++i) {
        std::uint32_t wa = kWeights.latin[pa[i]].w1, wb = kWeights.latin[pb[i]].w1;
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (i == la && i < lb) return -1; // a prefix of b in weights
    if (i == lb && i < la) return 1;
    // Position i starts a character on both sides: the common prefix was backed up to such a point
    // and the loop above passed single-byte characters.
    WeightReader ra{pa + i, la - i}, rb{pb + i, lb - i};
    for (;;) {
        std::uint32_t wa = ra.Next(), wb = rb.Next();
        // A text that has ended yields 0, so it sorts before one that still has a weight above 0.
        if (wa != wb) return wa < wb ? -1 : 1;
        if (wa == 0) break;
    }
    // Same letters: the exact text decides, so that only equal texts compare equal.
    int c = std::memcmp(pa, pb, m);
    if (c != 0) return c < 0 ? -1 : 1;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

namespace {
unsigned char FoldNameChar(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    // Capitals lie 32 lower, as 0xE4 (ä) to 0xC4 (Ä). The division sign 0xF7 is left out, or it
    // would fold to the multiplication sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16); // š œ ž
    if (c == 0xFF) return 0x9F;                                                         // ÿ
    return c;
}
} // namespace

// Expects Windows-1252, one byte per character. Folding keeps the length, so names of different
// size cannot match.
bool SameFieldName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldNameChar(static_cast<unsigned char>(a[i])) !=
            FoldNameChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Doubles inner quotes as SQL requires: a"b becomes "a""b". Going byte by byte is sound because a
// quote byte cannot occur inside a longer UTF-8 sequence.
std::string QuoteIdent(std::string_view utf8) {
    std::string q = "\"";
    for (char c : utf8) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

bool ValidFieldName(std::string_view name) {
    if (name.empty() || name.size() > PXMAXFIELDNAME || name[0] == ' ') return false;
    // Without the unsigned cast, letters above 0x7F would be negative where char is signed and be
    // refused as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

namespace {
// The number after the type letter: 1 to 3 digits within lo..hi.
bool TypeNumber(std::string_view digits, int lo, int hi, int& out) {
    // Three digits at most keep w below 1000, so it cannot overflow.
    if (digits.empty() || digits.size() > 3) return false;
    int w = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        w = w * 10 + (c - '0');
    }
    if (w < lo || w > hi) return false;
    out = w;
    return true;
}
} // namespace

// Splits a type code into kind, width and normal spelling: "a05" gives Alpha, 5 and "A5". On
// failure kind and canonical stay untouched, but width may already be 0.
bool ParseType(std::string_view text, Kind& kind, int& width, std::string& canonical) {
    if (text.empty()) return false;
    char t = text[0];
    if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 32);
    width = 0;
    struct Sized {
        char letter;
        Kind kind;
        int lo, hi;
    };
    // Blobs: the number is the part the old format kept in the record.
    static constexpr Sized kSized[] = {
        {'A', Kind::Alpha, 1, PXMAXALPHA}, {'Y', Kind::Bytes, 1, 255},
        {'#', Kind::Bcd, 0, kBcdDigits},   {'M', Kind::Memo, 0, 240},
        {'F', Kind::FmtMemo, 0, 240},      {'B', Kind::Blob, 0, 240},
        {'O', Kind::Ole, 0, 240},          {'G', Kind::Graphic, 0, 240},
    };
    for (const Sized& z : kSized) {
        if (z.letter != t) continue;
        // These letters need a number even where 0 is allowed, so "M" alone fails and "M0" passes.
        if (!TypeNumber(text.substr(1), z.lo, z.hi, width)) return false;
        kind = z.kind;
        canonical = std::string(1, t).append(std::to_string(width));
        return true;
    }
    if (text.size() != 1) return false;
    switch (t) {
    case 'N':
        kind = Kind::Number;
        break;
    case '$':
        kind = Kind::Currency;
        break;
    case 'S':
        kind = Kind::Short;
        break;
    case 'D':
        kind = Kind::Date;
        break;
    case 'I':
        kind = Kind::Long;
        break;
    case '+':
        kind = Kind::AutoInc;
        break;
    case 'L':
        kind = Kind::Logical;
        break;
    case 'T':
        kind = Kind::Time;
        break;
    case '@':
        kind = Kind::Timestamp;
        break;
    default:
        return false;
    }
    canonical = std::string(1, t);
    return true;
}

Stored StoredAs(Kind k) {
    switch (k) {
    case Kind::Alpha:
    case Kind::Memo:
        return Stored::Text;
    case Kind::Number:
    case Kind::Currency:
        return Stored::Real;
    case Kind::Bcd:
        return Stored::Decimal;
    case Kind::Bytes:
    case Kind::FmtMemo:
    case Kind::Blob:
    case Kind::Ole:
    case Kind::Graphic:
        return Stored::Binary;
    default:
        // Covers the whole-number kinds along with dates, times and logicals; a new kind lands
        // here too unless it gets its own case.
        return Stored::Integer;
    }
}

bool IsBlob(Kind k) {
    // Depends on the order in which the kinds are declared, as does NeedsFormat2; a kind inserted
    // elsewhere changes the answer.
    return k >= Kind::Memo;
}

bool NeedsFormat2(Kind k) {
    return k >= Kind::Long;
}

// ---- Decimals ----

namespace {
// A decimal number split into its parts; false when the text is none.
struct Decimal {
    bool negative = false;
    // Views into the text that was split, which must outlive them.
    std::string_view whole, fraction; // without leading / trailing zeros
};
// Takes an optional sign, digits and an optional point; "5." and ".5" pass, "." and "1e3" do not.
// "-007.50" gives negative, whole "7" and fraction "5".
bool SplitDecimal(std::string_view s, Decimal& d) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
    std::size_t w = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    std::size_t wEnd = i, f = i, fEnd = i;
    if (i < s.size() && s[i] == '.') {
        f = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        fEnd = i;
    }
    if (i != s.size() || (wEnd == w && fEnd == f)) return false;
    while (w < wEnd && s[w] == '0') ++w;
    while (fEnd > f && s[fEnd - 1] == '0') --fEnd;
    d.whole = s.substr(w, wEnd - w);
    d.fraction = s.substr(f, fEnd - f);
    if (d.whole.empty() && d.fraction.empty()) d.negative = false; // -0 is 0
    return true;
}

int CompareMagnitude(const Decimal& a, const Decimal& b) {
    // Without leading zeros the longer whole part is the larger, and at equal length text order is
    // number order.
    if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
    if (int c = a.whole.compare(b.whole)) return c < 0 ? -1 : 1;
    // Fractions line up at the point, so text order holds at unequal length too: "25" is below
    // "3", as 0.25 is below 0.3.
    if (int c = a.fraction.compare(b.fraction)) return c < 0 ? -1 : 1;
    return 0;
}
} // namespace

// Writes exactly the given number of decimals: "-007.5" with 2 becomes "-7.50". On an error out is
// unchanged. The text must not lie in out, which is cleared while d still points into the text.
PXCODE CanonicalDecimal(std::string_view text, int decimals, std::string& out) {
    Decimal d;
    if (!SplitDecimal(text, d)) return PXERR_INVARG;
    // Nothing is rounded. Digits are counted after needless zeros are gone, so "1.500" fits one
    // decimal and "1.25" does not.
    if (d.fraction.size() > static_cast<std::size_t>(decimals) ||
        d.whole.size() > static_cast<std::size_t>(kBcdDigits - decimals))
        return PXERR_OUTOFRANGE;
    out.clear();
    if (d.negative) out += '-';
    if (d.whole.empty())
        out += '0';
    else
        out.append(d.whole);
    if (decimals > 0) {
        out += '.';
        out.append(d.fraction);
        out.append(static_cast<std::size_t>(decimals) - d.fraction.size(), '0');
    }
    return PXSUCCESS;
}

int DecimalCompare(const void* a, int na, const void* b, int nb) {
    std::string_view sa(static_cast<const char*>(a), static_cast<std::size_t>(na));
    std::string_view sb(static_cast<const char*>(b), static_cast<std::size_t>(nb));
    Decimal da, db;
    bool va = SplitDecimal(sa, da), vb = SplitDecimal(sb, db);
    // Texts that are no numbers sort after the numbers.
    if (va != vb) return va ? -1 : 1;
    if (va) {
        int sign_a = da.negative ? -1 : (da.whole.empty() && da.fraction.empty() ? 0 : 1);
        int sign_b = db.negative ? -1 : (db.whole.empty() && db.fraction.empty() ? 0 : 1);
        if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
        int c = CompareMagnitude(da, db);
        // Among negatives the larger magnitude is the smaller number: -2 comes before -1.
        if (c) return da.negative ? -c : c;
    }
    // Reached by two non-numbers, or by equal values such as "1.5" and "1.50"; comparing bytes
    // keeps 0 for identical texts.
    int c = sa.compare(sb);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace pxengine
