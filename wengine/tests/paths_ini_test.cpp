#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "wengine/adress.h"
#include "wengine/zmtools.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

TEST(AdressLayout, MemberWidthsAndFieldLists) {
    // Record width with terminator, table width: the six narrower members.
    const std::size_t recordWidth[] = {7, 13, 31, 21, 31, 31, 11, 5,  11, 11,
                                       8, 31, 4,  11, 15, 31, 31, 61, 21, 41};
    const int tableWidth[] = {6, 30, 40, 40, 40, 40, 10, 4,  10, 10,
                              7, 40, 3,  10, 14, 30, 30, 60, 20, 40};
    std::size_t total = 0;
    for (int f = 1; f <= AdressFieldCount; ++f) {
        EXPECT_EQ(AdressMemberSize(f), recordWidth[f - 1]) << AdressFieldNames[f - 1];
        EXPECT_EQ(AdressFieldWidth(f), tableWidth[f - 1]) << AdressFieldNames[f - 1];
        total += recordWidth[f - 1];
    }
    EXPECT_EQ(sizeof(TAdressRecord), total); // plain data, nothing else
    TAdressRecord r;
    ClearAdressRecord(r);
    EXPECT_EQ(AdressMember(r, FLD_STADT), r.STADT);
    EXPECT_EQ(AdressMember(r, FLD_Firma), r.Firma);
    EXPECT_STREQ(AdressFieldNames[FLD_Bildname - 1], "Bildname");
    EXPECT_STREQ(AdressFieldTypes[FLD_PLZ - 1], "A7");
}

TEST(ProgramPaths, DefFileNameIsTheProgramDirectoryPlusTheName) {
    std::string dir = platform::ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(dir.back(), '/');
    char buf[platform::kMaxPath];
    GetDefFileName("ZOLAN.INI", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), dir + "ZOLAN.INI");
    GetDefFileName("", buf, sizeof buf);
    EXPECT_EQ(std::string(buf), dir);
    // Too long: the directory and "?", never a cut name.
    char small[platform::kMaxPath];
    std::string longName(platform::kMaxPath - dir.size(), 'x');
    GetDefFileName(longName.c_str(), small, sizeof small);
    EXPECT_EQ(std::string(small), dir + "?");
}

TEST(ProgramPaths, TimeStampHasEnglishNamesAndTwoDigitDays) {
    setenv("TZ", "UTC", 1);
    tzset();
    char buf[32];
    FormatIniTimeStamp(760356900LL, buf, sizeof buf); // 1994-02-04 10:15:00 UTC
    EXPECT_STREQ(buf, "Fri Feb 04 10:15:00 1994");
    unsetenv("TZ");
    tzset();
}

TEST(IniCreation, WritesHeaderAndSixKeysInOrder) {
    TempDir tmp;
    std::string ini = tmp.File("ZOLAN.INI");
    ASSERT_EQ(CheckIniFile(ini.c_str()), 1);
    std::string dir = platform::ProgramDirectory();
    std::string text = ReadFileBytes(ini);
    // "; ***** ZOLAN.INI -  " and a stamp shaped like "Fri Feb 04 10:15:00 1994".
    const std::string prefix = "; ***** ZOLAN.INI -  ";
    const std::string shape = "Aaa Aaa 99 99:99:99 9999\r\n";
    ASSERT_GE(text.size(), prefix.size() + shape.size());
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    for (std::size_t i = 0; i < shape.size(); ++i) {
        char c = text[prefix.size() + i], s = shape[i];
        bool ok = s == 'A'   ? std::isupper(c)
                  : s == 'a' ? std::islower(c)
                  : s == '9' ? std::isdigit(c)
                             : c == s;
        EXPECT_TRUE(ok) << "header position " << i << " in " << text;
    }
    std::string rest = text.substr(prefix.size() + shape.size());
    EXPECT_EQ(rest, "; ***** " + platform::ProgramFilePath() + "\r\n[Adress]\r\nDaten=" + dir +
                        "\r\nHELPFILE=" + dir + "ZOLAN.HLP\r\nBILDER=" + dir + "\r\nTEXTE=" + dir +
                        "\r\n[ZOLETI]\r\nDATEN=" + dir + "\r\nFormdatei=" + dir + "etidat.dat\r\n");
    // A second call leaves the file alone.
    EXPECT_EQ(CheckIniFile(ini.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(ini), text);
}

TEST(IniCreation, ExistingFileEvenEmptyIsNeverTouched) {
    TempDir tmp;
    std::string ini = tmp.File("ZOLAN.INI");
    WriteFileBytes(ini, "");
    EXPECT_EQ(CheckIniFile(ini.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(ini), "");
}

TEST(IniCreation, FileThatCannotBeCreatedGivesZero) {
    TempDir tmp;
    std::string ini = tmp.File("missing-dir/ZOLAN.INI");
    EXPECT_EQ(CheckIniFile(ini.c_str()), 0);
    EXPECT_FALSE(platform::FileExists(ini));
}

TEST(DataPaths, TableCases) {
    struct Case {
        const char* ini; // contents, nullptr for no file
        const char* wantDir;
    } cases[] = {
        {"[Adress]\r\nDaten=/daten\r\n", "/daten/"},
        {"[Adress]\r\nDaten=/daten/\r\n", "/daten/"},
        {"[Adress]\r\nDaten=\r\n", "./"},
        {"[Other]\r\n", "./"},
        {nullptr, "./"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        std::string ini = tmp.File("ZOLAN.INI");
        if (c.ini) WriteFileBytes(ini, c.ini);
        ASSERT_TRUE(ReadDataPaths(ini.c_str(), "Adress", "Daten", 79)) << c.ini;
        EXPECT_STREQ(DB_Pfad, c.wantDir);
        EXPECT_EQ(std::string(DB_Selek), std::string(c.wantDir) + "ADSELEK");
        EXPECT_EQ(std::string(DB_Name), std::string(c.wantDir) + "ADRESS");
        EXPECT_EQ(std::string(DB_Sonst), std::string(c.wantDir) + "ADSONST");
    }
}

TEST(DataPaths, TooLongIsRefusedNotCut) {
    TempDir tmp;
    std::string ini = tmp.File("ZOLAN.INI");
    std::string dir60 = "/" + std::string(59, 'd');
    WriteFileBytes(ini, "[Adress]\r\nDaten=" + dir60 + "\r\n");
    EXPECT_FALSE(ReadDataPaths(ini.c_str(), "Adress", "Daten", 59));
    EXPECT_STREQ(DB_Name, "");
    EXPECT_TRUE(ReadDataPaths(ini.c_str(), "Adress", "Daten", 60));
    EXPECT_EQ(std::string(DB_Name), dir60 + "/ADRESS");
    // Beyond the platform's limit for the table paths.
    std::string huge = "/" + std::string(platform::kMaxPath, 'h');
    WriteFileBytes(ini, "[Adress]\r\nDaten=" + huge + "\r\n");
    EXPECT_FALSE(ReadDataPaths(ini.c_str(), "Adress", "Daten", platform::kMaxPath * 2));
}
