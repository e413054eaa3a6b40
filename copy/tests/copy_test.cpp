// Copies of whole data directories: old Paradox tables of every version and
// code page, and the engine's own tables, read back through the engine.
#include "copy/copier.h"
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxhold.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

using namespace copytest;
using pxwriter::Cell;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using zolcopy::CopyDirectory;
using zolcopy::CopyOptions;
using zolcopy::FieldKind;
using zolcopy::FieldSpec;
using zolcopy::TableReport;

namespace {

// Gives each test its own pair of empty directories: old tables are put into `src_`, `Copy` brings
// them to `dst_`, and the checks read the result there.
class CopyTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on an engine that
    // did not start.
    void SetUp() override { ASSERT_EQ(TheEngine.EngineOK(), 1); }

    // `error` stands for the copy as a whole and must stay empty here. What goes wrong with one
    // table is in its TableReport, so tests that expect refused tables can use this too.
    std::vector<TableReport> Copy(const CopyOptions& o = {}) {
        std::string error;
        std::vector<TableReport> r = CopyDirectory(src_.Path(), dst_.Path(), o, error);
        EXPECT_EQ(error, "");
        return r;
    }
    // The report's errors (Windows-1252) one per line, and the same for the eye.
    static std::string Errors(const TableReport& r) { return Joined(r.errors); }
    static std::string Utf8(const std::string& ansi) { return platform::AnsiToUtf8(ansi); }

    // The table files of the target directory.
    std::vector<std::string> TargetFiles() {
        // The names come in the sorted order of the map from `Files`, so expected lists must be
        // sorted as well. The match is on upper-case ".DB", which leaves companions such as
        // indexes out.
        std::vector<std::string> names;
        for (const auto& [path, bytes] : Files(dst_.Path()))
            if (path.size() > 3 && path.compare(path.size() - 3, 3, ".DB") == 0)
                names.push_back(path.substr(dst_.Path().size()));
        return names;
    }
    // Each text ends in a newline, the last one too; a comparison with the whole string has to
    // include it.
    static std::string Joined(const std::vector<std::string>& texts) {
        std::string s;
        for (const std::string& t : texts) s += t + "\n";
        return s;
    }

    TempDir src_, dst_;
};

FieldSpec F(const char* name, FieldKind k, int size) {
    FieldSpec f;
    f.name = name;
    f.kind = k;
    f.size = size;
    return f;
}

// A keyed table of the given old fields whose rows come from `row`.
pxwriter::Table Old(std::vector<FieldSpec> fields, std::int64_t rows,
                    std::function<void(std::int64_t, std::vector<Cell>&)> row,
                    int codePage = 1252) {
    // The key is the first field alone, so `row` must give column 0 a different value in each row
    // unless a key violation is wanted. `row` gets the row number counted from 0.
    pxwriter::Table t;
    t.fields = std::move(fields);
    t.keyFields = 1;
    t.codePage = codePage;
    t.rows = rows;
    t.row = std::move(row);
    return t;
}

struct VersionCase {
    const char* version;
    int codePage;
};

// CopyTest is a plain fixture without parameters, so the parameter interface is added as a second
// base to make TEST_P possible.
class AdressVersions : public CopyTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(AdressVersions, EveryFieldComesOverExactly) {
    const VersionCase c = GetParam();
    WriteOld(src_.File("ADRESS.DB"), AdressTable(300, c.version, c.codePage));
    CopyOptions o;
    // Versions 3.x name no code page: it is given, as the user would.
    o.source.codePage = c.codePage;
    // Marks the code page as the user's choice. Without it a 3.x table would be read in the
    // default 850, as the dry-run test shows, and the 3.5 case in 437 would not be tested as such.
    o.source.codePageGiven = true;
    std::vector<TableReport> r = Copy(o);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EXPECT_EQ(r[0].read, 300);
    EXPECT_EQ(r[0].written, 300);

    EngineTable t = ReadEngine(dst_.Path() + "ADRESS");
    ASSERT_EQ(t.error, 0);
    ASSERT_EQ(t.rows.size(), 300u);
    // Engine fields count from 1, the vectors from 0, hence the `f - 1` on each access.
    for (int f = 1; f <= AdressFieldCount; ++f)
        EXPECT_EQ(t.types[f - 1u], AdressFieldTypes[f - 1]) << AdressFieldNames[f - 1];
    // ASSERT stops at the first wrong value; 300 rows of 20 fields could otherwise print 6000
    // failures. `r2` is the row number from 0, the same number `AdressValue` takes.
    for (std::size_t r2 = 0; r2 < t.rows.size(); ++r2)
        for (int f = 1; f <= AdressFieldCount; ++f)
            ASSERT_EQ(t.rows[r2][f - 1u], AdressValue(static_cast<std::int64_t>(r2), f))
                << "row " << r2 << " field " << AdressFieldNames[f - 1];
}

INSTANTIATE_TEST_SUITE_P(, AdressVersions,
                         ::testing::Values(VersionCase{"3.0", 850}, VersionCase{"3.5", 437},
                                           VersionCase{"4.0", 437}, VersionCase{"4.0", 850},
                                           VersionCase{"5.0", 850}, VersionCase{"5.0", 1252},
                                           VersionCase{"7.0", 1252}, VersionCase{"7.0", 437}),
                         [](const auto& info) {
                             // Test names may hold letters and digits but no dot, so "3.0" with
                             // 850 becomes V30_CP850.
                             std::string v = info.param.version;
                             v.erase(v.find('.'), 1);
                             return "V" + v + "_CP" + std::to_string(info.param.codePage);
                         });

// Row 0 has nothing but its key, to show that blanks stay blank and do not turn into 0. The other
// rows carry extreme or inexact values, which a conversion by way of rounded text would change.
TEST_F(CopyTest, NumbersCurrencyShortsAndDatesKeepTheirValues) {
    WriteOld(src_.File("WERTE.DB"),
             Old({F("NR", FieldKind::Alpha, 4), F("ZAHL", FieldKind::Number, 8),
                  F("GELD", FieldKind::Currency, 8), F("KURZ", FieldKind::Short, 2),
                  F("DATUM", FieldKind::Date, 4)},
                 4, [](std::int64_t r, std::vector<Cell>& c) {
                     c[0] = pxwriter::Text("N" + std::to_string(r));
                     if (r == 0) return; // all blank
                     // Row r takes nums[r]; the first entry just fills the place of row 0, which
                     // has returned by now. 0.1 + 0.2 is not exactly 0.3, so a lost last bit would
                     // show.
                     const double nums[] = {0, 1234.5678, -1e-300, 0.1 + 0.2};
                     c[1] = pxwriter::Number(nums[r]);
                     c[2] = pxwriter::Number(-nums[r] * 3);
                     // Row 1 gets a real 0, which has to come back as "0" and not as the empty
                     // text of a blank.
                     c[3] = pxwriter::Integer(r == 2 ? -32767 : r == 3 ? 32767 : 0);
                     // Row 1 is an ordinary date, rows 2 and 3 are the first day of year 1 and the
                     // last of year 9999.
                     c[4] = pxwriter::Integer(r == 1   ? pxwriter::Day(1994, 2, 4)
                                              : r == 2 ? pxwriter::Day(1, 1, 1)
                                                       : pxwriter::Day(9999, 12, 31));
                 }));
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EngineTable t = ReadEngine(dst_.Path() + "WERTE");
    EXPECT_EQ(t.types, (std::vector<std::string>{"A4", "N", "$", "S", "D"}));
    // Same format as in `ReadEngine`. Seventeen significant digits tell any two doubles apart, so
    // equal texts mean equal values.
    auto g = [](double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", v);
        return std::string(b);
    };
    const std::vector<std::vector<std::string>> expected = {
        {"N0", "", "", "", ""},
        {"N1", "1234.5678", g(-1234.5678 * 3), "0", "4.2.1994"},
        {"N2", "-1e-300", g(1e-300 * 3), "-32767", "1.1.1"},
        {"N3", g(0.1 + 0.2), g(-(0.1 + 0.2) * 3), "32767", "31.12.9999"},
    };
    EXPECT_EQ(t.rows, expected);
}

// The two characters after the X are a field number in hexadecimal: X03 is field 3, x0b is field
// 11. XG0 and XG1 say nothing about their fields by name; the first covers field 15 alone and
// comes over as index 15, the second covers two fields and is left out with a note.
TEST_F(CopyTest, KeysAndSecondaryIndexesComeOver) {
    pxwriter::Table adress = AdressTable(50);
    WriteOld(src_.File("ADRESS.DB"), adress);
    std::string error;
    ASSERT_TRUE(pxwriter::WriteIndex(src_.File("ADRESS.X03"), adress, {3}, error)) << error;
    // The lower-case name checks that an index is matched to its table whatever the case of its
    // letters.
    ASSERT_TRUE(pxwriter::WriteIndex(src_.File("adress.x0b"), adress, {11}, error)) << error;
    ASSERT_TRUE(pxwriter::WriteIndex(src_.File("ADRESS.XG0"), adress, {15}, error)) << error;
    ASSERT_TRUE(pxwriter::WriteIndex(src_.File("ADRESS.XG1"), adress, {3, 4}, error)) << error;
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EXPECT_EQ(r[0].keyFields, 1);
    EXPECT_EQ(r[0].secondary, (std::vector<int>{3, 11, 15}));
    EXPECT_NE(Joined(r[0].notes).find("XG1 über 2 Felder nicht übernommen"), std::string::npos)
        << Utf8(Joined(r[0].notes));
    const std::string target = dst_.Path() + "ADRESS";
    for (int index : {3, 11, 15}) {
        // Opening the copy on the index shows that it exists in the target and not just in the
        // report.
        PXTableHandle h(target.c_str(), index);
        EXPECT_EQ(h.Status(), 0) << "index " << index;
    }
    PXTableHandle h(target.c_str());
    PXRecordBuffer b(h.Handle());
    // Two key fields are asked for where the copy has one, so the engine must refuse the argument:
    // the key did not grow wider on the way.
    EXPECT_EQ(PXSrchKey(h.Handle(), b.Handle(), 2, PXSEARCHFIRST), PXERR_INVARG);
    PXPutAlpha(b.Handle(), 1, "000050");
    PXPutAlpha(b.Handle(), 1, "000001");
    // 000001 is the number of the first copied row. The violation shows that the engine enforces
    // the key in the copy.
    EXPECT_EQ(PXRecAppend(h.Handle(), b.Handle()), PXERR_KEYVIOL);
}

TEST_F(CopyTest, NoRowsAndThousandsOfRows) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(4321, "5.0", 850));
    WriteOld(src_.File("ADSELEK.DB"), AdressTable(0, "4.0", 437));
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 2u);
    for (const TableReport& t : r) EXPECT_TRUE(t.ok) << Utf8(Errors(t));
    EXPECT_EQ(ReadEngine(dst_.Path() + "ADRESS").rows.size(), 4321u);
    // A table without rows must still arrive with its structure: it opens without error and has
    // all 20 fields.
    EngineTable empty = ReadEngine(dst_.Path() + "ADSELEK");
    EXPECT_EQ(empty.error, 0);
    EXPECT_EQ(empty.rows.size(), 0u);
    EXPECT_EQ(empty.types.size(), 20u);
}

TEST_F(CopyTest, KeyViolationsAreReportedWithBothRowsAndNothingIsWritten) {
    pxwriter::Table t = AdressTable(12);
    // The old engine let two rows with one number through, after a crash.
    auto fill = t.row;
    // The original callback is held by value and fills the whole row first; then the key alone is
    // overwritten. Row 8 counted from 0 is Satz 9 and loses 000009 to 000005, the number of Satz
    // 5. Rows 10 and 11, Satz 11 and 12, both get 000002, the number of Satz 2.
    t.row = [fill](std::int64_t r, std::vector<Cell>& c) {
        fill(r, c);
        if (r == 8) c[0] = pxwriter::Text("000005");
        if (r == 10 || r == 11) c[0] = pxwriter::Text("000002");
    };
    WriteOld(src_.File("ADRESS.DB"), t);
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r[0].ok);
    const std::string errors = Errors(r[0]);
    EXPECT_NE(errors.find("Satz 5 (KDNR 000005, "), std::string::npos) << Utf8(errors);
    EXPECT_NE(errors.find(" und Satz 9 (KDNR 000005, "), std::string::npos) << Utf8(errors);
    // `AdressValue(1, 2)` is the second field of Satz 2, since its rows count from 0 and its
    // fields from 1. The report shows it beside the key so that a user can tell the rows apart.
    EXPECT_NE(errors.find("Satz 2 (KDNR 000002, " + AdressValue(1, 2)), std::string::npos)
        << Utf8(errors);
    // Three rows share 000002 and must be named in one list, "Satz 2, Satz 11 und Satz 12", not as
    // separate pairs.
    EXPECT_NE(errors.find(", Satz 11 (KDNR 000002) und"), std::string::npos) << Utf8(errors);
    EXPECT_NE(errors.find(" und Satz 12 (KDNR 000002, "), std::string::npos) << Utf8(errors);
    // Counts the rows whose key was already there, which are Satz 9, 11 and 12; the first holder
    // of each key is not among them.
    EXPECT_NE(errors.find("3 Sätze mit einem Schlüssel"), std::string::npos) << Utf8(errors);
    EXPECT_EQ(TargetFiles(), std::vector<std::string>{});
}

TEST_F(CopyTest, CharactersWindows1252CannotHoldFailTheTableUnlessReplaced) {
    pxwriter::Table t = AdressTable(3, "7.0", 1250);
    auto fill = t.row;
    // Column 2 is the field NAME. In code page 1250 the byte 0xB3 is U+0142 and 0xB9 is U+0105,
    // and Windows-1252 has neither.
    t.row = [fill](std::int64_t r, std::vector<Cell>& c) {
        fill(r, c);
        if (r == 1) c[2] = pxwriter::Text("Mi\xB3osz \xB9"); // Miłosz ą
    };
    WriteOld(src_.File("ADRESS.DB"), t);
    // Same code page but none of those characters: what counts is the text found, not the code
    // page of the table.
    WriteOld(src_.File("ADSELEK.DB"), AdressTable(2, "7.0", 1250));
    std::vector<TableReport> refused = Copy();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_FALSE(refused[0].ok);
    const std::string errors = Errors(refused[0]);
    // The report counts places from 1, unlike `Unmappable::pos`: M is 1, i is 2, the first bad
    // character 3, the one after the space 8.
    EXPECT_NE(errors.find("Satz 2, Feld NAME: U+0142 an Stelle 3, U+0105 an Stelle 8 "
                          "(\"Mi?osz ?\") hat in Windows-1252 keinen Platz"),
              std::string::npos)
        << Utf8(errors);
    EXPECT_TRUE(refused[1].ok) << "the other table still comes over";
    EXPECT_EQ(TargetFiles(), std::vector<std::string>{"ADSELEK.DB"});

    CopyOptions o;
    // With a substitute given, the same finding moves from the errors to the notes and the table
    // is written.
    o.source.substitute = '_';
    // ADSELEK is in the target since the first run and would be refused without this.
    o.replace = true;
    std::vector<TableReport> replaced = Copy(o);
    ASSERT_TRUE(replaced[0].ok) << Utf8(Errors(replaced[0]));
    EXPECT_NE(Joined(replaced[0].notes)
                  .find("Satz 2, Feld NAME: U+0142 an Stelle 3, U+0105 an Stelle 8 (\"Mi_osz "
                        "_\") durch \"_\" ersetzt"),
              std::string::npos)
        << Utf8(Joined(replaced[0].notes));
    EXPECT_EQ(ReadEngine(dst_.Path() + "ADRESS").rows[1][2], "Mi_osz _");
}

TEST_F(CopyTest, AnExistingTableIsReplacedOnlyWhenAsked) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(5));
    ASSERT_TRUE(Copy()[0].ok);
    WriteOld(src_.File("ADRESS.DB"), AdressTable(9));
    // Taken after the source has changed to 9 rows. Names and bytes must be the same after the
    // refusal, so even a partly written or renamed file would show.
    const auto before = Files(dst_.Path());

    std::vector<TableReport> refused = Copy();
    EXPECT_FALSE(refused[0].ok);
    EXPECT_NE(Errors(refused[0]).find("besteht im Ziel schon"), std::string::npos);
    EXPECT_EQ(Files(dst_.Path()), before);

    CopyOptions o;
    o.replace = true;
    std::vector<TableReport> replaced = Copy(o);
    EXPECT_TRUE(replaced[0].ok) << Utf8(Errors(replaced[0]));
    EXPECT_EQ(ReadEngine(dst_.Path() + "ADRESS").rows.size(), 9u);
    // Nothing of the replaced table may remain beside the new one under another .DB name.
    EXPECT_EQ(TargetFiles(), std::vector<std::string>{"ADRESS.DB"});
}

TEST_F(CopyTest, TheSourceIsNeverWritten) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(40));
    WriteOld(src_.File("adselek.db"), AdressTable(3));
    // Not a table at all, so the failing path is covered by the promise too.
    WriteFileBytes(src_.File("KAPUTT.DB"), std::string(3000, 'x'));
    const auto before = Files(src_.Path());
    // The results do not matter here. The first run copies into an empty target, the second
    // replaces what the first left, and neither may change a byte of the source.
    Copy();
    CopyOptions o;
    o.replace = true;
    Copy(o);
    EXPECT_EQ(Files(src_.Path()), before);
}

TEST_F(CopyTest, TablesAreFoundByContentWhateverTheCaseOfTheirNames) {
    WriteOld(src_.File("adress.db"), AdressTable(4));
    WriteOld(src_.File("Adselek.Db"), AdressTable(2));
    // Two files that differ just in case, as a case-sensitive file system allows. Both would
    // become ADTELE in the target, so both are refused instead of one winning by chance.
    WriteOld(src_.File("ADTELE.DB"), AdressTable(1));
    WriteOld(src_.File("adtele.db"), AdressTable(1));
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 4u);
    // Looked up by file name, so the test does not depend on the order of the reports.
    std::map<std::string, std::string> outcome;
    for (const TableReport& t : r) outcome[t.file] = t.name + (t.ok ? " ok" : " " + Errors(t));
    EXPECT_EQ(outcome["adress.db"], "ADRESS ok");
    EXPECT_EQ(outcome["Adselek.Db"], "ADSELEK ok");
    EXPECT_NE(outcome["ADTELE.DB"].find("mehrere Tabellen heißen ADTELE"), std::string::npos);
    EXPECT_NE(outcome["adtele.db"].find("mehrere Tabellen heißen ADTELE"), std::string::npos);
    EXPECT_EQ(TargetFiles(), (std::vector<std::string>{"ADRESS.DB", "ADSELEK.DB"}));
}

TEST_F(CopyTest, DamagedAndForeignFilesFailAloneAndLeaveNothingBehind) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(30));
    WriteOld(src_.File("ADSELEK.DB"), AdressTable(300));
    std::string cut = ReadFileBytes(src_.File("ADSELEK.DB"));
    // The head of the file stays whole and the last 5000 bytes are gone. The 300 rows make the
    // file longer than that; with a shorter one the subtraction would wrap around and `substr`
    // would return everything uncut.
    WriteFileBytes(src_.File("ADSELEK.DB"), cut.substr(0, cut.size() - 5000));
    WriteFileBytes(src_.File("NOTIZEN.DB"),
                   "Dies ist eine Textdatei und keine Tabelle, auch wenn sie so heißt.");
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 3u);
    // The reports come sorted by table name: ADRESS, ADSELEK, NOTIZEN.
    EXPECT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EXPECT_NE(Errors(r[1]).find("abgeschnitten"), std::string::npos) << Utf8(Errors(r[1]));
    EXPECT_NE(Errors(r[2]).find("weder eine Paradox-Tabelle noch"), std::string::npos)
        << Utf8(Errors(r[2]));
    EXPECT_EQ(TargetFiles(), std::vector<std::string>{"ADRESS.DB"});
}

TEST_F(CopyTest, SideTableComesOverAndFailsAloneWithoutItsMbFile) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(3));
    WriteOld(src_.File("ADMEMO.DB"),
             Old({F("KDNR", FieldKind::Alpha, 6), F("NOTIZ", FieldKind::Memo, 30),
                  F("ANZAHL", FieldKind::Long, 4)},
                 2, [](std::int64_t r, std::vector<Cell>& c) {
                     c[0] = pxwriter::Text("00000" + std::to_string(r + 1));
                     // Far longer than the field's 30 bytes, so the text has to be fetched from
                     // the .MB file.
                     c[1] = pxwriter::Text(std::string(3000, 'm'));
                     c[2] = pxwriter::Integer(-7 * r);
                 }));
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 2u);
    // ADMEMO sorts before ADRESS, so r[0] is the memo table here and in the second run below.
    EXPECT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EXPECT_TRUE(r[1].ok) << Utf8(Errors(r[1]));
    EngineTable memo = ReadEngine(dst_.Path() + "ADMEMO");
    EXPECT_EQ(memo.types, (std::vector<std::string>{"A6", "M20", "I"}));
    ASSERT_EQ(memo.rows.size(), 2u);
    EXPECT_EQ(memo.rows[1][1], std::string(3000, 'm'));
    EXPECT_EQ(memo.rows[1][2], "-7");

    // Takes away the memo file while the copy of the first run stands in the target. With
    // `replace` set, the failure must show before that copy is given up.
    ASSERT_EQ(::unlink(src_.File("ADMEMO.MB").c_str()), 0);
    CopyOptions o;
    o.replace = true;
    r = Copy(o);
    EXPECT_TRUE(r[1].ok) << Utf8(Errors(r[1]));
    EXPECT_EQ(Errors(r[0]), "die Memo-/BLOB-Datei ADMEMO.MB fehlt\n");
    EXPECT_EQ(ReadEngine(dst_.Path() + "ADMEMO").rows.size(), 2u) << "the earlier copy stays";
}

TEST_F(CopyTest, EngineTablesComeOverWithTheirKeysAndIndexes) {
    const std::string from = src_.Path() + "KUNDEN";
    const char* names[] = {"NR", "TEIL", "NAME", "BETRAG", "ANZAHL", "SEIT"};
    const char* types[] = {"A6", "S", "A30", "$", "N", "D"};
    ASSERT_EQ(PXTblCreate(from.c_str(), 6, names, types), 0);
    // The key is the pair NR and TEIL, the secondary index lies on NAME. Both are created while
    // the table is empty, so each append below has to keep them up.
    FIELDHANDLE key[] = {1, 2}, name = 3;
    ASSERT_EQ(PXKeyAdd(from.c_str(), 2, key, PXPRIMARY), 0);
    ASSERT_EQ(PXKeyAdd(from.c_str(), 1, &name, PXINCSECONDARY), 0);
    {
        // The block closes the table and the buffer before `Copy` opens the same files.
        PXTableHandle h(from.c_str());
        PXRecordBuffer b(h.Handle());
        for (int i = 0; i < 25; ++i) {
            // Needed because the buffer keeps its values from row to row. Row 3 sets no NAME and
            // would otherwise inherit "Weiß" from row 2, and the blanks this test wants to carry
            // over would be missing.
            PXRecBufEmpty(b.Handle());
            // Seven different values for 25 rows, so NR repeats; TEIL, set to i, makes the pair
            // unique.
            PXPutAlpha(b.Handle(), 1, ("K" + std::to_string(i % 7)).c_str());
            PXPutShort(b.Handle(), 2, static_cast<short>(i));
            if (i % 3) PXPutAlpha(b.Handle(), 3, i % 2 ? "Müller" : "Weiß");
            PXPutDoub(b.Handle(), 4, i * 0.01);
            if (i % 4) PXPutDoub(b.Handle(), 5, -i / 3.0);
            PXPutDate(b.Handle(), 6, 700000 + i);
            ASSERT_EQ(PXRecAppend(h.Handle(), b.Handle()), 0);
        }
    }
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EXPECT_EQ(r[0].keyFields, 2);
    EXPECT_EQ(r[0].secondary, std::vector<int>{3});
    // Both sides are read by the same function, so source and copy are compared as the engine
    // shows them, row order included.
    EngineTable a = ReadEngine(from), b = ReadEngine(dst_.Path() + "KUNDEN");
    EXPECT_EQ(b.types, a.types);
    EXPECT_EQ(b.rows, a.rows);
    PXTableHandle byName((dst_.Path() + "KUNDEN").c_str(), 3);
    EXPECT_EQ(byName.Status(), 0);
}

TEST_F(CopyTest, DryRunReadsEverythingAndChangesNothing) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(77, "3.5", 437));
    // A directory that does not exist yet, to prove that a dry run does not even create its
    // target. `Copy` is bypassed because it goes to `dst_` itself.
    const std::string target = dst_.Path() + "neu/";
    CopyOptions o;
    o.dryRun = true;
    std::string error;
    std::vector<TableReport> r = CopyDirectory(src_.Path(), target, o, error);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ok) << Utf8(Errors(r[0]));
    EXPECT_EQ(r[0].read, 77);
    // All 77 rows are read and checked, yet the count of written rows stays 0.
    EXPECT_EQ(r[0].written, 0);
    // The table was written in 437, but a 3.5 header cannot say so and no code page is given, so
    // 850 is assumed and the description has to admit it.
    EXPECT_EQ(platform::AnsiToUtf8(r[0].description),
              "Paradox 3.5, Codepage 850 (Tabellenkopf ohne Codepage, Vorgabe)");
    EXPECT_EQ(r[0].fields.size(), 20u);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CopyTest, AStoppedCopyLeavesNoTableBehind) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(9000));
    WriteOld(src_.File("ADSELEK.DB"), AdressTable(10));
    // The type a signal handler may set. The copy gets its address, so it must live until `Copy`
    // returns.
    volatile std::sig_atomic_t stop = 0;
    CopyOptions o;
    o.stop = &stop;
    o.progress = [&](const std::string&, std::int64_t done, std::int64_t) {
        // The flag goes up in the middle of the 9000 rows. The error text below expects the copy
        // to notice it right at 4096, before it reads any further.
        if (done >= 4096) stop = 1;
    };
    std::vector<TableReport> r = Copy(o);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(Errors(r[0]).find("abgebrochen nach 4096"), std::string::npos) << Utf8(Errors(r[0]));
    // The flag stays set, so the second table, with 10 rows, is given up as well although it never
    // came near 4096.
    EXPECT_NE(Errors(r[1]).find("abgebrochen"), std::string::npos);
    EXPECT_EQ(TargetFiles(), std::vector<std::string>{});
}

TEST_F(CopyTest, WorkTablesOfAnInterruptedCopyAreFinishedOrRemoved) {
    // What a copy killed at each step leaves: a copy half written, a finished
    // copy that had not taken its place, and a replaced table whose
    // successor never arrived.
    const std::string dst = dst_.Path();
    const char* names[] = {"NR"};
    const char* types[] = {"A4"};
    // Expected for each: the half-written "-neu" of ADRESS goes, the "-fertig" of ADSELEK takes
    // its name, and the "-alt" of ADTELE gets its name back since no ADTELE exists. ADMEMO stands
    // beside its "-alt", so the new table stays and the old one goes.
    for (const char* t : {"ADRESS.zolcopy-neu", "ADSELEK.zolcopy-fertig", "ADTELE.zolcopy-alt",
                          "ADMEMO", "ADMEMO.zolcopy-alt"})
        ASSERT_EQ(PXTblCreate((dst + t).c_str(), 1, names, types), 0) << t;
    // An unrelated table in the source: the cleaning up belongs to the target directory and must
    // not depend on which tables are copied.
    WriteOld(src_.File("ADSONST.DB"), AdressTable(1));
    std::vector<TableReport> r = Copy();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].ok);
    EXPECT_EQ(TargetFiles(),
              (std::vector<std::string>{"ADMEMO.DB", "ADSELEK.DB", "ADSONST.DB", "ADTELE.DB"}));
}
} // namespace
