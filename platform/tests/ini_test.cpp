/*
 * Checks reading and writing of INI files through the profile functions, against real files in a
 * temporary folder. Each test writes exact bytes, makes its calls and compares the value returned
 * or, after a write, often the whole file, so line ends and untouched lines count too. Every test
 * has its own folder and shares no state with the others. Within the write tests the calls build
 * on one another, so their order matters.
 */
#include "platform/ini.h"
#include "platform/testsupport/scripted.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::GetPrivateProfileInt;
using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The default "#" tells a missing key from an empty value. The size is passed on unchecked while
// the buffer stays at 256, so callers may lower it but not raise it.
std::string Read(const std::string& file, const char* sec, const char* key, const char* def = "#",
                 int size = 256) {
    char buf[256];
    GetPrivateProfileString(sec, key, def, buf, size, file.c_str());
    return buf;
}

} // namespace

TEST(IniRead, MatchesSectionsAndKeysWithoutCaseAndTrimsValues) {
    TempDir dir;
    std::string f = dir.File("ZOLAN.INI");
    WriteFileBytes(f, "; comment\r\n[Adress]\r\nDaten = /data/ \r\nHELPFILE=x.hlp\r\n"
                      "[Zoleti]\r\nStandard=Muster**70.00*36.00\r\nQuoted=\"  a b \"\r\n");
    EXPECT_EQ(Read(f, "adress", "daten"), "/data/");
    EXPECT_EQ(Read(f, "ADRESS", "HelpFile"), "x.hlp");
    EXPECT_EQ(Read(f, "zoleti", "STANDARD"), "Muster**70.00*36.00");
    // Quotes are taken off after trimming, so they protect the blanks inside them.
    EXPECT_EQ(Read(f, "Zoleti", "Quoted"), "  a b ");
    EXPECT_EQ(Read(f, "Zoleti", "Missing", "def"), "def");
    EXPECT_EQ(Read(f, "Nope", "Daten", ".\\"), ".\\");
    EXPECT_EQ(Read(dir.File("absent.ini"), "Adress", "Daten", "dflt"), "dflt");
}

TEST(IniRead, CutsValuesToTheBufferAndReturnsTheLength) {
    TempDir dir;
    std::string f = dir.File("a.ini");
    WriteFileBytes(f, "[S]\nK=0123456789\n");
    char buf[8] = "xxxxxxx";
    // A size of 5 leaves room for four characters and the terminator; the returned length leaves
    // the terminator out.
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", buf, 5, f.c_str()), 4);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", buf, 1, f.c_str()), 0);
    EXPECT_STREQ(buf, "");
}

TEST(IniRead, LfLinesByteOrderMarkAndAnsiBytes) {
    TempDir dir;
    std::string lf = dir.File("lf.ini"), bom = dir.File("bom.ini"), ansi = dir.File("ansi.ini");
    WriteFileBytes(lf, "[A]\nB=c\n");
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // \x9Fe would be one escape.
    WriteFileBytes(bom, "\xEF\xBB\xBF[Gr\xC3\xBC\xC3\x9F"
                        "e]\r\nName=M\xC3\xBCller\r\n");
    WriteFileBytes(ansi, "[A]\r\nName=M\xFCller\r\n");
    EXPECT_EQ(Read(lf, "A", "B"), "c");
    EXPECT_EQ(Read(bom, "GRÜßE", "name"), "M\xFCller"); // UTF-8 file, Windows-1252 value
    EXPECT_EQ(Read(ansi, "A", "Name"), "M\xFCller");
}

TEST(IniRead, IntValues) {
    TempDir dir;
    std::string f = dir.File("i.ini");
    WriteFileBytes(f, "[ZOLIMP]\r\nTAB0=24\r\nTAB1= -3x\r\nTAB2=abc\r\n");
    EXPECT_EQ(GetPrivateProfileInt("zolimp", "TAB0", 10, f.c_str()), 24);
    // Reading skips the leading blank and stops at the first character that is no digit, so " -3x"
    // gives -3.
    EXPECT_EQ(GetPrivateProfileInt("zolimp", "TAB1", 10, f.c_str()), -3);
    // The key exists, so text without a number gives 0; the default is for missing keys.
    EXPECT_EQ(GetPrivateProfileInt("zolimp", "TAB2", 10, f.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileInt("zolimp", "TAB3", 10, f.c_str()), 10);
}

TEST(IniWrite, ReplacesInPlaceAppendsKeysAndSectionsKeepsEverythingElse) {
    TempDir dir;
    std::string f = dir.File("w.ini");
    // The line ends are mixed on purpose: after writing, all of them are CR LF.
    WriteFileBytes(f, "; ***** header\r\n[Adress]\r\nDaten=/a/\r\n; note\r\n\r\n"
                      "[Zoleti]\n  Standard = old\nX=\xE4\n");
    ASSERT_TRUE(WritePrivateProfileString("ZOLETI", "standard", "new*1", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("adress", "Bilder", "/b/", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("ZOLIMP", "OEMCP", "437", f.c_str()));
    // A replaced line keeps its left side up to the equals sign, indentation included. A new key
    // goes before the blank lines that close its section, a new section to the end of the file.
    EXPECT_EQ(ReadFileBytes(f),
              "; ***** header\r\n[Adress]\r\nDaten=/a/\r\n; note\r\nBilder=/b/\r\n\r\n"
              "[Zoleti]\r\n  Standard =new*1\r\nX=\xE4\r\n"
              "[ZOLIMP]\r\nOEMCP=437\r\n");
    EXPECT_EQ(Read(f, "Zoleti", "Standard"), "new*1");
}

TEST(IniWrite, CreatesAMissingFileRefusesLineBreaksAndRemovesKeys) {
    TempDir dir;
    std::string f = dir.File("new.ini");
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", f.c_str()));
    EXPECT_EQ(ReadFileBytes(f), "[S]\r\nK=v\r\n");
    // Written as it stands, this value would open a section of its own.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "a\r\n[Evil]", f.c_str()));
    EXPECT_FALSE(WritePrivateProfileString("S", "A=B", "v", f.c_str()));
    // A null value removes the key; the section's header stays.
    ASSERT_TRUE(WritePrivateProfileString("S", "K", nullptr, f.c_str()));
    EXPECT_EQ(ReadFileBytes(f), "[S]\r\n");
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", dir.File("no/such/dir.ini").c_str()));
}

TEST(IniWrite, ReplacesTheFileAtomicallyAndKeepsItsMode) {
    TempDir dir;
    std::string f = dir.File("m.ini");
    WriteFileBytes(f, "[S]\r\nK=1\r\n");
    ::chmod(f.c_str(), 0640);
    struct stat before;
    ::stat(f.c_str(), &before);
    ASSERT_TRUE(WritePrivateProfileString("S", "K", "2", f.c_str()));
    struct stat after;
    ::stat(f.c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino); // a new file was renamed into place
    // The mask drops the file type bits from the mode.
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(IniRead, AFolderInThePlaceOfTheFileReadsAsMissingAndIsNotWritten) {
    TempDir dir;
    std::string f = dir.File("ZOLAN.INI");
    std::filesystem::create_directory(f);
    // Nothing can be read from a folder, so the default comes back.
    EXPECT_EQ(Read(f, "Zoleti", "Standard", "dflt"), "dflt");
    EXPECT_FALSE(WritePrivateProfileString("Zoleti", "Standard", "x", f.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(f));
}
