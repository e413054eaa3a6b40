// The primary weights of the international order: controls, then space and
// punctuation, digits, letters (case and accents folded), then everything
// else by code point. A character may expand to two weights (ß = ss, æ = ae,
// œ = oe, þ = th). Every weight is at least 1.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace pxengine::intl {

constexpr std::uint32_t kLetter = 0x400;
constexpr std::uint32_t L(char c) {
    return kLetter + static_cast<std::uint32_t>(c - 'a') * 2;
}
// Weights from here on stand for code points without a place of their own.
constexpr std::uint32_t kOther = 0x1000;

struct Weights {
    std::uint32_t w1 = 0, w2 = 0; // w2 0 = none
};

struct WeightTable {
    std::array<Weights, 0x100> latin{};
    constexpr WeightTable() {
        for (std::uint32_t c = 0; c < 0x100; ++c) {
            Weights w;
            if (c < 0x20)
                w.w1 = 1 + c;
            else if (c >= '0' && c <= '9')
                w.w1 = 0x300 + (c - '0');
            else if (c >= 'a' && c <= 'z')
                w.w1 = L(static_cast<char>(c));
            else if (c >= 'A' && c <= 'Z')
                w.w1 = L(static_cast<char>(c - 'A' + 'a'));
            else
                w.w1 = 0x100 + c; // punctuation and symbols by code point
            latin[c] = w;
        }
        // Latin-1 letters, by code point.
        Set({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xAA}, 'a');
        Set({0xC7, 0xE7}, 'c');
        Set({0xD0, 0xF0}, 'd');
        Set({0xC8, 0xC9, 0xCA, 0xCB, 0xE8, 0xE9, 0xEA, 0xEB}, 'e');
        Set({0xCC, 0xCD, 0xCE, 0xCF, 0xEC, 0xED, 0xEE, 0xEF}, 'i');
        Set({0xD1, 0xF1}, 'n');
        Set({0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xBA}, 'o');
        Set({0xD9, 0xDA, 0xDB, 0xDC, 0xF9, 0xFA, 0xFB, 0xFC}, 'u');
        Set({0xDD, 0xFD, 0xFF}, 'y');
        latin[0xDF] = {L('s'), L('s')}; // ß
        latin[0xC6] = latin[0xE6] = {L('a'), L('e')};
        latin[0xDE] = latin[0xFE] = {L('t'), L('h')};
    }
    constexpr void Set(std::initializer_list<int> codes, char base) {
        for (int c : codes) latin[static_cast<std::size_t>(c)].w1 = L(base);
    }
};

inline constexpr WeightTable kWeights;

// The weights of any code point.
constexpr Weights WeightOf(char32_t cp) {
    if (cp < 0x100) return kWeights.latin[cp];
    switch (cp) {
    case 0x0152: // Œ
    case 0x0153:
        return {L('o'), L('e')};
    case 0x0160: // Š
    case 0x0161:
        return {L('s'), 0};
    case 0x017D: // Ž
    case 0x017E:
        return {L('z'), 0};
    case 0x0178: // Ÿ
        return {L('y'), 0};
    case 0x0192: // ƒ
        return {L('f'), 0};
    default:
        return {kOther + static_cast<std::uint32_t>(cp), 0};
    }
}

} // namespace pxengine::intl
