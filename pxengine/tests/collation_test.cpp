// The international order of the secondary indexes: a total order whose
// equality is exact equality, with umlauts beside their base letters.
#include "pxengine/internal.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Lengths go over in bytes, not characters, so a lone "ä" counts as 2 and the empty word as 0. The
// sign of the result gives the order.
int Cmp(const std::string& a, const std::string& b) {
    return pxengine::IntlCompare(a.data(), static_cast<int>(a.size()), b.data(),
                                 static_cast<int>(b.size()));
}

// UTF-8 as stored.
const std::vector<std::string> kWords = {"",
                                         "a",
                                         "A",
                                         "\xC3\xA4",
                                         "\xC3\x84rger",
                                         "Arger",
                                         "Abel",
                                         "ab",
                                         "Ab",
                                         "abc",
                                         "Stra\xC3\x9F"
                                         "e",
                                         "Strasse",
                                         "Strase",
                                         "Strassen",
                                         "M\xC3\xBCller",
                                         "Muller",
                                         "Mueller",
                                         "m\xC3\xBCller",
                                         "MULLER",
                                         "M\xC3\x9CLLER",
                                         "Zander",
                                         "\xC5\x92uvre",
                                         "Oeuvre",
                                         "\xC3\xA9"
                                         "clair",
                                         "eclair",
                                         "123",
                                         "12",
                                         "1",
                                         " ",
                                         "-",
                                         "z",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "Hans-J\xC3\xBCrgen",
                                         "Hans J\xC3\xBCrgen",
                                         "Hansi",
                                         "\xFF\xFE"}; // the last one is not valid UTF-8

// Checks the comparison by brute force over the word list, so the work grows with the cube of its
// length. Words must stay distinct in bytes there only in the sense that a repeated one adds no
// new case.
TEST(IntlOrder, IsATotalOrderWhoseEqualityIsExact) {
    for (auto& a : kWords)
        for (auto& b : kWords) {
            int ab = Cmp(a, b), ba = Cmp(b, a);
            // Stricter than opposite signs: 2 one way and -1 the other would fail. For a word
            // paired with itself it leaves 0 as the sole passing result.
            EXPECT_EQ(ab, -ba) << a << " | " << b;
            // Case and accents may not tie in the end: "Muller", "MULLER" and "Müller" must all
            // compare as nonzero with one another.
            EXPECT_EQ(ab == 0, a == b) << a << " | " << b;
            for (auto& c : kWords) {
                // Transitivity, tried on ascending chains: "1" before "12" and "12" before "Abel"
                // demand "1" before "Abel". Descending chains need no loop of their own, since the
                // sign check above mirrors them.
                if (ab < 0 && Cmp(b, c) < 0) {
                    EXPECT_LT(Cmp(a, c), 0) << a << " | " << b << " | " << c;
                }
            }
        }
}

// Pins the rank of the differences: base letters decide first, and accents break ties only between
// words that otherwise match.
TEST(IntlOrder, FoldsCaseAndAccentsFirst) {
    std::vector<std::string> words = {"Zander",
                                      "Strasse",
                                      "Stra\xC3\x9F"
                                      "e",
                                      "Strase",
                                      "M\xC3\xBCller",
                                      "Mueller",
                                      "Muller",
                                      "\xC3\x84rger",
                                      "Abel",
                                      "12",
                                      "1",
                                      "eclair",
                                      "\xC3\xA9"
                                      "clair",
                                      "\xC5\x92uvre",
                                      "Oeuvre",
                                      "Ofen"};
    // std::sort needs a strict weak ordering, hence "< 0", which is false for equal words. The
    // sort is not stable, so the result is fixed only because no two of these words may compare
    // equal.
    std::sort(words.begin(), words.end(), [](auto& a, auto& b) { return Cmp(a, b) < 0; });
    // "Müller" follows "Muller" because ü ranks as u; read as "ue" it would stand beside
    // "Mueller", before "Muller". By contrast ß ranks as "ss" and Œ as "OE": "Straße" comes after
    // "Strase", and "Œuvre" before "Ofen". Plain byte order would put "Ärger" and "eclair" after
    // "Zander".
    std::vector<std::string> expect = {"1",
                                       "12",
                                       "Abel",
                                       "\xC3\x84rger",
                                       "eclair",
                                       "\xC3\xA9"
                                       "clair",
                                       "Mueller",
                                       "Muller",
                                       "M\xC3\xBCller",
                                       "Oeuvre",
                                       "\xC5\x92uvre",
                                       "Ofen",
                                       "Strase",
                                       "Strasse",
                                       "Stra\xC3\x9F"
                                       "e",
                                       "Zander"};
    EXPECT_EQ(words, expect);
}

} // namespace
