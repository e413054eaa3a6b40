// Every field type of the old tables read whole: numbers, dates, logical,
// BCD, bytes, and memos and blobs from the .MB file, blank ones too; a
// missing or damaged .MB is named with the row and field it fails.
#include "copy/copier.h"
#include "copy/source.h"
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxhold.h"
#include "wengine/wengine.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace copytest;
using pxwriter::Blank;
using pxwriter::Cell;
using pxwriter::Integer;
using pxwriter::Number;
using pxwriter::Text;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using zolcopy::FieldKind;
using zolcopy::FieldSpec;
using zolcopy::Value;

namespace {

// Builds one table that holds each field kind under test, writes it in the old format and checks
// what the copier's readers and the copy itself make of it. SideTable describes the fields and
// four rows, SetUp writes them as ADMEMO.DB with its .MB, and the tests read them back through
// ReadAll or copy them on through the engine. Fields are addressed by position, so the order in
// SideTable binds the row callback, the expectations and the engine calls, which count from 1.
// Several tests damage or rewrite the files in the fixture's directory before reading again.
FieldSpec F(const char* name, FieldKind k, int size = 0, int decimals = 0) {
    FieldSpec f;
    f.name = name;
    f.kind = k;
    f.size = size;
    f.decimals = decimals;
    // Size 0 asks for the fixed width of the kind. Kinds without one, such as Alpha or Memo, must
    // be given a size, or they fall to the default branch and keep 0.
    if (!size) {
        zolcopy::FieldSpec probe;
        switch (k) {
        case FieldKind::Short:
            f.size = 2;
            break;
        case FieldKind::Date:
        case FieldKind::Long:
        case FieldKind::Time:
        case FieldKind::AutoInc:
            f.size = 4;
            break;
        case FieldKind::Number:
        case FieldKind::Currency:
        case FieldKind::Timestamp:
            f.size = 8;
            break;
        case FieldKind::Logical:
            f.size = 1;
            break;
        // The width is the same for any number of decimals, which travel separately in f.decimals.
        case FieldKind::Bcd:
            f.size = 17;
            break;
        default:
            break;
        }
    }
    return f;
}

// A reproducible pattern, so a test can rebuild the expected bytes from length and seed alone.
// Bytes(100, 2) starts 2, 9, 16. As 7 and 256 share no factor, 256 bytes in a row hold every byte
// value once, zero included, so a reader that stops at a NUL is noticed.
std::string Bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

// A graphic as the old engine stores it: 8 bytes of its own before the picture.
std::string GraphicValue(const std::string& picture) {
    // The first four bytes stay zero and the next four hold the picture's length, lowest byte
    // first: 3000 is 0x0BB8 and becomes B8 0B 00 00. The tests expect the reader to return the
    // picture without these eight bytes.
    std::string v(8, '\0');
    for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<char>(picture.size() >> (8 * i));
    return v + picture;
}

// At least 5000 bytes, so more than the 4096-byte step at which BlockOf walks the .MB file. The
// umlauts make a wrong code page show up in the text.
const std::string kLongMemo = [] {
    std::string s;
    while (s.size() < 5000) s += "Grüße aus Köln, Straße 7 - ";
    return s;
}();

// Already in code page 850, the one SideTable declares, because the name goes into the table as
// raw bytes.
const std::string kSizeName = Encode("Größe", 850);

// A side table in code page 850 with every kind of field.
pxwriter::Table SideTable() {
    pxwriter::Table t;
    // The position here is the index used for c[] and for the values read. STEMPEL, for example,
    // is index 8 here but field 9 for the engine. The size of a memo or blob field counts 10 bytes
    // on top of its leader: NOTIZ with 30 shows up as M20 in the copy, DATEN with 15 as B5.
    t.fields = {F("NR", FieldKind::Alpha, 6),        F("NOTIZ", FieldKind::Memo, 30),
                F("BILD", FieldKind::Graphic, 20),   F("DATEN", FieldKind::Blob, 15),
                F("FORMAT", FieldKind::FmtMemo, 20), F("LANG", FieldKind::Long),
                F("ZAEHLER", FieldKind::AutoInc),    F("ZEIT", FieldKind::Time),
                F("STEMPEL", FieldKind::Timestamp),  F("JA", FieldKind::Logical),
                F("BETRAG", FieldKind::Bcd, 0, 2),   F("ROH", FieldKind::Bytes, 8),
                F("DATUM", FieldKind::Date),         F("KURZ", FieldKind::Short),
                F("ZAHL", FieldKind::Number),        F("GELD", FieldKind::Currency),
                F("STUECK", FieldKind::Bcd, 0, 0),   F(kSizeName.c_str(), FieldKind::Alpha, 3)};
    t.keyFields = 1;
    t.codePage = 850;
    t.version = "7.0";
    t.rows = 4;
    // r counts from 0, while messages count from 1, so r == 1 is "Satz 2". A cell the callback
    // leaves alone is written blank. That makes the first row blank except for its key.
    t.row = [](std::int64_t r, std::vector<Cell>& c) {
        c[0] = Text("00000" + std::to_string(r + 1));
        if (r == 1) {
            c[1] = Text(Encode("Grüße", 850)); // fits in the record's leader
            // 3008 bytes with the graphic's head. This is the first value of the table that lies
            // in the .MB file, as the memo before it fits in the record, so damage to the .MB is
            // reported for BILD first.
            c[2] = Text(GraphicValue(Bytes(3000, 1)));
            c[3] = Text(Bytes(100, 2));
            c[4] = Text(Bytes(40, 3));
            c[5] = Integer(-123456);
            c[6] = Integer(1);
            c[7] = Integer(49510500); // 13:45:10.5
            // Milliseconds with day 1 as 1 January of year 1: 728421 days of 86400000 ms make
            // 62935574400000, and the remaining 28800000 ms are 8 hours.
            c[8] = Number(62935603200000.0);
            c[9] = Integer(1);
            c[10] = Text("-1234.56");
            // The length is given because the value starts with a NUL, at which a plain C string
            // would end.
            c[11] = Text(std::string("\0\x01\x02\x03\x04\x05\x06\x07", 8));
            c[12] = Integer(pxwriter::Day(1994, 2, 4));
            // One above the lowest 16-bit number; the last row holds the highest, 32767.
            c[13] = Integer(-32767);
            c[14] = Number(1234.5678);
            c[15] = Number(-0.01);
            c[16] = Text("42."); // pxlib's writer drops the digits of a value without a point
            c[17] = Text("XL");
        } else if (r == 2) {
            c[1] = Text(Encode(kLongMemo, 850));
            c[2] = Text(GraphicValue(Bytes(100, 4)));
            c[3] = Text(Bytes(4000, 5));
            c[4] = Text(Bytes(2049, 6));
            c[5] = Integer(0);
            c[6] = Integer(2);
            c[7] = Integer(0);
            // Reading gives this back as 0, but a copy into a new table is refused for it. The
            // copy test therefore replaces this value.
            c[8] = Number(0);
            c[9] = Integer(0);
            c[10] = Text("0.00");
            c[11] = Text(std::string(8, '\xFF'));
            c[12] = Integer(pxwriter::Day(1, 1, 1));
            c[13] = Integer(0);
            c[14] = Number(0);
            c[15] = Number(0);
        } else if (r == 3) {
            // The last row holds extreme values and leaves the other cells blank, ZAEHLER among
            // them; the copy test relies on that blank counter.
            c[5] = Integer(2147483647);
            c[12] = Integer(pxwriter::Day(9999, 12, 31));
            c[13] = Integer(32767);
            c[14] = Number(-1e-300);
            c[15] = Number(1e300);
        }
    };
    return t;
}

class ValuesTest : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so every test starts from freshly written
    // files, whatever another one did to its own.
    void SetUp() override { WriteOld(dir_.File("ADMEMO.DB"), SideTable()); }

    // Reads until Next returns something other than 1 and hands back the rows read so far. If the
    // table cannot be opened, the result is empty and failure keeps the reason from the opening.
    std::vector<std::vector<Value>> ReadAll(std::string& failure) {
        std::unique_ptr<zolcopy::TableSource> s =
            zolcopy::OpenParadoxSource(dir_.File("ADMEMO.DB"), {}, failure);
        std::vector<std::vector<Value>> rows;
        if (!s) return rows;
        std::vector<Value> v;
        std::vector<zolcopy::RowProblem> p;
        int r;
        while ((r = s->Next(v, p, failure)) == 1) rows.push_back(v);
        // 0 is the regular end of the table, so any text left in failure is dropped. With another
        // result it stays, and the caller gets the rows before the fault together with the reason.
        if (r == 0) failure.clear();
        return rows;
    }

    TempDir dir_;
};

TEST_F(ValuesTest, EveryKindComesBackWhole) {
    std::string failure;
    std::vector<std::vector<Value>> rows = ReadAll(failure);
    ASSERT_EQ(failure, "");
    ASSERT_EQ(rows.size(), 4u);

    const std::vector<Value>& blank = rows[0];
    ASSERT_EQ(blank.size(), 18u);
    // Starts at 1 because the key in field 0 is filled in every row.
    for (std::size_t f = 1; f < blank.size(); ++f) EXPECT_TRUE(blank[f].blank) << "field " << f;

    const std::vector<Value>& a = rows[1];
    EXPECT_EQ(a[1].text, "Grüße");
    // The picture alone: the eight bytes added by GraphicValue must be gone.
    EXPECT_EQ(a[2].text, Bytes(3000, 1));
    EXPECT_EQ(a[3].text, Bytes(100, 2));
    EXPECT_EQ(a[4].text, Bytes(40, 3));
    EXPECT_EQ(a[5].i, -123456);
    EXPECT_EQ(a[6].i, 1);
    EXPECT_EQ(a[7].i, 49510500);
    EXPECT_EQ(a[8].num, 62935603200000.0);
    EXPECT_EQ(a[9].i, 1);
    EXPECT_EQ(a[10].text, "-1234.56");
    EXPECT_EQ(a[11].text, std::string("\0\x01\x02\x03\x04\x05\x06\x07", 8));
    EXPECT_EQ(a[12].i, pxwriter::Day(1994, 2, 4));
    EXPECT_EQ(a[13].i, -32767);
    EXPECT_EQ(a[14].num, 1234.5678);
    EXPECT_EQ(a[15].num, -0.01);
    EXPECT_EQ(a[16].text, "42");
    // Row 2 fills all 18 fields, so a blank here means a value was lost on the way.
    for (std::size_t f = 1; f < a.size(); ++f) EXPECT_FALSE(a[f].blank) << "field " << f;

    // Zeros are values, not blanks.
    const std::vector<Value>& z = rows[2];
    EXPECT_EQ(z[1].text, kLongMemo);
    EXPECT_EQ(z[2].text, Bytes(100, 4));
    EXPECT_EQ(z[3].text, Bytes(4000, 5));
    EXPECT_EQ(z[4].text, Bytes(2049, 6));
    for (int f : {5, 7, 9, 13}) {
        EXPECT_FALSE(z[static_cast<std::size_t>(f)].blank) << "field " << f;
        EXPECT_EQ(z[static_cast<std::size_t>(f)].i, 0) << "field " << f;
    }
    for (int f : {8, 14, 15}) {
        EXPECT_FALSE(z[static_cast<std::size_t>(f)].blank) << "field " << f;
        EXPECT_EQ(z[static_cast<std::size_t>(f)].num, 0) << "field " << f;
    }
    EXPECT_EQ(z[10].text, "0.00");
    EXPECT_EQ(z[11].text, std::string(8, '\xFF'));
    // 1 January of year 1 is day 1, the start of the day count.
    EXPECT_EQ(z[12].i, 1);

    const std::vector<Value>& x = rows[3];
    EXPECT_EQ(x[5].i, 2147483647);
    // A counter left blank in the file is reported blank; reading does not number it.
    EXPECT_TRUE(x[6].blank);
    // 31 December 9999 in the same day count.
    EXPECT_EQ(x[12].i, 3652059);
    EXPECT_EQ(x[13].i, 32767);
    EXPECT_EQ(x[14].num, -1e-300);
    EXPECT_EQ(x[15].num, 1e300);
}

// Positions in the .MB file of the side table, for damaging it.
std::size_t BlockOf(const std::string& mb, unsigned char type, std::size_t after = 0) {
    for (std::size_t at = 4096 + after; at < mb.size(); at += 4096)
        if (static_cast<unsigned char>(mb[at]) == type) return at;
    return std::string::npos;
}

// One way to spoil the .MB file. damage changes the bytes in place, and reason is a piece of text
// the failure must contain.
struct MbDamage {
    const char* name;
    std::function<void(std::string& mb)> damage;
    const char* reason;
};

TEST_F(ValuesTest, MissingOrDamagedMbFileIsNamedWithRowAndField) {
    const std::string good = ReadFileBytes(dir_.File("ADMEMO.MB"));
    // The damage functions use BlockOf's result as an index without a check, so both block types
    // must be present before they run.
    ASSERT_NE(BlockOf(good, 2), std::string::npos);
    ASSERT_NE(BlockOf(good, 3), std::string::npos);
    // Row 1 has nothing in the .MB, so a fault inside a block first shows in row 2. Cutting to
    // 4196 bytes keeps the header block and 100 bytes of the next. The XOR with 0x10 flips a
    // single bit of the stored length, which is then off by 16.
    const std::vector<MbDamage> cases = {
        {"header block overwritten", [](std::string& mb) { mb[0] = 2; }, "ist beschädigt"},
        {"file cut short", [](std::string& mb) { mb.resize(4096 + 100); }, "Satz 2, Feld BILD"},
        {"block freed", [](std::string& mb) { mb[BlockOf(mb, 2)] = 4; }, "freien Block"},
        {"single block of another length", [](std::string& mb) { mb[BlockOf(mb, 2) + 3] ^= 0x10; },
         "Satz 2, Feld BILD"},
        {"shared block entry cleared",
         [](std::string& mb) {
             std::size_t b = BlockOf(mb, 3);
             // Clears 64 entries of 5 bytes each, that is bytes 12 to 331 of the block. BILD lies
             // in a block of its own and still reads, so the failure must name DATEN, the next
             // field.
             std::fill(mb.begin() + static_cast<long>(b) + 12,
                       mb.begin() + static_cast<long>(b) + 12 + 64 * 5, '\0');
         },
         "Satz 2, Feld DATEN"},
    };
    for (const MbDamage& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the intact bytes, so the damages do not add up.
        std::string mb = good;
        c.damage(mb);
        WriteFileBytes(dir_.File("ADMEMO.MB"), mb);
        std::string failure;
        ReadAll(failure);
        EXPECT_NE(failure.find(c.reason), std::string::npos) << platform::AnsiToUtf8(failure);
    }
    ASSERT_EQ(::unlink(dir_.File("ADMEMO.MB").c_str()), 0);
    std::string failure;
    // No row at all is expected, not even the first, which needs nothing from the .MB: a missing
    // file stops the reading before it begins.
    EXPECT_TRUE(ReadAll(failure).empty());
    EXPECT_NE(failure.find("ADMEMO.MB fehlt"), std::string::npos) << platform::AnsiToUtf8(failure);
}

// Whatever a file holds, reading it ends with rows or a reason: bytes of the
// header, the blocks and the .MB changed at random, files cut anywhere.
TEST_F(ValuesTest, AnyDamageEndsInRowsOrAReasonNeverACrash) {
    const std::string db = ReadFileBytes(dir_.File("ADMEMO.DB"));
    const std::string mb = ReadFileBytes(dir_.File("ADMEMO.MB"));
    // The fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        std::string d = db, m = mb;
        // Rounds 2, 5, 8 and so on hit the .MB, 133 of the 400; the others hit the .DB.
        std::string& victim = round % 3 == 2 ? m : d;
        if (round % 5 == 4) {
            // The new length is anything from 0 to one byte less than before, so an empty file can
            // occur too.
            victim.resize(rng() % victim.size());
        } else {
            // Mostly the header and the block heads, where the sizes are.
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                // About half of the positions fall into the first 512 bytes. The min keeps the
                // position inside a shorter file.
                std::size_t at = rng() % 2 ? rng() % std::min<std::size_t>(victim.size(), 0x200)
                                           : rng() % victim.size();
                // The new byte can equal the old one or fall into plain data, so a round may well
                // read without a failure. That is why refusals are only counted.
                victim[at] = static_cast<char>(rng());
            }
        }
        // Both files are written again each round, which also removes the damage of the round
        // before.
        WriteFileBytes(dir_.File("ADMEMO.DB"), d);
        WriteFileBytes(dir_.File("ADMEMO.MB"), m);
        std::string failure;
        std::vector<std::vector<Value>> rows = ReadAll(failure);
        if (!failure.empty()) ++refused;
        // A damaged row count must not produce more rows than were written.
        EXPECT_LE(rows.size(), 4u);
    }
    EXPECT_GT(refused, 100) << "most damage is noticed";
}

// Every row of a source.
std::vector<std::vector<Value>> Rows(zolcopy::TableSource& s) {
    std::vector<std::vector<Value>> rows;
    std::vector<Value> v;
    std::vector<zolcopy::RowProblem> p;
    std::string failure;
    while (s.Next(v, p, failure) == 1) rows.push_back(v);
    EXPECT_EQ(failure, "");
    return rows;
}

// Reads a table through the engine. dir must end in a separator, since the name is simply
// appended, and the name has no extension. If opening fails, the test is marked failed and an
// empty list comes back.
std::vector<std::vector<Value>> EngineRows(const std::string& dir, const std::string& name) {
    std::string failure;
    auto s = zolcopy::OpenEngineSource(platform::AnsiPath(dir) + name, failure);
    EXPECT_TRUE(s) << failure;
    return s ? Rows(*s) : std::vector<std::vector<Value>>{};
}

// Compares blank, text, i and num of each value, whatever its kind, and numbers exactly, without
// tolerance. The size checks come first because the loops index both sides; they leave only this
// function, not the calling test.
void ExpectSameRows(const std::vector<std::vector<Value>>& a,
                    const std::vector<std::vector<Value>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
        ASSERT_EQ(a[r].size(), b[r].size());
        for (std::size_t f = 0; f < a[r].size(); ++f) {
            SCOPED_TRACE("row " + std::to_string(r + 1) + ", field " + std::to_string(f + 1));
            EXPECT_EQ(a[r][f].blank, b[r][f].blank);
            EXPECT_EQ(a[r][f].text, b[r][f].text);
            EXPECT_EQ(a[r][f].i, b[r][f].i);
            EXPECT_EQ(a[r][f].num, b[r][f].num);
        }
    }
}

TEST_F(ValuesTest, SideTableComesOverWholeAndOnIntoAnotherDirectory) {
    ASSERT_EQ(TheEngine.EngineOK(), 1);
    std::string error;
    {
        // A time stamp of 0 ms has no day: the table fails, naming row and field.
        TempDir refused;
        std::vector<zolcopy::TableReport> r =
            zolcopy::CopyDirectory(dir_.Path(), refused.Path(), {}, error);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0].ok);
        ASSERT_FALSE(r[0].errors.empty());
        // rfind with position 0 finds the text only at the very start, so the message must begin
        // with row and field.
        EXPECT_EQ(r[0].errors[0].rfind("Satz 3, Feld STEMPEL: Invalid date given (73)", 0), 0u)
            << platform::AnsiToUtf8(r[0].errors[0]);
        EXPECT_FALSE(std::filesystem::exists(refused.File("ADMEMO.DB")));
    }
    pxwriter::Table side = SideTable();
    // The capture copies the old callback before side.row is replaced; otherwise the new one would
    // end up calling itself.
    side.row = [base = side.row](std::int64_t r, std::vector<Cell>& c) {
        base(r, c);
        if (r == 2) c[8] = Number(86400000.0); // day 1, midnight
    };
    WriteOld(dir_.File("ADMEMO.DB"), side);

    // The old engine's counter stands at 500: the highest numbers were deleted.
    std::string db = ReadFileBytes(dir_.File("ADMEMO.DB"));
    // 500 is 0x01F4, stored lowest byte first. The length 4 is needed because of the NUL bytes.
    const std::string counter("\xF4\x01\0\0", 4);
    db.replace(0x49, 4, counter);
    WriteFileBytes(dir_.File("ADMEMO.DB"), db);
    std::string failure;
    auto old = zolcopy::OpenParadoxSource(dir_.File("ADMEMO.DB"), {}, failure);
    ASSERT_TRUE(old) << failure;
    EXPECT_EQ(old->AutoIncrement(), 500);
    // The rows of the old table are the expectation for the copy, apart from the blank counters
    // filled in below.
    std::vector<std::vector<Value>> want = Rows(*old);
    ASSERT_EQ(want.size(), 4u);
    // A blank counter (which the old engine never writes) gets the next
    // number after the old counter.
    for (auto [row, number] : {std::pair{0, 501}, std::pair{3, 502}}) {
        ASSERT_TRUE(want[row][6].blank);
        // Rows 1 and 4 are the two with a blank ZAEHLER, index 6. Rows 2 and 3 keep their numbers
        // 1 and 2.
        want[row][6].blank = false;
        want[row][6].i = number;
    }

    TempDir target, again;
    std::vector<zolcopy::TableReport> r =
        zolcopy::CopyDirectory(dir_.Path(), target.Path(), {}, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].ok) << platform::AnsiToUtf8(r[0].errors.empty() ? "" : r[0].errors[0]);
    EXPECT_EQ(r[0].written, 4);
    ExpectSameRows(EngineRows(target.Path(), "ADMEMO"), want);

    // The engine's own view of the copy.
    const std::string table = platform::AnsiPath(target.Path()) + "ADMEMO";
    {
        PXTableHandle h(table.c_str(), 0, 1);
        ASSERT_EQ(h.Status(), 0);
        std::vector<std::string> types;
        // The engine counts fields from 1, so ZAEHLER is field 7 here and index 6 in the rows.
        for (FIELDHANDLE f = 1; f <= 18; ++f) {
            char t[8] = "";
            PXFldType(h.Handle(), f, sizeof t, t);
            types.push_back(t);
        }
        EXPECT_EQ(types,
                  (std::vector<std::string>{"A6", "M20", "G10", "B5", "F10", "I", "+", "T", "@",
                                            "L", "#2", "Y8", "D", "S", "N", "$", "#0", "A3"}));
        PXRecordBuffer b(h.Handle());
        ASSERT_EQ(PXRecGoto(h.Handle(), 2), 0);
        ASSERT_EQ(PXRecGet(h.Handle(), b.Handle()), 0);
        DATE day = 0;
        long ms = 0;
        ASSERT_EQ(PXGetTimeStamp(b.Handle(), 9, &day, &ms), 0);
        // The 62935603200000 ms of row 2 split into day 728421 and, checked next, 8 hours.
        EXPECT_EQ(day, 728421);
        EXPECT_EQ(ms, 8 * 3600000L);
        char bcd[40];
        ASSERT_EQ(PXGetBCD(b.Handle(), 11, sizeof bcd, bcd), 0);
        EXPECT_STREQ(bcd, "-1234.56");
        long last = 0;
        ASSERT_EQ(PXGetAutoInc(h.Handle(), 7, &last), 0);
        // 500 plus the two numbers given to the blank counters.
        EXPECT_EQ(last, 502);
        // Numbering goes on after the old counter.
        ASSERT_EQ(PXRecBufEmpty(b.Handle()), 0);
        // The table is keyed on this field, so the new record needs a number that rows 1 to 4 do
        // not use.
        ASSERT_EQ(PXPutAlpha(b.Handle(), 1, "000005"), 0);
        ASSERT_EQ(PXRecAppend(h.Handle(), b.Handle()), 0);
        ASSERT_EQ(PXGetLong(b.Handle(), 7, &last), 0);
        // The append fills the empty counter field, and the number is read from the same record
        // buffer afterwards.
        EXPECT_EQ(last, 503);
    }

    // From the engine into another directory: every type, and the counter.
    r = zolcopy::CopyDirectory(target.Path(), again.Path(), {}, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].ok) << platform::AnsiToUtf8(r[0].errors.empty() ? "" : r[0].errors[0]);
    // Both sides now have five rows, the appended one included.
    ExpectSameRows(EngineRows(again.Path(), "ADMEMO"), EngineRows(target.Path(), "ADMEMO"));
    PXTableHandle h((platform::AnsiPath(again.Path()) + "ADMEMO").c_str());
    long last = 0;
    ASSERT_EQ(PXGetAutoInc(h.Handle(), 7, &last), 0);
    // The counter itself must be carried over, with 503 used up by the appended record.
    EXPECT_EQ(last, 503);
}

TEST_F(ValuesTest, FieldNamesAreReadInTheTablesCodePage) {
    std::string failure;
    auto s = zolcopy::OpenParadoxSource(dir_.File("ADMEMO.DB"), {}, failure);
    ASSERT_TRUE(s) << failure;
    // Written as code page 850 bytes, returned converted. The name is the last field, so back()
    // finds it.
    EXPECT_EQ(s->Fields().back().name, "Größe");
    EXPECT_EQ(s->Fields()[1].name, "NOTIZ");
    EXPECT_EQ(s->KeyFields(), 1);
    EXPECT_EQ(s->ExpectedRows(), 4);
}

TEST_F(ValuesTest, MbFileIsFoundWhateverTheCaseOfItsName) {
    // Only the .MB is renamed; the .DB keeps its capitals, so the two names no longer match letter
    // for letter.
    ASSERT_EQ(::rename(dir_.File("ADMEMO.MB").c_str(), dir_.File("admemo.mb").c_str()), 0);
    std::string failure;
    // Rows 2 and 3 need the .MB, so four rows without a failure mean it was found.
    EXPECT_EQ(ReadAll(failure).size(), 4u);
    EXPECT_EQ(failure, "");
}

} // namespace
