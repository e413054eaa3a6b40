// Every field type on the server: values come back exactly on every way in
// (gathered appends, single inserts, updates), indexes order each type as the
// engine's own file store does, counters never give a number twice, and the
// indexes are rebuilt in one step.
#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/tests/storetest.h"

#include "platform/testsupport/scripted.h"

#include <algorithm>
#include <set>
#include <thread>

namespace {

using namespace pxengine;
using storetest::PgStoreTest;

// A default Value is blank; the helpers below clear the flag, since a value left blank would be
// stored as none at all.
Value Blank() {
    return Value();
}
// Serves the kinds kept as whole numbers: short, long, counter, logical, date, time and timestamp.
Value Int(std::int64_t i) {
    Value v;
    v.blank = false;
    v.i = i;
    return v;
}
Value Real(double d) {
    Value v;
    v.blank = false;
    v.num = d;
    return v;
}
// The text is not blank even when empty, which keeps an empty memo apart from a missing one. It
// also carries raw bytes and blobs.
Value Text(std::string s) {
    Value v;
    v.blank = false;
    v.text = std::move(s);
    return v;
}
// Decimals travel as canonical text, so no digit is lost to floating point. The check is an EXPECT
// because an ASSERT returns without a value and cannot stand in a function that returns one.
Value Dec(const char* text, int decimals) {
    Value v;
    v.blank = false;
    EXPECT_EQ(CanonicalDecimal(text, decimals, v.text), 0) << text;
    return v;
}
// Day and time share one integer; PutEngine takes them apart again with / and %. Stamp(1, 5) is
// kMsPerDay + 5, which splits into day 1 and 5 ms.
Value Stamp(std::int64_t day, std::int64_t ms) {
    return Int(day * kMsPerDay + ms);
}

// Without i / 4096 the bytes would repeat every 256, and all blocks of 4096 would be equal. The
// extra term shifts each block by one, so lost or swapped blocks show: with seed 1, byte 0 is 1
// and byte 4096 is 2.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed + i / 4096) & 0xFF);
    return s;
}

// What a buffer value is, for comparing ("blank" when blank).
std::string Show(const FieldDef& f, const Value& v) {
    // Blank is tested before the kind, so a blank number differs from 0. Texts are shown in
    // quotes, so neither an empty text nor the word blank can be mistaken for a blank value.
    if (v.blank) return "blank";
    switch (StoredAs(f.kind)) {
    case Stored::Real:
        return std::to_string(v.num);
    case Stored::Integer:
        return std::to_string(v.i);
    default:
        // Long values are shown by size and hash, so a mismatch in a blob of megabytes still gives
        // a readable message.
        return v.text.size() > 64 ? std::to_string(v.text.size()) + " bytes, hash " +
                                        std::to_string(std::hash<std::string>()(v.text))
                                  : "'" + v.text + "'";
    }
}

// The value into an engine record buffer, with the call of its type.
PXCODE PutEngine(RECORDHANDLE rh, FIELDHANDLE fh, Kind k, const Value& v) {
    // Blank has a call of its own that serves every type, so it is handled before the switch.
    if (v.blank) return PXPutBlank(rh, fh);
    switch (k) {
    case Kind::Alpha:
        // This call takes a C string, so an alpha value ends at its first zero byte; the byte and
        // blob calls below are given a length instead.
        return PXPutAlpha(rh, fh, v.text.c_str());
    case Kind::Number:
    case Kind::Currency:
        return PXPutDoub(rh, fh, v.num);
    case Kind::Short:
        return PXPutShort(rh, fh, static_cast<short>(v.i));
    case Kind::Date:
        return PXPutDate(rh, fh, static_cast<DATE>(v.i));
    case Kind::Long:
    case Kind::AutoInc:
        return PXPutLong(rh, fh, static_cast<long>(v.i));
    case Kind::Logical:
        return PXPutLogical(rh, fh, static_cast<int>(v.i));
    case Kind::Time:
        return PXPutTime(rh, fh, static_cast<long>(v.i));
    case Kind::Timestamp:
        // The reverse of Stamp: the quotient is the day and the remainder the milliseconds within
        // it.
        return PXPutTimeStamp(rh, fh, static_cast<DATE>(v.i / kMsPerDay),
                              static_cast<long>(v.i % kMsPerDay));
    case Kind::Bcd:
        return PXPutBCD(rh, fh, v.text.c_str());
    case Kind::Bytes:
        return PXPutBytes(rh, fh, static_cast<int>(v.text.size()), v.text.data());
    default:
        return PXPutBlob(rh, fh, static_cast<long>(v.text.size()), v.text.data());
    }
}

// A statement on the test server behind the store's back, with one text
// parameter.
void Tamper(const std::string& sql, const std::string& param) {
    // The connection is separate and opens no transaction, so the change is committed as soon as
    // the statement ends.
    pg::Connection c;
    ASSERT_EQ(c.Open(pgtest::ServerUri()), 0) << c.Detail();
    pg::Params p;
    p.Bytes(param);
    ASSERT_EQ(c.Exec(sql, p), 0) << c.Detail();
}

// Names of the table's indexes on the server, as another connection sees them.
std::set<std::string> ServerIndexes(const std::string& table) {
    // A connection of its own sees only what is committed. The rebuild tests rely on this to look
    // at the table while another transaction is changing its indexes.
    pg::Connection c;
    EXPECT_EQ(c.Open(pgtest::ServerUri()), 0) << c.Detail();
    pg::Params p;
    // to_regclass reads its argument as SQL would, so the name is quoted to keep its case. For an
    // unknown table it gives null, and the set comes back empty.
    p.Bytes(QuoteIdent(table));
    pg::Result r;
    EXPECT_EQ(c.Exec("SELECT indexrelid::regclass::text, indisprimary FROM pg_index WHERE "
                     "indrelid=to_regclass($1)",
                     p, &r),
              0)
        << c.Detail();
    std::set<std::string> names;
    for (int i = 0; i < r.Rows(); ++i) {
        std::string name(r.Bytes(i, 0));
        // The row ids' own index, and the others by what they are for.
        names.insert(*r.Value(i, 1) ? "rowid" : name.substr(name.rfind('_') + 1));
    }
    return names;
}

std::string TableOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// ---- Values ------------------------------------------------------------------

const std::vector<const char*> kNames = {
    "NR",    "LANG", "ZAEHLER", "JA",  "ZEIT", "STEMP", "BETR", "STUECK", "GENAU", "ROH",
    "NOTIZ", "FORM", "DATEN",   "OLE", "BILD", "ZAHL",  "KURZ", "TAG",    "GELD",  "NAME"};
// Runs parallel to kNames, entry by entry; the field numbers of the cases below index both lists
// from 0, so an entry inserted in one place shifts them all.
const std::vector<const char*> kTypes = {"A4", "I",   "+",  "L",   "T",  "@",    "#2",
                                         "#0", "#32", "Y8", "M10", "F0", "B240", "O0",
                                         "G5", "N",   "S",  "D",   "$",  "A30"};

TEST_F(PgStoreTest, EveryTypeComesBackExactlyOnEveryWayIn) {
    // The text ends in a byte that is not valid UTF-8, so a memo that was converted or checked as
    // text on the way would not come back the same.
    std::string memo = "Grüße aus Köln\r\nZweite Zeile\t€ ß\x81";
    // The zero byte is added as a string of length one, since a literal would be cut off there.
    memo += std::string(1, '\0') + "nach der Null";
    std::string bigMemo;
    while (bigMemo.size() < 3u << 20) bigMemo += "Straße Nr. 7, Öffnungszeiten € - ";
    struct Case {
        int field; // 0-based
        Value v;
    };
    // Each entry fills one field of one row and the others stay blank, so a failure points to a
    // single type and value.
    const std::vector<Case> cases = {
        {1, Int(-2147483647L - 1)},
        {1, Int(2147483647)},
        {1, Int(0)},
        {2, Int(7)},
        {3, Int(0)},
        {3, Int(1)},
        {4, Int(0)},
        {4, Int(86399999)},
        {5, Stamp(1, 0)},
        {5, Stamp(3652059, 86399999)},
        {6, Dec("-123456789012345678901234567890.99", 2)},
        {6, Dec("-0.00", 2)},
        {6, Dec("-1234.5", 2)},
        {6, Dec("+.25", 2)},
        {6, Dec("10000", 2)},
        {7, Dec("0042.000", 0)},
        {7, Dec("-7", 0)},
        {8, Dec("0.12345678901234567890123456789012", 32)},
        {8, Dec("-0.00000000000000000000000000000001", 32)},
        {9, Text(std::string("\0\x01\x80\xFF\0\0\x7F\0", 8))},
        {9, Text("\xFF")},
        {10, Text(memo)},
        {10, Text("")}, // an empty memo is a value
        {10, Text(bigMemo)},
        {11, Text(Pattern(70000, 1))},
        {12, Text(Pattern(5u << 20, 7))},
        {12, Text("")},
        {13, Text(Pattern(300, 2))},
        {14, Text(Pattern(4096, 3))},
        {15, Real(-1.5e300)},
        {15, Real(0.1)},
        {15, Real(4.9e-324)},
        {16, Int(-32768)},
        {16, Int(32767)},
        {17, Int(1)},
        {17, Int(3652059)},
        {18, Real(1234.56)},
        {19, Text("Müller-Lüdenscheidt, Straße 1 \xE9\x80")},
    };
    const std::size_t nf = kNames.size();
    auto rowOf = [&](std::size_t i) {
        std::vector<Value> row(nf);
        char nr[8];
        // The padding makes text order equal to number order, so the row read at place i through
        // the primary index is the row built by rowOf(i).
        std::snprintf(nr, sizeof nr, "%03zu", i);
        row[0] = Text(nr);
        if (i < cases.size()) row[static_cast<std::size_t>(cases[i].field)] = cases[i].v;
        return row;
    };
    const std::size_t rows = cases.size() + 1; // the last row stays blank
    // Rising keys go to the server gathered, falling ones one by one, and
    // updates over blank rows.
    for (const char* way : {"gathered", "single", "updated"}) {
        SCOPED_TRACE(way);
        std::string p = Create("typen", kNames, kTypes);
        FIELDHANDLE key = 1;
        ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
        {
            auto s = Attach(p);
            ASSERT_TRUE(s);
            ASSERT_EQ(s->Begin(), 0);
            std::string w = way;
            for (std::size_t k = 0; k < rows; ++k) {
                // Counting down gives falling keys: with k = 0 the last row goes in first.
                std::size_t i = w == "single" ? rows - 1 - k : k;
                std::int64_t rowid = 0;
                std::vector<Value> row = rowOf(i);
                if (w == "updated") {
                    // The row first goes in with its key alone; the update then finds it by the
                    // row id the insert returned and brings all the other values.
                    std::vector<Value> bare(nf);
                    bare[0] = row[0];
                    ASSERT_EQ(s->Insert(bare, rowid), 0);
                    bool found = false;
                    ASSERT_EQ(s->Update(rowid, row, found), 0) << i;
                    EXPECT_TRUE(found);
                } else {
                    ASSERT_EQ(s->Insert(row, rowid), 0) << i;
                }
            }
            ASSERT_EQ(s->Commit(), 0);
        }
        auto s = Attach(p); // a connection of its own reads them
        ASSERT_TRUE(s);
        // Index 0 is the primary order, so the rows come back by NR in whichever order they went
        // in.
        std::vector<std::vector<Value>> got = Rows(*s, 0);
        ASSERT_EQ(got.size(), rows);
        for (std::size_t i = 0; i < rows; ++i) {
            std::vector<Value> want = rowOf(i);
            for (std::size_t f = 0; f < nf; ++f)
                EXPECT_EQ(Show(s->schema.fields[f], got[i][f]), Show(s->schema.fields[f], want[f]))
                    << "row " << i << ", field " << kNames[f];
        }
    }
}

// Large memos and blobs come in batches that fit in memory, and every row comes.
TEST_F(PgStoreTest, LargeBlobsAreReadInSmallerBatchesWithoutLosingRows) {
    std::string p = Create("blobs", {"NR", "DATEN"}, {"S", "B0"});
    FIELDHANDLE key = 1;
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    auto s = Attach(p);
    ASSERT_TRUE(s);
    const int n = 30;
    const std::string big = Pattern(2u << 20, 1), small = Pattern(700u << 10, 2);
    // Every fifth blob has 2 MiB and the others 700 KiB, about 28 MiB in all. The row number at
    // the end makes each blob different, so a row delivered twice or in the wrong place is
    // noticed.
    auto blobOf = [&](int i) { return (i % 5 ? small : big) + std::to_string(i); };
    ASSERT_EQ(s->Begin(), 0);
    for (int i = 0; i < n; ++i) {
        std::int64_t rowid = 0;
        ASSERT_EQ(s->Insert({Int(i), Text(blobOf(i))}, rowid), 0);
    }
    ASSERT_EQ(s->Commit(), 0);
    for (bool forward : {true, false}) {
        auto got = Rows(*s, 0, forward);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            // Backwards, the first row read is the last one stored: k = 0 gives i = 29.
            int i = forward ? k : n - 1 - k;
            EXPECT_EQ(got[static_cast<std::size_t>(k)][0].i, i);
            // Comparing inside EXPECT_TRUE keeps a failure from printing both blobs.
            EXPECT_TRUE(got[static_cast<std::size_t>(k)][1].text == blobOf(i)) << i;
        }
    }
}

// Alpha fields carry their sort keys only once an index wants them: an index
// added over rows orders them as the engine does, and a field without one is
// still found exactly.
TEST_F(PgStoreTest, AnIndexAddedOverRowsOrdersThemAndOtherTextIsFoundExactly) {
    // The rows go in before any index exists; two of the names are empty and are stored as blanks.
    std::string p = Create("spaet", {"NR", "NAME", "ORT"}, {"S", "A20", "A20"});
    const std::vector<std::string> names = {"M\xFCller", "Mueller",  "",      "muller", "Mu\xDF",
                                            "Muss",      "\xC4rger", "Arger", "",       "Zo\xEB"};
    {
        auto s = Attach(p);
        ASSERT_EQ(s->Begin(), 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::int64_t rowid = 0;
            ASSERT_EQ(
                s->Insert({Int(static_cast<long>(i)), names[i].empty() ? Blank() : Text(names[i]),
                           i % 2 ? Text("K\xF6ln") : Text("koeln")},
                          rowid),
                0);
        }
        ASSERT_EQ(s->Commit(), 0);
    }
    FIELDHANDLE key = 1, name = 2;
    // The primary index comes first, because a secondary index on a table without one is refused.
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &name, PXSECONDARY), 0);
    auto s = Attach(p);
    ASSERT_TRUE(s);
    std::vector<std::string> want = names;
    // The sort is stable so that names that compare equal, such as the two blanks, stay in the
    // order of NR, in which the index is expected to return them.
    std::stable_sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
        std::string ua, ub;
        AnsiToUtf8Into(ua, a.data(), a.size());
        AnsiToUtf8Into(ub, b.data(), b.size());
        return IntlCompare(ua.data(), static_cast<int>(ua.size()), ub.data(),
                           static_cast<int>(ub.size())) < 0;
    });
    EXPECT_EQ(Scan(*s, 2, 1, true), want);
    // Rows added later get their keys too.
    ASSERT_EQ(s->Begin(), 0);
    std::int64_t rowid = 0;
    // ORT is left blank here, which makes row 99 the single answer to the search for a blank.
    ASSERT_EQ(s->Insert({Int(99), Text("Aachen"), Blank()}, rowid), 0);
    ASSERT_EQ(s->Commit(), 0);
    EXPECT_EQ(Scan(*s, 2, 1, true).at(2), "Aachen"); // after the two blank names

    // ORT has no index: exact matches only, case and umlauts count, blank finds blank.
    auto r = s->NewReader(0);
    struct Search {
        Value ort;
        std::vector<long> found;
    };
    const Search searches[] = {{Text("K\xF6ln"), {1, 3, 5, 7, 9}},
                               {Text("koeln"), {0, 2, 4, 6, 8}},
                               {Text("k\xF6ln"), {}},
                               {Blank(), {99}}};
    for (const Search& q : searches) {
        SCOPED_TRACE(q.ort.text);
        std::vector<Value> buf(3);
        // Only the searched field is filled; the {2} in the call to Find names it, counted from 0.
        buf[2] = q.ort;
        std::vector<long> found;
        Position after;
        bool got = false, exact = false;
        for (;;) {
            // The first search has no place to start from and looks from the beginning; each later
            // one goes on behind the row found last.
            ASSERT_EQ(r->Find(after.valid ? &after : nullptr, {2}, buf, false, got, exact), 0);
            if (!got) break;
            std::vector<Value> row(3);
            r->Read(row);
            found.push_back(static_cast<long>(row[0].i));
            // This moves the place forward. Without it the loop would find the same row again and
            // not end.
            r->Capture(after);
        }
        EXPECT_EQ(found, q.found);
    }
}

// ---- Orders --------------------------------------------------------------------

// The engine's own order of a table, read from a table file of the file store.
class OrderTest : public PgStoreTest {
protected:
    testsupport::TempDir dir;
    // FileOrder calls the engine itself, so the engine must be initialised before each test and
    // shut down after it.
    void SetUp() override { ASSERT_EQ(PXWinInit("pgtypes", PXSHARED), 0); }
    void TearDown() override { PXExit(); }

    // The NR of every row of a table (WERT, NR) or (NR, WERT), in the order of
    // WERT: its primary index, or its secondary one. The codes of the appends.
    std::vector<std::string> FileOrder(const char* type, bool secondary,
                                       const std::vector<Value>& values,
                                       std::vector<PXCODE>& codes) {
        // Each call gets a file name of its own, so no table of an earlier type or index is in the
        // way.
        static int no = 0;
        std::string path = dir.Path() + "ORD" + std::to_string(++no);
        // A primary key starts at the first field, so WERT comes first when it is the key and
        // second when it is indexed on its own.
        const char* names[] = {secondary ? "NR" : "WERT", secondary ? "WERT" : "NR"};
        const char* types[] = {secondary ? "A4" : type, secondary ? type : "A4"};
        EXPECT_EQ(PXTblCreate(path.c_str(), 2, names, types), 0);
        FIELDHANDLE one = 1, two = 2;
        EXPECT_EQ(PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY), 0);
        EXPECT_EQ(secondary ? PXKeyAdd(path.c_str(), 1, &two, PXINCSECONDARY) : 0, 0);
        TABLEHANDLE th = 0;
        EXPECT_EQ(PXTblOpen(path.c_str(), &th, 0, 1), 0);
        RECORDHANDLE rh = 0;
        EXPECT_EQ(PXRecBufOpen(th, &rh), 0);
        Kind kind;
        int width;
        std::string canonical;
        // PutEngine needs the kind to choose its call, and the type string yields it.
        EXPECT_TRUE(ParseType(type, kind, width, canonical));
        const FIELDHANDLE wert = secondary ? 2 : 1, nr = secondary ? 1 : 2;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The buffer is reused, so it is emptied to keep anything of the previous row out of
            // the next.
            PXRecBufEmpty(rh);
            EXPECT_EQ(PutEngine(rh, wert, kind, values[i]), 0) << i;
            // NR holds the position of the value in the list, so the order read back is a list of
            // positions that can be compared between both stores whatever the type.
            EXPECT_EQ(PXPutAlpha(rh, nr, std::to_string(i).c_str()), 0);
            // The code is kept and not checked here: a refused duplicate is expected, and the
            // caller compares the codes with those of the server.
            codes.push_back(PXRecAppend(th, rh));
        }
        PXTblClose(th);
        // The table is opened again on the index under test: 0 for the primary one, 2 for the
        // secondary one on field 2. The record buffer belongs to a table handle, so it is opened
        // anew as well.
        EXPECT_EQ(PXTblOpen(path.c_str(), &th, secondary ? 2 : 0, 1), 0);
        EXPECT_EQ(PXRecBufOpen(th, &rh), 0);
        std::vector<std::string> order;
        for (PXCODE err = PXRecFirst(th); err == 0; err = PXRecNext(th)) {
            char buf[8] = "";
            EXPECT_EQ(PXRecGet(th, rh), 0);
            EXPECT_EQ(PXGetAlpha(rh, nr, sizeof buf, buf), 0);
            order.push_back(buf);
        }
        PXTblClose(th);
        return order;
    }

    // The same on the server.
    std::vector<std::string> ServerOrder(const char* type, bool secondary,
                                         const std::vector<Value>& values,
                                         std::vector<PXCODE>& codes) {
        std::string p = secondary ? Create("ord", {"NR", "WERT"}, {"A4", type})
                                  : Create("ord", {"WERT", "NR"}, {type, "A4"});
        FIELDHANDLE one = 1, two = 2;
        EXPECT_EQ(st.KeyAdd(p.c_str(), 1, &one, PXPRIMARY), 0);
        EXPECT_EQ(secondary ? st.KeyAdd(p.c_str(), 1, &two, PXINCSECONDARY) : 0, 0);
        auto s = Attach(p);
        // An empty list fails the comparison in the caller, where going on would use a null store.
        if (!s) return {};
        // The store counts fields from 0, while the handles in FileOrder count from 1.
        const std::size_t wert = secondary ? 1 : 0, nr = secondary ? 0 : 1;
        EXPECT_EQ(s->Begin(), 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::vector<Value> row(2);
            row[wert] = values[i];
            row[nr] = Text(std::to_string(i));
            std::int64_t rowid = 0;
            // A refused row does not end the transaction, so the commit below still keeps the
            // others.
            codes.push_back(s->Insert(row, rowid));
        }
        EXPECT_EQ(s->Commit(), 0);
        return Scan(*s, secondary ? 2 : 0, static_cast<int>(nr), true);
    }
};

TEST_F(OrderTest, EveryTypeOrdersOnTheServerAsInTheTableFiles) {
    struct Type {
        const char* type;
        std::vector<Value> values; // in no order, blank among them, the last one twice
    };
    const std::vector<Type> types = {
        {"A20",
         {Text("M\xFCller"), Text("Mueller"), Blank(), Text("MULLER"), Text("Mu\xDF"), Text("Muss"),
          Text("\xC4rger"), Text("Arger"), Text("10. Etage"), Text("2. Stock"), Text("Zo\xEB"),
          Text("Zoe"), Text("\x80uro"), Text("muller")}},
        {"N", {Real(2.5), Real(-1e300), Blank(), Real(0), Real(-0.5), Real(1e-300), Real(7)}},
        {"$", {Real(10.01), Real(-3.5), Real(0.99), Blank(), Real(1e9)}},
        {"S", {Int(5), Int(-32768), Int(32767), Blank(), Int(0), Int(-1)}},
        {"D", {Int(730000), Int(1), Blank(), Int(3652059), Int(2)}},
        {"I", {Int(3), Int(-2147483647 - 1), Int(2147483647), Int(0), Blank(), Int(-5), Int(10)}},
        {"+", {Int(3), Int(1), Int(2147483647), Int(20)}},
        {"L", {Int(1), Blank(), Int(0)}},
        {"T", {Int(999), Int(0), Int(86399999), Blank(), Int(1)}},
        {"@",
         {Stamp(2, 0), Stamp(1, 86399999), Blank(), Stamp(3652059, 0), Stamp(1, 5),
          Stamp(730000, 12)}},
        // As text "10" would come before "9.99" and "-100.50" before "-2.25".
        {"#2",
         {Dec("9.99", 2), Dec("-100.5", 2), Dec("10", 2), Blank(), Dec("0", 2), Dec("-2.25", 2),
          Dec("-123456789012345678901234567890", 2), Dec("0.01", 2), Dec("-0.01", 2),
          Dec("1000", 2), Dec("123456789012345678901234567890.99", 2)}},
        {"#32",
         {Dec("0.00000000000000000000000000000002", 32), Dec("-0.1", 32), Dec("0", 32),
          Dec("0.00000000000000000000000000000001", 32)}},
        // Unsigned bytewise: 0x80 follows 0x7F; a prefix comes first.
        {"Y4",
         {Text("\x80"), Text(std::string("\0\x01", 2)), Text("\x01"), Blank(),
          Text(std::string("\0", 1)), Text("\xFF\xFF\xFF\xFF"), Text("\x7F\xFF")}},
    };
    for (const Type& t : types) {
        SCOPED_TRACE(t.type);
        for (bool secondary : {false, true}) {
            SCOPED_TRACE(secondary ? "secondary index" : "primary index");
            std::vector<Value> values = t.values;
            // The repeated value tests both kinds of index. The list for L has three values and
            // becomes four: the primary index refuses the last and keeps three rows, the secondary
            // one keeps all four and must place the tie alike.
            values.push_back(values.back()); // a key violation, or a tie on the secondary index
            std::vector<PXCODE> fileCodes, serverCodes;
            std::vector<std::string> file = FileOrder(t.type, secondary, values, fileCodes);
            std::vector<std::string> server = ServerOrder(t.type, secondary, values, serverCodes);
            // The size is checked first, so two lists that are equally short or empty cannot pass
            // as equal orders.
            ASSERT_EQ(file.size(), values.size() - (secondary ? 0 : 1));
            EXPECT_EQ(server, file);
            // Both stores must refuse the same rows with the same codes, in addition to ordering
            // the rest alike.
            EXPECT_EQ(serverCodes, fileCodes);
        }
    }
}

// ---- Counters ------------------------------------------------------------------

TEST_F(PgStoreTest, CountersAreKeptOnTheServerAndOnlyEverRaised) {
    std::string p = Create("zaehler", {"NR", "NAME"}, {"+", "A10"});
    auto a = Attach(p), b = Attach(p);
    ASSERT_TRUE(a && b);
    // The start value is one the counter cannot have, so a read that left it untouched would fail
    // the check for 0.
    std::int64_t last = -1;
    ASSERT_EQ(a->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 0) << "before the first number";
    ASSERT_EQ(a->Begin(), 0);
    ASSERT_EQ(a->WriteCounter(0, 5), 0);
    // A lower number is accepted without an error but changes nothing, so a caller need not
    // compare first.
    ASSERT_EQ(a->WriteCounter(0, 3), 0);
    ASSERT_EQ(a->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 5) << "never lowered";
    // The read by b comes back while the transaction of a is still open, with the last committed
    // number.
    ASSERT_EQ(b->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 0) << "not before the commit";
    ASSERT_EQ(a->Commit(), 0);
    ASSERT_EQ(b->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 5);
    // A transaction rolled back takes its raise with it.
    ASSERT_EQ(b->Begin(), 0);
    ASSERT_EQ(b->WriteCounter(0, 90), 0);
    b->Rollback();
    ASSERT_EQ(a->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 5);
    // Outside a transaction it is raised at once, and lowered never.
    ASSERT_EQ(b->WriteCounter(0, 40), 0);
    ASSERT_EQ(b->WriteCounter(0, 2), 0);
    ASSERT_EQ(a->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 40);
    // Both stores must be closed first, since renaming or rebuilding a table that is open
    // elsewhere is refused.
    a.reset();
    b.reset();

    // It goes with the table when renamed, and rebuilt indexes keep it.
    std::string q = Path("zaehler");
    ASSERT_EQ(st.Rename(p.c_str(), q.c_str()), 0);
    FIELDHANDLE sec = 2;
    ASSERT_EQ(st.KeyRebuild(q.c_str(), 1, 1, &sec, PXSECONDARY, nullptr, nullptr, nullptr), 0);
    a = Attach(q);
    ASSERT_EQ(a->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 40);
    a.reset();
    // A value no counter can have is a damaged table.
    Tamper("UPDATE px_counters SET last=-3 WHERE tbl=$1", TableOf(q));
    a = Attach(q);
    // The damage shows when the counter is read; a negative number must not be handed out as if it
    // were the last one given.
    EXPECT_EQ(a->ReadCounter(0, last), PXERR_TABLECORRUPT);
    a.reset();
    // A table created over it starts again.
    std::vector<FieldDef> defs;
    const char* names[] = {"NR"};
    const char* types[] = {"+"};
    ASSERT_EQ(CheckFields(1, names, types, defs), 0);
    // The new table also has a counter as its first field, so a number left over from the old one
    // would show up here.
    ASSERT_EQ(st.Create(q.c_str(), defs), 0);
    a = Attach(q);
    ASSERT_EQ(a->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 0);
}

// Workstations appending at the same time, each taking the next number in
// its own transaction as the engine does: no number is given twice.
TEST_F(PgStoreTest, TwoWorkstationsNeverTakeOneNumberTwice) {
    std::string p = Create("nummern", {"NR", "VON"}, {"+", "A2"});
    FIELDHANDLE key = 1;
    ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
    constexpr int kEach = 150;
    auto work = [&](const char* who, std::vector<PXCODE>& codes) {
        auto s = Attach(p);
        if (!s) return;
        for (int i = 0; i < kEach; ++i) {
            // Begin admits one writer at a time, and the counter is read only after it. Read
            // before, two workstations could see the same last number and both try to store the
            // next.
            PXCODE err = s->Begin();
            std::int64_t last = 0, rowid = 0;
            if (!err) err = s->ReadCounter(0, last);
            if (!err) err = s->WriteCounter(0, last + 1);
            if (!err) err = s->Insert({Int(last + 1), Text(who)}, rowid);
            if (!err) err = s->Commit();
            // A Begin that fails leaves no transaction open, hence the question before rolling
            // back.
            if (err && s->TxnOpen()) s->Rollback();
            // A writer that waited too long gives up and tries again, as a
            // program would; nothing of its try is kept.
            if (err == PXERR_LOCKTIMEOUT) {
                // This cancels the step of the loop, so the same turn is tried again and the
                // workstation still ends with 150 rows.
                --i;
                continue;
            }
            // Any other outcome is recorded, an error included, so the comparison with a list of
            // zeros below catches both a failed turn and a missing one.
            codes.push_back(err);
        }
    };
    std::vector<PXCODE> a, b;
    // The vector is passed by std::ref because a thread copies its arguments. Each workstation
    // writes to a vector of its own, so no lock is needed; b is read only after the join.
    std::thread other(work, "b", std::ref(b));
    work("a", a);
    other.join();
    EXPECT_EQ(a, std::vector<PXCODE>(kEach, 0));
    EXPECT_EQ(b, std::vector<PXCODE>(kEach, 0));
    auto s = Attach(p);
    std::vector<std::vector<Value>> rows = Rows(*s, 0);
    ASSERT_EQ(rows.size(), 2u * kEach);
    // In key order the numbers must run from 1 to 300 without a gap: a try that was rolled back
    // takes its raised counter with it, so the number is given to the next writer.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0].i, static_cast<long>(i + 1));
    std::int64_t last = 0;
    ASSERT_EQ(s->ReadCounter(0, last), 0);
    EXPECT_EQ(last, 2 * kEach);
}

// ---- Rebuilding the indexes ---------------------------------------------------

// The progress of one rebuild as "step:code" (code -1 when a step begins).
struct Steps {
    std::vector<std::string> seen;
    std::function<void(int)> atStep; // called as a step begins
    // Static, so that it can be handed over as a plain function pointer; the context pointer
    // brings the object back and must outlive the rebuild.
    static void Note(void* ctx, int step, int code) {
        auto* s = static_cast<Steps*>(ctx);
        s->seen.push_back(std::to_string(step) + ":" + std::to_string(code));
        // The hook runs only as a step begins, not when the same step reports an error code
        // afterwards.
        if (code == -1 && s->atStep) s->atStep(step);
    }
};

class RebuildTest : public PgStoreTest {
protected:
    std::string p;
    // The names as ServerIndexes shortens them: p for the primary index and s with the field
    // number for the secondary ones.
    const std::set<std::string> kAll = {"rowid", "p", "s2", "s3"};
    // KDNR A6, NAME A30, BETRAG #2, NOTIZ M: keyed on KDNR, indexed on NAME and BETRAG.
    void Fill(int rows) {
        p = Create("rebuild", {"KDNR", "NAME", "BETRAG", "NOTIZ"}, {"A6", "A30", "#2", "M0"});
        FIELDHANDLE key = 1, name = 2, betrag = 3;
        ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &key, PXPRIMARY), 0);
        ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &name, PXINCSECONDARY), 0);
        ASSERT_EQ(st.KeyAdd(p.c_str(), 1, &betrag, PXINCSECONDARY), 0);
        auto s = Attach(p);
        ASSERT_EQ(s->Begin(), 0);
        for (int i = 1; i <= rows; ++i) {
            char kdnr[8];
            std::snprintf(kdnr, sizeof kdnr, "%06d", i);
            std::int64_t rowid = 0;
            // Names repeat every 97 rows and amounts every 13, so both secondary indexes hold many
            // equal keys while KDNR stays unique.
            ASSERT_EQ(s->Insert({Text(kdnr), Text("Name " + std::to_string(i % 97)),
                                 Dec(std::to_string(i % 13).c_str(), 2), Text("")},
                                rowid),
                      0);
        }
        ASSERT_EQ(s->Commit(), 0);
    }
    PXCODE Rebuild(Steps* steps = nullptr, int nKey = 1) {
        const FIELDHANDLE sec[] = {2, 3};
        // Without a Steps object both the callback and its context are null, and the rebuild runs
        // without reporting.
        return st.KeyRebuild(p.c_str(), nKey, 2, sec, PXINCSECONDARY, steps ? Steps::Note : nullptr,
                             steps, nullptr);
    }
    // Rows read through each index.
    void ExpectIndexed(std::size_t rows) {
        // Opening the table also proves that the rebuild has given up its lock.
        auto s = Attach(p);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->schema.keyFields, 1);
        EXPECT_EQ(s->schema.secondary.size(), 2u);
        // Each index has to lead to every row; an index with entries missing would give a smaller
        // number.
        for (int index : {0, 2, 3}) EXPECT_EQ(Rows(*s, index).size(), rows) << "index " << index;
        EXPECT_EQ(ServerIndexes(TableOf(p)), kAll);
    }
};

TEST_F(RebuildTest, AllIndexesAreBuiltAgainInOneStepThatNobodyOpensHalfDone) {
    Fill(3000);
    Steps steps;
    // While the indexes are built, other connections cannot open the table
    // and still see the indexes it had.
    std::vector<PXCODE> opens;
    std::vector<std::set<std::string>> seen;
    steps.atStep = [&](int) {
        std::unique_ptr<TableStore> other;
        std::string id;
        // This runs inside the rebuild, as each step begins, so the refusal shows that the lock is
        // held from the first step to the last.
        opens.push_back(st.Attach(p.c_str(), true, id, other));
        seen.push_back(ServerIndexes(TableOf(p)));
    };
    ASSERT_EQ(Rebuild(&steps), 0);
    // Step 0 takes the old indexes away, step 1 builds the primary one, and steps 2 and 3 the two
    // secondary ones.
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"0:-1", "1:-1", "2:-1", "3:-1"}));
    EXPECT_EQ(opens, std::vector<PXCODE>(4, PXERR_TABLELOCKED));
    // The drop in step 0 must not show outside before everything is committed, so each look finds
    // the full old set.
    for (const auto& names : seen) EXPECT_EQ(names, kAll);
    ExpectIndexed(3000);

    // A table without indexes: the drop says so, the indexes come all the same.
    ASSERT_EQ(st.KeyDrop(p.c_str(), 0), 0);
    EXPECT_EQ(ServerIndexes(TableOf(p)), std::set<std::string>{"rowid"});
    steps = Steps();
    ASSERT_EQ(Rebuild(&steps), 0);
    // The drop reports code 95 because there was nothing to drop, yet the rebuild goes on and
    // returns 0.
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"0:-1", "0:95", "1:-1", "2:-1", "3:-1"}));
    ExpectIndexed(3000);
}

TEST_F(RebuildTest, AFailureOrATableInUseLeavesTheIndexesItHad) {
    Fill(50);
    // Two rows of one KDNR under a key of two fields: a key of one cannot be built.
    FIELDHANDLE sec2 = 2;
    ASSERT_EQ(st.KeyRebuild(p.c_str(), 2, 1, &sec2, PXINCSECONDARY, nullptr, nullptr, nullptr), 0);
    {
        auto s = Attach(p);
        std::int64_t rowid = 0;
        ASSERT_EQ(s->Begin(), 0);
        // Row 7 already has this KDNR with the name Name 7. The pair of KDNR and NAME still
        // differs, so the key of two fields accepts the row.
        ASSERT_EQ(s->Insert({Text("000007"), Text("Doppelt"), Blank(), Blank()}, rowid), 0);
        ASSERT_EQ(s->Commit(), 0);
    }
    const std::set<std::string> had = {"rowid", "p", "s2"};
    ASSERT_EQ(ServerIndexes(TableOf(p)), had);
    // Holds the table open for one case only: the case before the last fills it and the last one
    // lets it go, so these two must stay in this order.
    std::unique_ptr<TableStore> holder;
    struct Case {
        const char* what;
        int nKey, mode;
        FIELDHANDLE field;
        std::function<void()> before;
        std::vector<std::string> steps;
    } cases[] = {
        {"no key field", 0, PXINCSECONDARY, 2, [] {}, {"0:-1", "0:33"}},
        {"unknown mode", 1, 7, 2, [] {}, {"0:-1", "0:33"}},
        {"more key fields than fields", 5, PXINCSECONDARY, 2, [] {}, {"0:-1", "0:33"}},
        {"field out of range", 1, PXINCSECONDARY, 9, [] {}, {"0:-1", "0:75"}},
        {"a memo", 1, PXINCSECONDARY, 4, [] {}, {"0:-1", "0:57"}},
        {"open elsewhere", 1, PXINCSECONDARY, 2, [&] { holder = Attach(p); }, {"0:-1", "0:118"}},
        {"duplicate keys", 1, PXINCSECONDARY, 2, [&] { holder.reset(); }, {"0:-1", "1:-1", "1:97"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // The second field stays valid throughout, so only the value a case changes can be the
        // cause of its failure.
        const FIELDHANDLE sec[] = {c.field, 3};
        Steps steps;
        EXPECT_NE(st.KeyRebuild(p.c_str(), c.nKey, 2, sec, c.mode, Steps::Note, &steps, nullptr),
                  0);
        // The steps show how far the rebuild got. Wrong arguments and a table in use fail in step
        // 0; duplicate keys only appear while the primary index is built, after the old indexes
        // have been dropped.
        EXPECT_EQ(steps.seen, c.steps);
        // For the duplicate keys this means that the drop already made is undone along with the
        // failed step.
        EXPECT_EQ(ServerIndexes(TableOf(p)), had);
        // The store closes at the end of each turn; left open, it would make the next case fail
        // because the table is in use.
        auto s = Attach(p);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->schema.keyFields, 2);
        EXPECT_EQ(s->schema.secondary, (std::map<int, int>{{2, PXINCSECONDARY}}));
    }
    // A table that does not exist is reported as such, even though no secondary fields and no
    // callback are given.
    EXPECT_EQ(st.KeyRebuild((pgtest::ServerUri() + "/fehlt").c_str(), 1, 0, nullptr, PXSECONDARY,
                            nullptr, nullptr, nullptr),
              PXERR_TABLENOTFOUND);
}

} // namespace
