#include "pxengine/storage/sortkey.h"

#include "platform/charset.h"
#include "pxengine/intlweights.h"

#include <array>
#include <string_view>

namespace pxengine {
namespace {

using intl::kOther;
using intl::kWeights;

// Every weight below kOther that a character can have, numbered in order
// from 1: one byte stands for it in a key. 0 ends the weights, 0xFF leads
// the weight of any other character.
struct Ranks {
    std::array<std::uint8_t, kOther> of{};
    int count = 0;
    constexpr Ranks() {
        std::array<bool, kOther> used{};
        for (const intl::Weights& w : kWeights.latin) {
            used[w.w1] = true;
            if (w.w2) used[w.w2] = true;
        }
        // The characters above Latin-1 with a place of their own only take
        // letter weights, which Latin-1 has too.
        for (std::uint32_t w = 1; w < kOther; ++w)
            if (used[w]) of[w] = static_cast<std::uint8_t>(++count);
    }
};

constexpr Ranks kRanks;
static_assert(kRanks.count < 0xFF, "the weights of Latin-1 must fit one byte each");
static_assert(intl::WeightOf(0x0152).w1 < kOther && intl::WeightOf(0x0192).w1 < kOther);

inline void PutWeight(std::uint32_t w, std::string& out) {
    if (w < kOther) {
        out += static_cast<char>(kRanks.of[w]);
        return;
    }
    w -= kOther; // a code point: three bytes, highest first
    out += '\xFF';
    out += static_cast<char>((w >> 16) & 0xFF);
    out += static_cast<char>((w >> 8) & 0xFF);
    out += static_cast<char>(w & 0xFF);
}

} // namespace

void IntlSortKey(const char* utf8, std::size_t n, std::string& out) {
    out.clear();
    out.reserve(2 * n + 1);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    for (std::size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            out += static_cast<char>(kRanks.of[kWeights.latin[s[i++]].w1]);
            continue;
        }
        intl::Weights w = intl::WeightOf(platform::NextUtf8(std::string_view(utf8, n), i));
        PutWeight(w.w1, out);
        if (w.w2) PutWeight(w.w2, out);
    }
    out += '\0';
    out.append(utf8, n);
}

} // namespace pxengine
