#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "wengine/pxtable.h"
#include "wengine/wengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ScriptedResponder;
using testsupport::TempDir;

namespace {

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        saved_ = platform::CurrentDirectory();
        ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
        cwd_ = platform::CurrentDirectory() + "/";
    }
    void TearDown() override { (void)::chdir(saved_.c_str()); }

    TempDir dir_;
    std::string saved_, cwd_;
};

const char* const kNames[] = {"Name", "Geburt", "Betrag", "Anzahl", "Menge"};
const char* const kTypes[] = {"A20", "D", "$", "S", "N"};

} // namespace

TEST_F(TableTest, FullPathsAreFixedAtConstruction) {
    struct Case {
        const char* name;
        std::string want;
    } cases[] = {
        {"ADRESS.DB", cwd_ + "ADRESS"},
        {"sub/T.x.y", cwd_ + "sub/T.x"},
        {"/abs/dir/NAME", "/abs/dir/NAME"},
        {"/abs/dir/", "/abs/dir/ZUVO"},
        {"", cwd_ + "ZUVO"},
        // A table on a server keeps its address.
        {"postgresql:///zolan?host=/nonexistent/ADRESS.DB",
         "postgresql:///zolan?host=/nonexistent/ADRESS"},
    };
    for (const Case& c : cases) {
        TPXTable t(c.name, NOCREATE);
        EXPECT_EQ(std::string(t.GetName()), c.want) << c.name;
        EXPECT_EQ(t.TableExist(), 0);
    }
    // Changing the directory afterwards does not move the table.
    TPXTable t("LATER", NOCREATE);
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(std::string(t.GetName()), cwd_ + "LATER");
}

TEST_F(TableTest, CreateOpenCloseStateMachine) {
    ScriptedResponder boxes;
    {
        TPXTable t("T1", 5, kNames, kTypes, CREATE);
        EXPECT_EQ(t.GetStatus(), 0);
        EXPECT_EQ(t.TableExist(), 1);
        EXPECT_EQ(t.OpenTable(0, 0), 0);
        EXPECT_EQ(t.OpenTable(0, 0), PXT_ALREADYOPEN);
        EXPECT_EQ(t.GetStatus(), 0); // unchanged by the refused open
        RECORDHANDLE rh;
        ASSERT_EQ(PXRecBufOpen(t.GetHandle(), &rh), 0);
        ASSERT_EQ(PXRecAppend(t.GetHandle(), rh), 0);
        PXRecBufClose(rh);
        EXPECT_EQ(t.SetFirst(), 0);
        EXPECT_EQ(t.SetNext(), PXERR_ENDOFTABLE);
        EXPECT_EQ(t.GetStatus(), PXERR_ENDOFTABLE);
        EXPECT_EQ(t.CloseTable(), 0);
        EXPECT_EQ(t.SetFirst(), PXT_NOTOPEN);
        EXPECT_EQ(t.Delete(), PXT_NOTOPEN);
        EXPECT_EQ(t.GetStatus(), 0);
        // Opened again, on the same object.
        EXPECT_EQ(t.OpenTable(0, 1), 0);
    } // the destructor closes it
    TPXTable again("T1.DB", 5, kNames, kTypes, CREATE);
    EXPECT_EQ(again.GetStatus(), PXT_TABLEEXISTS);
    EXPECT_EQ(again.TableExist(), 1);
    EXPECT_EQ(again.OpenTable(0, 0), 0);

    TPXTable missing("T2", 5, kNames, kTypes, NOCREATE);
    EXPECT_EQ(missing.GetStatus(), PXT_NOCREATE);
    EXPECT_EQ(missing.TableExist(), 0);
    EXPECT_EQ(missing.CreateTable(0, kNames, kTypes), PXT_BADARGUMENTS);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TableTest, TheThreeMessagesShowTheWholePath) {
    ScriptedResponder boxes;
    TPXTable bad("T3", 0, kNames, kTypes, CREATE);
    TField none[1];
    TPXTable badArray("T4", none, CREATE);
    std::string deep = cwd_ + std::string(150, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    TPXTable missing((deep + "/NOTABLE").c_str(), NOCREATE);
    EXPECT_EQ(missing.OpenTable(0, 0), PXERR_TABLENOTFOUND);
    EXPECT_EQ(missing.SetFirst(), PXT_NOTOPEN);
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Calls()[0].text, "Can't create this table");
    EXPECT_EQ(boxes.Calls()[1].text, "Can't create the table " + cwd_ + "T4");
    EXPECT_EQ(boxes.Calls()[2].text,
              "Can't open the table " + deep + "/NOTABLE: Table was not found");
    for (const auto& c : boxes.Calls()) {
        EXPECT_EQ(c.caption, "Message");
        EXPECT_EQ(c.style, platform::MB_ICONHAND | platform::MB_OK);
    }
}

TEST_F(TableTest, AnOpenFailureNamesTheEnginesReason) {
    // A Paradox header as far as every version has it: record size 20,
    // header size 0x800, a keyed table, 2 KB blocks, version 4.0.
    std::string paradox(0x800, '\0');
    paradox[0] = 20;
    paradox[3] = 0x08;
    paradox[4] = 0;
    paradox[5] = 2;
    paradox[0x39] = 9;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil; // gets the table path
        std::string reason;
    } cases[] = {
        {"damaged", [](const std::string& t) { testsupport::WriteFileBytes(t + ".DB", "junk"); },
         "Table is corrupted"},
        {"old Paradox table",
         [&](const std::string& t) { testsupport::WriteFileBytes(t + ".DB", paradox); },
         "Table is in the old Paradox format; bring it over with zolcopy SOURCE TARGET"},
        {"lock file that is a folder",
         [](const std::string& t) {
             ::unlink((t + ".LCK").c_str());
             ASSERT_EQ(::mkdir((t + ".LCK").c_str(), 0755), 0);
         },
         "the lock file " + cwd_ + "T.LCK is not a plain file"},
        {"lock file that is a link",
         [](const std::string& t) {
             ::unlink((t + ".LCK").c_str());
             ASSERT_EQ(::symlink("/tmp/elsewhere", (t + ".LCK").c_str()), 0);
         },
         "the lock file " + cwd_ + "T.LCK is not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string t = cwd_ + "T";
        { TPXTable make(t.c_str(), 5, kNames, kTypes, CREATE); }
        c.spoil(t);
        ScriptedResponder boxes;
        TPXTable table(t.c_str(), NOCREATE);
        EXPECT_NE(table.OpenTable(0, 0), 0);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Last().text, "Can't open the table " + t + ": " + c.reason);
        std::string rm = "rm -rf '" + t + "'.*";
        ASSERT_EQ(std::system(rm.c_str()), 0);
    }
    struct stat st;
    EXPECT_NE(::lstat("/tmp/elsewhere", &st), 0) << "a link must never be followed";
}

TEST_F(TableTest, FieldArrays) {
    TField fields[] = {{"KDNR", "A6"}, {"Name", "A30"}, {"Datum", "D"}, {}};
    TPXTable t("T5", fields, CREATE);
    EXPECT_EQ(t.GetStatus(), 0);
    ASSERT_EQ(t.OpenTable(0, 0), 0);
    std::vector<std::string> names;
    EXPECT_EQ(t.GetFieldNames(names), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"KDNR", "Name", "Datum"}));

    // 4096 entries before the end are refused.
    std::vector<TField> many(4097);
    for (int i = 0; i < 4096; ++i) many[static_cast<std::size_t>(i)] = TField("F", "A1");
    ScriptedResponder boxes;
    TPXTable big("T6", many.data(), CREATE);
    EXPECT_EQ(big.GetStatus(), PXT_TOOMANYFIELDS);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(TableTest, FieldContentForEachType) {
    TPXTable t("T7", 5, kNames, kTypes, CREATE);
    ASSERT_EQ(t.OpenTable(0, 1), 0);
    TABLEHANDLE th = t.GetHandle();
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    DATE d;
    ASSERT_EQ(PXDateEncode(2, 4, 1994, &d), 0);
    PXPutAlpha(rh, 1, "Müller-Lüdenscheidt");
    PXPutDate(rh, 2, d);
    PXPutDoub(rh, 3, 1234.5);
    PXPutShort(rh, 4, 12);
    PXPutDoub(rh, 5, -3.75);
    ASSERT_EQ(PXRecAppend(th, rh), 0);
    PXRecBufEmpty(rh);
    ASSERT_EQ(PXDateEncode(12, 24, 93, &d), 0); // a two-digit year is shown as 19xx
    PXPutDate(rh, 2, d);
    ASSERT_EQ(PXRecAppend(th, rh), 0);
    PXRecBufClose(rh);

    auto content = [&](const char* field, std::size_t size) {
        std::string buf(size + 8, '#');
        t.GetFieldContent(field, buf.data(), size);
        EXPECT_EQ(buf.substr(size), std::string(8, '#')) << "overrun by " << field;
        EXPECT_NE(std::memchr(buf.data(), 0, size), nullptr) << field << " not terminated";
        return std::string(buf.c_str());
    };
    ASSERT_EQ(t.SetFirst(), 0);
    EXPECT_EQ(content("NAME", 40), "Müller-Lüdenscheidt");
    EXPECT_EQ(content("Name", 7), "Müller"); // cut to the buffer, never overrun
    EXPECT_EQ(content("Geburt", 11), "4.2.1994");
    EXPECT_EQ(content("Geburt", 9), "");
    EXPECT_EQ(content("Betrag", 20), "1234.5");
    EXPECT_EQ(content("Anzahl", 20), "12");
    EXPECT_EQ(content("Menge", 20), "-3.75");
    EXPECT_EQ(content("Menge", 3), "-3");
    EXPECT_EQ(content("Nope", 10), "UFO");
    ASSERT_EQ(t.SetNext(), 0);
    EXPECT_EQ(content("Geburt", 11), "24.12.1993");
    EXPECT_EQ(content("Geburt", 10), "24.12.199"); // terminated within the size
    EXPECT_EQ(content("Name", 10), "");            // blank
    t.CloseTable();
    char closed[6];
    std::memset(closed, 'x', sizeof closed);
    t.GetFieldContent("Name", closed, sizeof closed);
    EXPECT_EQ(std::string(closed, sizeof closed), std::string("UFO\0\0\0", 6));
}

TEST_F(TableTest, PlainRecToStringWritesTheNumber) {
    TPXTable t("T8", NOCREATE);
    char out[16];
    EXPECT_EQ(t.RecToString(123, out, sizeof out), 0);
    EXPECT_STREQ(out, "123");
}
