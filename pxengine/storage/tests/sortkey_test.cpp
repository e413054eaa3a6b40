// Sort keys compared as bytes order exactly as the international order does.
#include "pxengine/internal.h"
#include "pxengine/storage/sortkey.h"

#include "platform/charset.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference order: negative when a sorts before b, zero when they tie, positive otherwise.
// Lengths are passed along, so the comparison doesn't depend on a terminator.
int Intl(const std::string& a, const std::string& b) {
    return pxengine::IntlCompare(a.data(), static_cast<int>(a.size()), b.data(),
                                 static_cast<int>(b.size()));
}

// The key is held in a std::string because its comparison treats chars as unsigned bytes, as
// memcmp does: 0x80 sorts after 0x7F even where char is signed. A shorter key that is a prefix of
// a longer one comes first.
std::string Key(const std::string& utf8) {
    std::string k;
    pxengine::IntlSortKey(utf8.data(), utf8.size(), k);
    return k;
}

// Sorts UTF-8 texts both ways; the two orders must be the same sequence, and
// neighbours must compare alike (equal keys only for equal texts).
void ExpectSameOrder(std::vector<std::string> texts) {
    // byKey is copied only to get its size; the loop after the second sort overwrites each
    // element.
    std::vector<std::string> byIntl = texts, byKey = texts;
    std::sort(byIntl.begin(), byIntl.end(), [](auto& a, auto& b) { return Intl(a, b) < 0; });
    // The text rides along as the second member, so the sort goes by key bytes first and falls
    // back on the text's own bytes only when two keys are equal. That keeps the sequence the same
    // from run to run even if keys collide.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& t : texts) keyed.emplace_back(Key(t), t);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) byKey[i] = keyed[i].second;
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_EQ(byIntl.size(), byKey.size());
    for (std::size_t i = 0; i < byIntl.size(); ++i) {
        ASSERT_EQ(byIntl[i], byKey[i]) << "at " << i;
        if (i > 0) {
            // Equal keys stand side by side after the sort, so looking at neighbours is enough to
            // find two different texts sharing one key. Repeated texts are fine: both sides are
            // then true. If "A" and "a" had one key, the left side would be true and the right
            // false, and the check would fail.
            EXPECT_EQ(keyed[i - 1].first == keyed[i].first, byKey[i - 1] == byKey[i]) << byKey[i];
        }
    }
}

std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

// Runs hand-picked names that differ only in case, accents, ligatures, spaces or punctuation,
// first through the sorted comparison and then pair by pair.
TEST(SortKey, GermanNamesSortAsTheEngineSortsThem) {
    // Windows-1252, as the programs hold them.
    std::vector<std::string> names = {"Müller",
                                      "Mueller",
                                      "Muller",
                                      "MÜLLER",
                                      "müller",
                                      "Möller",
                                      "Moeller",
                                      "Mölders",
                                      "Straße",
                                      "Strasse",
                                      "Strase",
                                      "Straßen",
                                      "STRASSE",
                                      "Weiß",
                                      "Weiss",
                                      "Weis",
                                      "Weiser",
                                      "Ärger",
                                      "Arger",
                                      "Aerger",
                                      "Abel",
                                      "abel",
                                      "Öztürk",
                                      "Oz",
                                      "Übel",
                                      "Ubel",
                                      "Zander",
                                      "zander",
                                      "van der Berg",
                                      "Van Der Berg",
                                      "von Bülow",
                                      "Hans-Jürgen",
                                      "Hans Jürgen",
                                      "Hansjürgen",
                                      "Œuvre",
                                      "Oeuvre",
                                      "Ørsted",
                                      "Žižek",
                                      "Zizek",
                                      "Šimon",
                                      "Simon",
                                      "Ÿvonne",
                                      "Yvonne",
                                      "Ýves",
                                      "ÿves",
                                      "Éclair",
                                      "eclair",
                                      "Ecke",
                                      "",
                                      " ",
                                      "1",
                                      "12",
                                      "123",
                                      "1a",
                                      "-",
                                      "Dr. Schmidt",
                                      "Dr Schmidt",
                                      "O'Neill",
                                      "ONeill",
                                      "Søren",
                                      "Sören",
                                      "Soeren",
                                      "Çelik",
                                      "Celik",
                                      "Þór",
                                      "Thor",
                                      "Æsir",
                                      "Aesir",
                                      "€uro",
                                      "Euro",
                                      "ß",
                                      "ss",
                                      "SS",
                                      "s",
                                      "Ä",
                                      "A",
                                      "a",
                                      "ä",
                                      "AE",
                                      "ae",
                                      "Tab\tName",
                                      "Zeile\x01"};
    // Both Intl and Key are given UTF-8, so the names are converted before anything is compared.
    std::vector<std::string> utf8;
    for (auto& n : names) utf8.push_back(Utf8(n));
    // Characters beyond Windows-1252 too.
    for (const char* s : {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                          "\xE4\xB8\xAD\xE6\x96\x87", "Ab\xCC\x88"})
        utf8.push_back(s);
    ExpectSameOrder(utf8);
    // Compares each text with every other in both directions and with itself, so a wrong sign
    // shows up even where sorting would hide it. The square of the list stays affordable because
    // the list is short.
    for (auto& a : utf8)
        for (auto& b : utf8) {
            // compare may return any negative or positive number, so it is cut down to its sign:
            // -7 becomes 0 - 1 = -1, and 3 becomes 1 - 0 = 1. The expectation therefore also
            // requires Intl to return exactly -1, 0 or 1.
            int c = Key(a).compare(Key(b));
            EXPECT_EQ((c > 0) - (c < 0), Intl(a, b)) << a << " | " << b;
        }
}

TEST(SortKey, EveryTextOfOneAndTwoCharactersOfWindows1252) {
    std::vector<std::string> texts{""};
    // Both loops start at 1, which leaves out the NUL byte. With the empty text this makes 1 + 255
    // + 255 * 255 = 65281 texts.
    for (int a = 1; a < 256; ++a) {
        texts.push_back(Utf8(std::string(1, static_cast<char>(a))));
        for (int b = 1; b < 256; ++b)
            texts.push_back(Utf8(std::string{static_cast<char>(a), static_cast<char>(b)}));
    }
    // Only sorting and neighbour checks are done here; comparing all pairs would take over four
    // billion comparisons.
    ExpectSameOrder(texts);
}

TEST(SortKey, RandomWindows1252Texts) {
    // Letters with their variants, so that many texts tie on the letters.
    const std::string alphabet = "aAäÄáàâeEéèëoOöÖøœŒsSßšŠuUüÜyYÿŸýzZžŽ -.,'0123456789\x80\x81\x8d";
    // The fixed seed makes each run produce the same texts, so a failure can be repeated. Taking
    // remainders of the raw generator output keeps that true across standard libraries, which may
    // differ in their distributions.
    std::mt19937 rng(1252);
    std::vector<std::string> texts;
    for (int i = 0; i < 30000; ++i) {
        // The remainder gives lengths from 0 to 8. The spaces are placeholders that the next loop
        // replaces. Length 0 comes up many times in 30000 rounds, so the list holds duplicates and
        // the equal-key case is exercised too.
        std::string s(rng() % 9, ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        texts.push_back(Utf8(s));
    }
    ExpectSameOrder(texts);
}

} // namespace
