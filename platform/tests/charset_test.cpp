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
    EXPECT_FALSE(OemCodePageFromNumber(4711, cp));
}

TEST(Charset, CodePageNames) {
    struct Case {
        const char* name;
        int number; // 0: not a supported code page
    } cases[] = {
        {"850", 850},
        {" 437 ", 437},
        {"1252", 1252},
        {"CP1250", 1250},
        {"cp437", 437},
        {"IBM852", 852},
        {"OEM 866", 866},
        {"ANSI 1251", 1251},
        {"Windows-1252", 1252},
        {"UTF-8", 65001},
        {"utf8", 65001},
        {"65001", 65001},
        {"ISO-8859-1", 28591},
        {"ISO8859-15", 28605},
        {"88591", 28591},
        {"Latin1", 28591},
        {"", 0},
        {"UTF-16", 0},
        {"4711", 0},
        {"CP", 0},
        {"8501", 0},
        {"ISO-8859-", 0},
        {"1252x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OemCodePage cp = OemCodePage::Cp437;
        EXPECT_EQ(OemCodePageFromName(c.name, cp), c.number != 0);
        if (c.number) {
            EXPECT_EQ(static_cast<int>(cp), c.number);
        }
    }
    // Every code page offered for choice converts and has a description.
    for (OemCodePage cp : KnownCodePages()) {
        SCOPED_TRACE(static_cast<int>(cp));
        EXPECT_FALSE(CodePageDescription(cp).empty());
        std::string out;
        EXPECT_EQ(CodePageConverter(cp).ToAnsi("Meier 12", out), 0u);
        EXPECT_EQ(out, "Meier 12");
    }
}

TEST(Charset, ConvertsEveryCodePageToWindowsAndCountsWhatItCannotHold) {
    struct Case {
        OemCodePage cp;
        std::string in;
        std::size_t maxChars;
        const char* out; // Windows-1252
        std::size_t replaced;
    } cases[] = {
        {OemCodePage::Cp850, "M\x81ller \xE1", std::string::npos, "Müller ß", 0},
        // ı (0xD5) is not in Windows-1252.
        {OemCodePage::Cp850, "Y\xD5ld\xD5z", std::string::npos, "Y?ld?z", 2},
        // Czech in the DOS and the Windows code page of Central Europe: ř is not
        // in Windows-1252, é and á are.
        {OemCodePage::Cp852, "Dvo\xFD\x0A\x82\xA0", std::string::npos, "Dvo?\x0A\xE9\xE1", 1},
        {OemCodePage::Cp1250, "Dvo\xF8\xE1k", std::string::npos, "Dvo?ák", 1},
        {OemCodePage::Cp866, "\x8C\xAE\xE1\xAA\xA2\xA0", std::string::npos, "??????", 6},
        // Windows-1252 stays byte for byte, the undefined bytes too.
        {OemCodePage::Cp1252, "\x80\x81\xE4\x9F", std::string::npos, "\x80\x81\xE4\x9F", 0},
        {OemCodePage::Latin1, "Gr\xFC\xDF", std::string::npos, "Grüß", 0},
        {OemCodePage::Utf8, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", std::string::npos, "Grüß €", 0},
        {OemCodePage::Utf8, "Y\xC4\xB1ld\xC4\xB1z \xC5\x99", std::string::npos, "Y?ld?z ?", 3},
        {OemCodePage::Utf8,
         "a\xFF"
         "b\xC3",
         std::string::npos, "a?b?", 2}, // invalid bytes
        {OemCodePage::Utf8, "\xF0\x9F\x98\x80!", std::string::npos, "?!", 1},
        // The width counts characters, not bytes; what is cut is not counted.
        {OemCodePage::Utf8, "\xC3\xA4\xC3\xB6\xC5\x99\xC5\x99", 3, "äö?", 1},
        {OemCodePage::Cp850, "abcdef", 4, "abcd", 0},
        // ¶ and § in the DOS code pages only.
        {OemCodePage::Cp852, "\x15", std::string::npos, "§", 0},
        {OemCodePage::Cp1250, "\x15", std::string::npos, "\x15", 0},
        // A double-byte code page: "Tokyo" in Japanese, and an invalid byte.
        {static_cast<OemCodePage>(932), "\x93\x8C\x8B\x9E x\xFF", std::string::npos, "?? x?", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cp));
        SCOPED_TRACE(c.out);
        CodePageConverter conv(c.cp);
        std::string out = "<";
        EXPECT_EQ(conv.ToAnsi(c.in, out, c.maxChars), c.replaced);
        EXPECT_EQ(out, std::string("<") + c.out);
    }
    EXPECT_TRUE(IsDosCodePage(OemCodePage::Cp866));
    EXPECT_FALSE(IsDosCodePage(OemCodePage::Cp1252));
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
