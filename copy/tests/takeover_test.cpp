// The take-over in place: old files into a subfolder, copies in their
// places, all or nothing per table; the question and the summary at the
// start of zoleti and zolimp.
#include "copy/takeover.h"
#include "copy/tests/fixture.h"

#include "dbfimport/impapp.h"
#include "labels/app.h"
#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "wengine/wengine.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace copytest;
using testsupport::ReadFileBytes;
using testsupport::ScriptedResponder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

class TakeOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        // The tests append file names directly, so they count on Path() ending in a separator.
        data_ = dir_.Path();
    }
    // An old data directory: ADRESS with every kind of companion file in
    // mixed case, ADSELEK in lower case, and files that are no tables.
    void OldDirectory() {
        pxwriter::Table adress = AdressTable(12, "4.0", 850);
        WriteOld(data_ + "ADRESS.DB", adress);
        std::string error;
        // The two digits of an index file's extension are the field number in hexadecimal: field 3
        // gives X03, field 11 gives x0b.
        ASSERT_TRUE(pxwriter::WriteIndex(data_ + "ADRESS.X03", adress, {3}, error)) << error;
        ASSERT_TRUE(pxwriter::WriteIndex(data_ + "adress.x0b", adress, {11}, error)) << error;
        // Each file contains its own name, so a companion that ended up under another's name would
        // show in the byte comparison.
        for (const char* f : {"ADRESS.PX", "ADRESS.Y03", "adress.y0b", "ADRESS.VAL", "Adress.Tv",
                              "ADRESS.FAM", "ADRESS.XG0", "ADRESS.YG0"})
            WriteFileBytes(data_ + f, std::string("old ") + f);
        WriteOld(data_ + "adselek.db", AdressTable(3, "3.5", 850));
        WriteFileBytes(data_ + "adselek.px", "old index");
        WriteFileBytes(data_ + "ZOLAN.INI", "[Adress]\r\n");
        WriteFileBytes(data_ + "ADRESSEN.TXT", "a list");
    }
    // Takes regular files directly in the directory and skips subfolders, so paradox-alt and its
    // contents do not appear among the names of the data directory.
    std::set<std::string> Names(const std::string& dir) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.is_regular_file()) names.insert(e.path().filename().string());
        return names;
    }

    TempDir dir_;
    std::string data_;
};

TEST_F(TakeOverTest, OldFilesMoveIntoTheSubfolderAndCopiesTakeTheirPlaces) {
    OldDirectory();
    const auto before = Files(data_);
    zolcopy::TakeOverResult r = zolcopy::TakeOver(data_, {});
    ASSERT_EQ(r.tables.size(), 2u);
    for (const zolcopy::TableReport& t : r.tables) EXPECT_TRUE(t.ok) << t.name;
    EXPECT_EQ(r.tables[0].name, "ADRESS");
    EXPECT_EQ(r.tables[0].written, 12);
    EXPECT_EQ(r.tables[1].name, "ADSELEK");
    EXPECT_EQ(r.tables[1].written, 3);
    EXPECT_EQ(r.oldFolder, data_ + "paradox-alt/");

    // Every old file, byte for byte, in the subfolder.
    std::set<std::string> moved;
    for (const auto& [path, bytes] : before) {
        const std::string name = path.substr(data_.size());
        // These two belong to no table and have to stay where they are.
        if (name == "ZOLAN.INI" || name == "ADRESSEN.TXT") continue;
        moved.insert(name);
        EXPECT_EQ(ReadFileBytes(r.oldFolder + name), bytes) << name;
    }
    // Together with the byte comparison above this shows that the subfolder holds the old files
    // and nothing else.
    EXPECT_EQ(Names(r.oldFolder), moved);
    std::set<std::string> left = Names(data_);
    EXPECT_TRUE(left.count("ZOLAN.INI") && left.count("ADRESSEN.TXT"));
    // ADRESS.DB may be there again, since the copy takes that very name. For the other moved
    // names, adselek.db in lower case among them, nothing may be left.
    for (const std::string& name : moved)
        EXPECT_FALSE(left.count(name) && name != "ADRESS.DB") << name;

    EngineTable adress = ReadEngine(platform::AnsiPath(data_) + "ADRESS");
    ASSERT_EQ(adress.rows.size(), 12u);
    // The rows and columns read back count from 0, while AdressValue takes the field from 1:
    // column 2 is field 3.
    EXPECT_EQ(adress.rows[7][2], AdressValue(7, 3));
    EXPECT_EQ(ReadEngine(platform::AnsiPath(data_) + "ADSELEK").rows.size(), 3u);
    // The copies have the same names as the old tables but are in the engine's own format, so a
    // new search finds nothing to take over.
    EXPECT_TRUE(zolcopy::OldTables(data_).empty());
}

TEST_F(TakeOverTest, ATableThatCannotComeOverKeepsItsFilesInPlace) {
    OldDirectory();
    // ADSELEK with a character Windows-1252 lacks (a box-drawing line in 850).
    pxwriter::Table t = AdressTable(3, "5.0", 850);
    // The first row function still fills the other fields; the new one just replaces one cell.
    auto fill = t.row;
    t.row = [fill](std::int64_t r, std::vector<pxwriter::Cell>& c) {
        fill(r, c);
        // Row index 2 is record 3 in the message. "Rahmen " takes seven characters, so the first
        // line character stands at position 8, and byte C4 in code page 850 is U+2500.
        if (r == 2) c[2] = pxwriter::Text("Rahmen \xC4\xC4");
    };
    ::unlink((data_ + "adselek.db").c_str());
    WriteOld(data_ + "ADSELEK.DB", t);
    const std::string selek = ReadFileBytes(data_ + "ADSELEK.DB");
    zolcopy::TakeOverResult r = zolcopy::TakeOver(data_, {});
    ASSERT_EQ(r.tables.size(), 2u);
    // ADRESS goes over although ADSELEK fails, as each table stands for itself.
    EXPECT_TRUE(r.tables[0].ok);
    EXPECT_FALSE(r.tables[1].ok);
    EXPECT_NE(r.tables[1].errors.front().find("Satz 3, Feld NAME: U+2500 an Stelle 8"),
              std::string::npos)
        << Utf8(r.tables[1].errors.front());
    EXPECT_EQ(ReadFileBytes(data_ + "ADSELEK.DB"), selek);
    // The companion files stay with their table; moving the index alone would part it from its
    // data.
    EXPECT_TRUE(std::filesystem::exists(data_ + "adselek.px"));
    EXPECT_FALSE(std::filesystem::exists(r.oldFolder + "ADSELEK.DB"));
    ASSERT_EQ(zolcopy::OldTables(data_).size(), 1u);
    // The failed attempt must not leave a work file, which would carry "zolcopy" in its name.
    for (const std::string& n : Names(data_)) EXPECT_EQ(n.find("zolcopy"), std::string::npos) << n;
}

TEST_F(TakeOverTest, DeclinedOfferChangesNothing) {
    OldDirectory();
    const auto before = Files(data_);
    // Stands in for the message boxes from here on, so it has to exist, with its answer set,
    // before the offer is made.
    ScriptedResponder boxes;
    boxes.Answer(platform::IDNO);
    zolcopy::OfferParadoxTakeOver(nullptr, platform::AnsiPath(data_).c_str());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().caption, "FRAGE");
    EXPECT_EQ(boxes.Last().style, platform::MB_YESNO | platform::MB_ICONQUESTION);
    const std::string& q = boxes.Last().text;
    EXPECT_NE(q.find("Format der alten Programme (Paradox):\nADRESS, ADSELEK\n"), std::string::npos)
        << Utf8(q);
    EXPECT_NE(q.find("Unterordner paradox-alt"), std::string::npos) << Utf8(q);
    // Compares names and bytes below the directory, so a file moved into a subfolder would be
    // noticed as well.
    EXPECT_EQ(Files(data_), before);
}

TEST_F(TakeOverTest, AcceptedOfferSaysHowManyRowsEachTableHas) {
    OldDirectory();
    ScriptedResponder boxes;
    boxes.Answer(platform::IDYES);
    zolcopy::OfferParadoxTakeOver(nullptr, platform::AnsiPath(data_).c_str());
    // The question and then the summary; the one answer given above is for the question.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Last().caption, "Info");
    EXPECT_EQ(boxes.Last().text, "Übernahme der alten Tabellen:\nADRESS: 12 Sätze\nADSELEK: 3 "
                                 "Sätze\n\nDie alten Dateien liegen jetzt in\n" +
                                     platform::AnsiPath(data_) + "paradox-alt/\n");
    // Started again, the programs find only their own tables.
    boxes.Clear();
    zolcopy::OfferParadoxTakeOver(nullptr, platform::AnsiPath(data_).c_str());
    // No question at all, because the first run left no Paradox table in the directory.
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(TakeOverTest, ALaterTakeOverUsesANewSubfolder) {
    WriteOld(data_ + "ADRESS.DB", AdressTable(2));
    ASSERT_TRUE(zolcopy::TakeOver(data_, {}).tables[0].ok);
    ::rename((data_ + "ADRESS.DB").c_str(), (data_ + "ADRESS-neu.DB").c_str());
    // The finished copy was renamed to make room, so a second old ADRESS.DB can appear in the same
    // place, as when someone puts old data back.
    WriteOld(data_ + "ADRESS.DB", AdressTable(5));
    zolcopy::TakeOverResult r = zolcopy::TakeOver(data_, {});
    ASSERT_TRUE(r.tables[0].ok);
    EXPECT_EQ(r.oldFolder, data_ + "paradox-alt-2/");
    // The first subfolder keeps its file; sharing one folder would have set two files named
    // ADRESS.DB against each other.
    EXPECT_TRUE(std::filesystem::exists(data_ + "paradox-alt/ADRESS.DB"));
}

TEST_F(TakeOverTest, AnInterruptedTakeOverIsFinishedOrUndoneAtTheNextStart) {
    // Killed after the old files moved, before the copy took their place.
    WriteOld(data_ + "ADRESS.DB", AdressTable(7));
    ASSERT_TRUE(zolcopy::TakeOver(data_, {}).tables[0].ok);
    // A complete take-over is turned back by one step: the old file is already in the subfolder,
    // and the finished copy still has its interim name.
    ASSERT_EQ(::rename((data_ + "ADRESS.DB").c_str(), (data_ + "ADRESS.zolcopy-fertig.DB").c_str()),
              0);
    // Killed while ADSELEK was still being copied: its old file is in place.
    WriteOld(data_ + "ADSELEK.DB", AdressTable(2));
    const char* names[] = {"NR"};
    const char* types[] = {"A4"};
    // A work table beside an old file that has not moved means the copy was not finished, so it
    // has to be thrown away and not put in place.
    ASSERT_EQ(
        PXTblCreate((platform::AnsiPath(data_) + "ADSELEK.zolcopy-neu").c_str(), 1, names, types),
        0);

    ScriptedResponder boxes;
    // Even with No as the answer, the leftovers of the interrupted run are dealt with.
    boxes.Answer(platform::IDNO);
    zolcopy::OfferParadoxTakeOver(nullptr, platform::AnsiPath(data_).c_str());
    ASSERT_EQ(boxes.Count(), 1u);
    // ADRESS is missing from the question because its take-over was completed; ADSELEK was undone
    // and is offered again.
    EXPECT_NE(boxes.Last().text.find("(Paradox):\nADSELEK\n"), std::string::npos)
        << Utf8(boxes.Last().text);
    // The seven rows come from the finished copy, which has moved to its proper name.
    EXPECT_EQ(ReadEngine(platform::AnsiPath(data_) + "ADRESS").rows.size(), 7u);
    for (const std::string& n : Names(data_)) EXPECT_EQ(n.find("zolcopy"), std::string::npos) << n;
}

// The programs' start-up: an installation whose data directory holds old tables.
class ProgramStartTest : public TakeOverTest {
protected:
    void SetUp() override {
        // Has to run first, as it sets data_, which the INI file and the table below need.
        TakeOverTest::SetUp();
        ini_ = prog_.File("ZOLAN.INI");
        const std::string d = platform::AnsiPath(data_);
        // Both sections point to the same data directory, so either program finds the old ADRESS
        // there.
        WriteFileBytes(ini_, "[Adress]\r\nDaten=" + d + "\r\n[Zoleti]\r\nDaten=" + d +
                                 "\r\nFormdatei=" + prog_.File("etidat.dat") + "\r\n");
        WriteFileBytes(prog_.File("etidat.dat"), "");
        WriteOld(data_ + "ADRESS.DB", AdressTable(4));
    }
    TempDir prog_;
    std::string ini_;
};

TEST_F(ProgramStartTest, ZoletiOffersTheTakeOver) {
    ScriptedResponder boxes;
    boxes.Answer(platform::IDYES);
    TEtiApp app("ZOLETI", ini_);
    app.InitInstance();
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].caption, "FRAGE");
    // The question belongs to the main window, so that window must exist before the offer is made.
    EXPECT_EQ(boxes.Calls()[0].owner, app.MainWindow());
    EXPECT_NE(boxes.Last().text.find("ADRESS: 4 Sätze"), std::string::npos)
        << Utf8(boxes.Last().text);
}

TEST_F(ProgramStartTest, ZolimpOffersTheTakeOver) {
    ScriptedResponder boxes;
    boxes.Answer(platform::IDNO);
    TImportApp app("ZOLIMP", ini_);
    app.InitInstance();
    // After No there is no summary, so the question stays the one box, and the old table is still
    // there to be offered next time.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().caption, "FRAGE");
    EXPECT_EQ(zolcopy::OldTables(data_).size(), 1u);
}

} // namespace
