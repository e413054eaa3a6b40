// Text of the old tables in DOS and Windows code pages brought to
// Windows-1252; what 1252 cannot hold is reported, never dropped.
#include "copy/codepage.h"

#include "platform/charset.h"

#include <gtest/gtest.h>

using zolcopy::CodePage;
using zolcopy::Unmappable;

namespace {

// One conversion: `in` is read in `codePage`, `out` is what must come back, and `unmappable` lists
// the code points behind each '?', in text order.
struct Case {
    int codePage;
    std::string in;
    std::string out; // Windows-1252, '?' where nothing fits
    std::vector<char32_t> unmappable;
};

// A case with an empty list must report nothing. The 1252 case must also keep its bytes as they
// are, even 0x81, to which Windows-1252 gives no character.
TEST(CodePageTest, ConvertsToWindows1252AndNamesWhatDoesNotFit) {
    const std::vector<Case> cases = {
        {850, "\x81\x84\x94\xE1\x8E\x99\x9A", "üäößÄÖÜ", {}},
        {437, "\x81\x84\x94\xE1\x8E\x99\x9A", "üäößÄÖÜ", {}},
        // DOS showed 0x14 and 0x15 as ¶ and §.
        {850, "\x15 3 \x14", "§ 3 ¶", {}},
        {850, "a\xC4z\xCD", "a?z?", {0x2500, 0x2550}},
        {437, "\xE4\x9B", "?¢", {0x03A3}},
        {1250,
         "\xB3\xF3"
         "d\xBA",
         "?ód?",
         {0x0142, 0x015F}},
        {866, "\x80\x41", "?A", {0x0410}},
        {1252, "\x80\x81\x9F\xFF", "\x80\x81\x9F\xFF", {}},
    };
    for (const Case& c : cases) {
        // Names the failing case, with the expected text turned to UTF-8 so that it can be read on
        // a console.
        SCOPED_TRACE(std::to_string(c.codePage) + ": " + platform::AnsiToUtf8(c.out));
        CodePage cp;
        std::string reason;
        ASSERT_TRUE(cp.Load(c.codePage, reason)) << reason;
        std::vector<Unmappable> bad;
        EXPECT_EQ(cp.ToAnsi(c.in, '?', &bad), c.out);
        std::vector<char32_t> got;
        // Just the code points are compared here; the test below checks the position.
        for (const Unmappable& u : bad) got.push_back(u.cp);
        EXPECT_EQ(got, c.unmappable);
    }
}

TEST(CodePageTest, ReportsPositionAndTakesTheSubstitute) {
    CodePage cp;
    std::string reason;
    ASSERT_TRUE(cp.Load(1250, reason)) << reason;
    std::vector<Unmappable> bad;
    EXPECT_EQ(cp.ToAnsi("Mi\xB3osz", '_', &bad), "Mi_osz");
    ASSERT_EQ(bad.size(), 1u);
    // `pos` counts from 0: M is 0, i is 1, the byte 0xB3 is 2.
    EXPECT_EQ(bad[0].pos, 2u);
    EXPECT_EQ(zolcopy::DescribeUnmappable(bad[0]), "U+0142");
}

TEST(CodePageTest, UnknownAndMultiByteCodePagesAreRefused) {
    CodePage cp;
    std::string reason;
    EXPECT_FALSE(cp.Load(4711, reason));
    // A refusal must carry its reason, and the two cases differ in it: 4711 is no code page, 932
    // is one whose characters can take two bytes.
    EXPECT_NE(reason.find("unbekannt"), std::string::npos) << reason;
    EXPECT_FALSE(cp.Load(932, reason));
    EXPECT_NE(reason.find("mehr als ein Byte"), std::string::npos) << reason;
}

} // namespace
