#include "platform/charset.h"
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Charset, AnsiUtf8RoundTripOfEveryByte) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(QStringToAnsi(AnsiToQString(all)), all);
    EXPECT_EQ(AnsiLengthOfUtf8(AnsiToUtf8(all)), all.size());
}

TEST(Charset, KnownCharacters) {
    EXPECT_EQ(AnsiToUtf8("Sätze €"), "S\xC3\xA4tze \xE2\x82\xAC");
    EXPECT_EQ(AnsiToQString("Schloßallee"), QString::fromUtf8(u8"Schloßallee"));
    // Characters outside Windows-1252 become '?'.
    EXPECT_EQ(Utf8ToAnsi("\xC5\x91\xE6\x97\xA5"), "??");
    EXPECT_EQ(QStringToAnsi(QString::fromUtf8(u8"a\U0001F600b")), "a?b");
}

TEST(Charset, DosCodePages) {
    // u umlaut is 0x81 in both code pages; 0x9B differs between them.
    EXPECT_EQ(OemToAnsi("\x81\x84\x94\xE1\x8E\x99\x9A", OemCodePage::Cp850), "üäößÄÖÜ");
    EXPECT_EQ(OemToAnsi("\x9B", OemCodePage::Cp850), "ø");
    EXPECT_EQ(OemToAnsi("\x9B", OemCodePage::Cp437), "¢");
    EXPECT_EQ(OemToAnsi("\xC4", OemCodePage::Cp437), "?"); // box drawing has no counterpart
    EXPECT_EQ(OemToAnsi("\x15 13 BGB\x14", OemCodePage::Cp850), "§ 13 BGB¶");
    EXPECT_EQ(OemToAnsi("\x15", OemCodePage::Cp437), "§");
    OemCodePage cp;
    EXPECT_TRUE(OemCodePageFromNumber(437, cp));
    EXPECT_EQ(cp, OemCodePage::Cp437);
    EXPECT_FALSE(OemCodePageFromNumber(1252, cp));
}

TEST(Text, CopyAppendFormatAlwaysTerminate) {
    char b[6];
    EXPECT_TRUE(CopyText(b, "abc"));
    EXPECT_FALSE(AppendText(b, "defg"));
    EXPECT_STREQ(b, "abcde");
    EXPECT_FALSE(FormatText(b, sizeof b, "%06ld", 1234567L));
    EXPECT_STREQ(b, "12345");
    EXPECT_TRUE(EqualNoCase("Bildname", "BILDNAME"));
}
