// The types of the old side tables: long integer, auto-increment, logical,
// time, time stamp, BCD, bytes, memos and blobs. Values come back exactly
// through the buffer and a reopened file, indexes order them by value, and
// damaged values are refused.
#include "pxengine/tests/fixture.h"

#include <climits>
#include <functional>
#include <numeric>
#include <sqlite3.h>
#include <tuple>

namespace pxtest {
namespace {

// Checks that values of the newer field types survive every way they can take: into a record
// buffer, into the table file, through a reopened handle, and through index order and searches.
// Show turns a field into text, so that one table of cases can compare all types, blanks and error
// codes alike. Tests number the fields by their place in kFieldTypes, and most cases carry a
// function that puts a value into a field. Other tests cover refused calls, the auto-increment
// counter, and values damaged directly through SQLite.
constexpr DATE kLastDay = 3652059; // 31.12.9999

// Text of any field of a buffer, for comparing; "blank" for a blank one.
std::string Show(RECORDHANDLE rh, FIELDHANDLE fh, const char* type) {
    // Blankness has to be asked first, because the getters read a blank field as zero; a blank and
    // a stored 0 would otherwise look the same.
    int blank = -1;
    // The text "error " followed by the number is taken apart again in
    // DamagedStoredValuesAreRefused, so its form must not change alone.
    if (PXCODE err = PXFldBlank(rh, fh, &blank)) return "error " + std::to_string(err);
    if (blank) return "blank";
    PXCODE err = PXSUCCESS;
    std::string out;
    // Only the first letter counts, so "#2", "#0" and "#32" share one branch. Any letter without a
    // branch of its own is read as a blob.
    switch (type[0]) {
    case 'I':
    case '+': {
        long v = 0;
        err = PXGetLong(rh, fh, &v);
        out = std::to_string(v);
        break;
    }
    case 'L': {
        int v = 0;
        err = PXGetLogical(rh, fh, &v);
        out = std::to_string(v);
        break;
    }
    case 'T': {
        long v = 0;
        err = PXGetTime(rh, fh, &v);
        out = std::to_string(v);
        break;
    }
    case '@': {
        DATE d = 0;
        long ms = 0;
        err = PXGetTimeStamp(rh, fh, &d, &ms);
        out = std::to_string(d) + "+" + std::to_string(ms);
        break;
    }
    case '#': {
        // The longest values tested have 34 characters, for example a sign, 30 digits, a point and
        // two decimals, so 40 leaves room for the closing zero.
        char buf[40] = "";
        err = PXGetBCD(rh, fh, sizeof buf, buf);
        out = buf;
        break;
    }
    case 'Y': {
        char buf[255];
        int n = 0;
        err = PXGetBytes(rh, fh, sizeof buf, buf, &n);
        // Built from the length returned, since the bytes may contain zeros and have no
        // terminator.
        out.assign(buf, static_cast<std::size_t>(n));
        break;
    }
    case 'A': {
        char buf[256] = "";
        err = PXGetAlpha(rh, fh, sizeof buf, buf);
        out = buf;
        break;
    }
    default: { // memos and blobs
        long size = -1;
        err = PXGetBlobSize(rh, fh, &size);
        // Guards against a size still at -1 after a failed call: cast to size_t it would ask for
        // an enormous string.
        out.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        // The content is read only if its size could be had; otherwise the first error is the one
        // reported.
        if (!err) err = PXGetBlob(rh, fh, 0, size, out.data());
    }
    }
    return err ? "error " + std::to_string(err) : out;
}

// Gives the same bytes for the same n and seed, so content can be rebuilt for comparison. Within
// 4096 bytes the values repeat every 256; i / 4096 shifts them by one from block to block, so that
// neighbouring blocks which are swapped or doubled show up.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed + i / 4096) & 0xFF);
    return s;
}

// The length goes along explicitly, so zero bytes inside the string are part of the value.
PXCODE PutBlob(RECORDHANDLE rh, FIELDHANDLE fh, const std::string& v) {
    return PXPutBlob(rh, fh, static_cast<long>(v.size()), v.data());
}

// One table with a field of every new type; each case fills one row.
const char* const kFieldNames[] = {"NR",      "LANG",   "ZAEHLER", "JA",    "ZEIT",
                                   "STEMPEL", "BETRAG", "STUECK",  "GENAU", "ROH",
                                   "NOTIZ",   "FORMAT", "DATEN",   "OLE",   "BILD"};
// Runs parallel to kFieldNames. The handles written as plain numbers in the tests are places in
// this list counted from 1: 2 is the long, 7 the BCD with two decimals, 13 the binary blob.
// Inserting a type in the middle would shift them all.
const char* const kFieldTypes[] = {"A4",  "I",  "+",   "L",  "T",    "@",  "#2", "#0",
                                   "#32", "Y8", "M10", "F0", "B240", "O0", "G5"};
// Has to equal the length of both lists; it is handed to PXTblCreate and bounds the loop over the
// fields.
constexpr int kFieldCount = 15;

struct Case {
    const char* what;
    FIELDHANDLE fh;
    // Receives the buffer and the field at the time of the call, so the list of cases can be built
    // before the table is open.
    std::function<PXCODE(RECORDHANDLE, FIELDHANDLE)> put;
    std::string expect; // as Show gives it
};

class TypesTest : public EngineTest {
protected:
    // Set while the test object is constructed, which gtest does before it calls SetUp.
    std::string path = Path("SONST");
    // Creates no index, so rows keep their order of arrival. The test of edge values relies on
    // this when it matches rows to cases by number.
    void CreateAll() {
        ASSERT_EQ(PXTblCreate(path.c_str(), kFieldCount, kFieldNames, kFieldTypes), 0);
    }
};

TEST_F(TypesTest, EdgeValuesComeBackExactlyThroughTheBufferAndAReopenedFile) {
    const std::string memo = "Grüße aus Köln\r\nZweite Zeile\t€ ß\x81";
    const std::string bigMemo = [] {
        // Appends whole phrases until 3 MiB are reached, so the text may run over by a part of one
        // phrase.
        std::string s;
        while (s.size() < 3u << 20) s += "Straße Nr. 7, Öffnungszeiten € - ";
        return s;
    }();
    const std::string bigBlob = Pattern(5u << 20, 7);
    const std::string digits30 = "123456789012345678901234567890";
    const std::string long32 = "0.12345678901234567890123456789012";
    // These helpers return a function holding its own copy of the value. A reference would dangle,
    // since the argument is gone by the time the case is run.
    auto L = [](long v) {
        return [v](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutLong(rh, fh, v); };
    };
    auto Bcd = [](std::string t) {
        return [t](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutBCD(rh, fh, t.c_str()); };
    };
    auto Bytes = [](std::string b) {
        return [b](RECORDHANDLE rh, FIELDHANDLE fh) {
            return PXPutBytes(rh, fh, static_cast<int>(b.size()), b.data());
        };
    };
    auto Blob = [](std::string b) {
        return [b](RECORDHANDLE rh, FIELDHANDLE fh) { return PutBlob(rh, fh, b); };
    };
    // The order matters. Case i becomes row i, and the checks on counters expect the case that
    // puts 7 by hand at index 3. The list has 27 cases, so with the blank row at the end the table
    // gets 28 rows.
    const std::vector<Case> cases = {
        {"long lowest", 2, L(-2147483647L - 1), "-2147483648"},
        {"long highest", 2, L(2147483647), "2147483647"},
        {"long zero is a value", 2, L(0), "0"},
        {"counter given by the caller", 3, L(7), "7"},
        {"logical true from any non-zero", 4,
         [](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutLogical(rh, fh, -5); }, "1"},
        {"logical false is a value", 4,
         [](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutLogical(rh, fh, 0); }, "0"},
        {"midnight", 5, [](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutTime(rh, fh, 0); }, "0"},
        {"last ms of the day", 5,
         [](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutTime(rh, fh, 86399999); }, "86399999"},
        {"first time stamp", 6,
         [](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutTimeStamp(rh, fh, 1, 0); }, "1+0"},
        {"last time stamp", 6,
         [](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutTimeStamp(rh, fh, kLastDay, 86399999); },
         std::to_string(kLastDay) + "+86399999"},
        {"BCD negative, padded to its decimals", 7, Bcd("-1234.5"), "-1234.50"},
        {"BCD zero", 7, Bcd("0"), "0.00"},
        {"BCD minus zero is zero", 7, Bcd("-000.00"), "0.00"},
        {"BCD with plus and no leading digit", 7, Bcd("+.25"), "0.25"},
        {"BCD with 30 digits before the point", 7, Bcd("-" + digits30 + ".99"),
         "-" + digits30 + ".99"},
        {"BCD without decimals drops zero decimals", 8, Bcd("0042.000"), "42"},
        {"BCD of 32 decimals", 9, Bcd(long32), long32},
        {"bytes with zeros and high bytes", 10, Bytes(std::string("\0\x01\x80\xFF\0\0\x7F\0", 8)),
         std::string("\0\x01\x80\xFF\0\0\x7F\0", 8)},
        {"one byte", 10, Bytes("\xFF"), "\xFF"},
        {"memo with line ends and umlauts", 11, Blob(memo), memo},
        {"empty memo is not blank", 11, Blob(""), ""},
        {"memo of 3 MB", 11, Blob(bigMemo), bigMemo},
        {"formatted memo", 12, Blob(Pattern(70000, 1)), Pattern(70000, 1)},
        {"binary of 5 MB", 13, Blob(bigBlob), bigBlob},
        {"empty binary is not blank", 13, Blob(""), ""},
        {"OLE", 14, Blob(Pattern(300, 2)), Pattern(300, 2)},
        {"graphic", 15, Blob(Pattern(4096, 3)), Pattern(4096, 3)},
    };
    CreateAll();
    TABLEHANDLE th = Open(path);
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    std::vector<std::string> counters;                // what the auto-increment field got
    for (std::size_t i = 0; i <= cases.size(); ++i) { // the last row stays blank
        // Clears the previous case and also the counter value which the last append wrote into the
        // buffer; otherwise that number would count as given by hand.
        ASSERT_EQ(PXRecBufEmpty(rh), 0);
        ASSERT_EQ(PXPutAlpha(rh, 1, std::to_string(i).c_str()), 0);
        if (i < cases.size()) {
            const Case& c = cases[i];
            ASSERT_EQ(c.put(rh, c.fh), 0) << c.what;
            // Checked once before the append, so that a value changed by the buffer can be told
            // from one changed by the file.
            EXPECT_EQ(Show(rh, c.fh, kFieldTypes[c.fh - 1]), c.expect)
                << "in the buffer: " << c.what;
        } else {
            ASSERT_EQ(PXPutLong(rh, 3, 99), 0); // the counter would fill itself in
        }
        ASSERT_EQ(PXRecAppend(th, rh), 0);
        // After the append the buffer shows the number the row received, whether the engine gave
        // it or the caller.
        counters.push_back(Show(rh, 3, "+"));
    }
    // Rows 0 to 2 get 1, 2 and 3, row 3 brings its own 7, and the engine goes on from there with 8
    // in row 4.
    EXPECT_EQ(counters[0], "1");
    EXPECT_EQ(counters[4], "8") << "after 3 given and 7 put by hand";
    ASSERT_EQ(PXRecBufClose(rh), 0);
    ASSERT_EQ(PXTblClose(th), 0);

    // A new handle and a new buffer, so that what is read now comes from the stored table and not
    // from the old buffer.
    th = Open(path);
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    ASSERT_EQ(PXRecFirst(th), 0);
    for (std::size_t i = 0; i <= cases.size(); ++i) {
        if (i) {
            ASSERT_EQ(PXRecNext(th), 0);
        }
        ASSERT_EQ(PXRecGet(th, rh), 0);
        for (FIELDHANDLE fh = 2; fh <= kFieldCount; ++fh) {
            // Every row carries a counter, and any other field is blank unless its case filled it.
            // Checking all the fields shows that a value has not spilled into its neighbours.
            std::string want = fh == 3 ? counters[i] : "blank";
            if (i < cases.size() && cases[i].fh == fh) want = cases[i].expect;
            EXPECT_EQ(Show(rh, fh, kFieldTypes[fh - 1]), want)
                << (i < cases.size() ? cases[i].what : "blank row") << ", field " << fh;
        }
    }
    // Blank fields read as zero, as the older types do.
    long l = -1, ms = -1;
    int flag = -1, n = -1;
    DATE d = -1;
    // Starts with text so that the empty string expected below must have been written by the call.
    char bcd[8] = "x";
    EXPECT_EQ(PXGetLong(rh, 2, &l), 0);
    EXPECT_EQ(PXGetLogical(rh, 4, &flag), 0);
    EXPECT_EQ(PXGetTimeStamp(rh, 6, &d, &ms), 0);
    EXPECT_EQ(PXGetBCD(rh, 7, sizeof bcd, bcd), 0);
    // With nothing to copy, a null buffer of size 0 is accepted, and the length is still set.
    EXPECT_EQ(PXGetBytes(rh, 10, 0, nullptr, &n), 0);
    // The buffer still holds the last row read, the blank one. All five variables started at -1,
    // so calls that left them alone would give -5.
    EXPECT_EQ(l + flag + d + ms + n, 0);
    EXPECT_STREQ(bcd, "");
    ASSERT_EQ(PXTblClose(th), 0);
}

TEST_F(TypesTest, TypeTextsKeyCountAndNumbersAsDoubles) {
    const char* types[] = {"a4", "i", "+", "#2", "y8", "m0", "g240", "@"};
    const char* names[] = {"K", "A", "B", "C", "D", "E", "F", "G"};
    ASSERT_EQ(PXTblCreate(path.c_str(), 8, names, types), 0);
    // A key of two fields, so that PXKeyNFlds has to give the number of key fields and not the
    // eight fields of the table.
    FIELDHANDLE key[] = {1, 2};
    ASSERT_EQ(PXKeyAdd(path.c_str(), 2, key, PXPRIMARY), 0);
    TABLEHANDLE th = Open(path);
    std::vector<std::string> got;
    for (FIELDHANDLE fh = 1; fh <= 8; ++fh) {
        char t[8];
        ASSERT_EQ(PXFldType(th, fh, sizeof t, t), 0);
        got.push_back(t);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"A4", "I", "+", "#2", "Y8", "M0", "G240", "@"}));
    int n = -1;
    ASSERT_EQ(PXKeyNFlds(th, &n), 0);
    EXPECT_EQ(n, 2);

    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    ASSERT_EQ(PXPutLong(rh, 2, -2147483647), 0);
    ASSERT_EQ(PXPutLong(rh, 3, 5), 0);
    double v = 0;
    ASSERT_EQ(PXGetDoub(rh, 2, &v), 0);
    // A double holds every 32-bit integer exactly, so comparing for equality is sound here.
    EXPECT_EQ(v, -2147483647.0);
    ASSERT_EQ(PXGetDoub(rh, 3, &v), 0);
    EXPECT_EQ(v, 5.0);
    EXPECT_EQ(PXGetDoub(rh, 4, &v), PXERR_TYPEMISMATCH) << "BCD never goes through a double";
    ASSERT_EQ(PXTblClose(th), 0);

    // Without the new types a table file keeps the format every engine reads.
    if (OnServer()) return;
    std::string plain = Path("PLAIN");
    CreateSmall(plain);
    // Reads the format number straight from the file through SQLite, and gives -1 if there is no
    // such row, which matches neither expected value.
    auto format = [](const std::string& p) {
        sqlite3* db = nullptr;
        sqlite3_open_v2((p + ".DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM px_info WHERE name='format'", -1, &s, nullptr);
        int f = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return f;
    };
    EXPECT_EQ(format(plain), 1);
    // The table at path has long, BCD and other new types, which raise its format from 1 to 2.
    EXPECT_EQ(format(path), 2);
}

TEST_F(TypesTest, RefusedValuesAndCallsGiveTheirCodes) {
    CreateAll();
    TABLEHANDLE th = Open(path);
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    // The blob calls below depend on these ten bytes: offset 10 with size 0 is still allowed,
    // offset 11 gives 53, and 6 bytes from offset 5 would end at 11 and give 54.
    ASSERT_EQ(PutBlob(rh, 13, "0123456789"), 0);
    char buf[16];
    int n = 0;
    long size = 0;
    // Keeps each call unexecuted until the loop, together with the code it must return. The
    // functions refer to the test's own variables, so they may only run while those exist.
    struct Call {
        const char* what;
        std::function<PXCODE()> call;
        PXCODE code;
    };
    // All the calls share one buffer. The sizes of the refused blobs have to be rejected before
    // the data is touched, since "x" provides nowhere near 256 MB. The limit itself is 256 << 20 =
    // 268435456 bytes, and the case asks for one more.
    const std::vector<Call> calls = {
        {"long above its range", [&] { return PXPutLong(rh, 2, 2147483648L); }, PXERR_OUTOFRANGE},
        {"counter of 0", [&] { return PXPutLong(rh, 3, 0); }, PXERR_OUTOFRANGE},
        {"time of 24:00", [&] { return PXPutTime(rh, 5, 86400000); }, PXERR_OUTOFRANGE},
        {"negative time", [&] { return PXPutTime(rh, 5, -1); }, PXERR_OUTOFRANGE},
        {"time stamp on day 0", [&] { return PXPutTimeStamp(rh, 6, 0, 0); }, PXERR_INVDATE},
        {"time stamp after 9999", [&] { return PXPutTimeStamp(rh, 6, kLastDay + 1, 0); },
         PXERR_INVDATE},
        {"time stamp ms", [&] { return PXPutTimeStamp(rh, 6, 5, 86400000); }, PXERR_OUTOFRANGE},
        {"BCD with a third decimal", [&] { return PXPutBCD(rh, 7, "1.234"); }, PXERR_OUTOFRANGE},
        {"BCD with 31 digits before the point",
         [&] { return PXPutBCD(rh, 7, std::string(31, '9').c_str()); }, PXERR_OUTOFRANGE},
        {"BCD with a comma", [&] { return PXPutBCD(rh, 7, "12,5"); }, PXERR_INVARG},
        {"BCD with an exponent", [&] { return PXPutBCD(rh, 7, "1e5"); }, PXERR_INVARG},
        {"BCD of a lone sign", [&] { return PXPutBCD(rh, 7, "-"); }, PXERR_INVARG},
        {"BCD of a lone point", [&] { return PXPutBCD(rh, 7, "."); }, PXERR_INVARG},
        {"BCD with a blank", [&] { return PXPutBCD(rh, 7, " 1"); }, PXERR_INVARG},
        {"nine bytes in eight", [&] { return PXPutBytes(rh, 10, 9, "123456789"); },
         PXERR_OUTOFRANGE},
        {"negative byte count", [&] { return PXPutBytes(rh, 10, -1, "1"); }, PXERR_INVARG},
        {"negative blob size", [&] { return PXPutBlob(rh, 13, -1, "x"); }, 54},
        {"blob over 256 MB", [&] { return PXPutBlob(rh, 13, (256L << 20) + 1, "x"); }, 54},
        {"blob read from past its end", [&] { return PXGetBlob(rh, 13, 11, 0, buf); }, 53},
        {"blob read from a negative offset", [&] { return PXGetBlob(rh, 13, -1, 1, buf); }, 53},
        {"blob read over its end", [&] { return PXGetBlob(rh, 13, 5, 6, buf); }, 54},
        {"blob read of a negative size", [&] { return PXGetBlob(rh, 13, 0, -1, buf); }, 54},
        {"blob read of nothing at its end", [&] { return PXGetBlob(rh, 13, 10, 0, buf); },
         PXSUCCESS},
        {"blank blob read", [&] { return PXGetBlob(rh, 15, 0, 1, buf); }, 54},
        {"long call on BCD", [&] { return PXPutLong(rh, 7, 1); }, PXERR_TYPEMISMATCH},
        {"blob call on bytes", [&] { return PXPutBlob(rh, 10, 1, "x"); }, PXERR_TYPEMISMATCH},
        {"blob size of a long", [&] { return PXGetBlobSize(rh, 2, &size); }, PXERR_TYPEMISMATCH},
        {"bytes call on alpha", [&] { return PXGetBytes(rh, 1, sizeof buf, buf, &n); },
         PXERR_TYPEMISMATCH},
        {"double of a time",
         [&] {
             double d;
             return PXGetDoub(rh, 5, &d);
         },
         PXERR_TYPEMISMATCH},
        {"alpha call on a memo", [&] { return PXPutAlpha(rh, 11, "x"); }, PXERR_TYPEMISMATCH},
        {"counter of a long field",
         [&] {
             long l;
             return PXGetAutoInc(th, 2, &l);
         },
         PXERR_TYPEMISMATCH},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong code.
    for (const Call& c : calls) EXPECT_EQ(c.call(), c.code) << c.what;

    // Buffers too small get what fits.
    ASSERT_EQ(PXPutBCD(rh, 7, "-1234.5"), 0);
    // The value reads "-1234.50", nine bytes with its closing zero. Six bytes hold "-1234" and the
    // zero.
    char small[6] = "";
    EXPECT_EQ(PXGetBCD(rh, 7, sizeof small, small), PXERR_BUFTOOSMALL);
    EXPECT_STREQ(small, "-1234");
    ASSERT_EQ(PXPutBytes(rh, 10, 8, "ABCDEFGH"), 0);
    char four[4];
    EXPECT_EQ(PXGetBytes(rh, 10, sizeof four, four, &n), PXERR_BUFTOOSMALL);
    // For bytes the count is the full length of the value, not the four bytes copied, so a caller
    // can tell how much room it needs.
    EXPECT_EQ(n, 8);
    // Bytes get no closing zero, so the string has to be built with its length.
    EXPECT_EQ(std::string(four, 4), "ABCD");
    // Offsets count from 0: four bytes from offset 3 of "0123456789" are "3456".
    ASSERT_EQ(PXGetBlob(rh, 13, 3, 4, buf), 0);
    EXPECT_EQ(std::string(buf, 4), "3456");

    // Memos and blobs are neither keys nor searched for.
    ASSERT_EQ(PXPutAlpha(rh, 1, "1"), 0);
    ASSERT_EQ(PXRecAppend(th, rh), 0);
    EXPECT_EQ(PXSrchFld(th, rh, 13, PXSEARCHFIRST), 60);
    EXPECT_EQ(PXSrchFld(th, rh, 11, PXSEARCHFIRST), 60);
    ASSERT_EQ(PXTblClose(th), 0);
    FIELDHANDLE memo = 11, key = 1;
    // The primary index has to come first; without one a secondary index would be refused with
    // PXERR_TABLENOTINDEXED whatever the type of its field.
    EXPECT_EQ(PXKeyAdd(path.c_str(), 1, &key, PXPRIMARY), 0);
    EXPECT_EQ(PXKeyAdd(path.c_str(), 1, &memo, PXINCSECONDARY), 57);
    // A primary key has to start with field 1, so the graphic is placed there to have the type
    // alone refused.
    const char* names[] = {"BILD", "NR"};
    const char* types[] = {"G10", "A4"};
    std::string pic = Path("BILDER");
    ASSERT_EQ(PXTblCreate(pic.c_str(), 2, names, types), 0);
    EXPECT_EQ(PXKeyAdd(pic.c_str(), 1, &key, PXPRIMARY), 57);
}

// A field of one type as key, and as secondary index, with its values in
// ascending order.
struct Order {
    const char* type;
    // The place in this list is the rank of the value. The test stores it as NR and later reads
    // the sorted order from it, so the list must really ascend without duplicates.
    std::vector<std::function<PXCODE(RECORDHANDLE, FIELDHANDLE)>> ascending;
};

TEST_F(TypesTest, IndexesAndSearchesOrderTheNewTypesByValue) {
    auto L = [](long v) {
        return [v](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutLong(rh, fh, v); };
    };
    auto Bcd = [](const char* t) {
        return [t](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutBCD(rh, fh, t); };
    };
    auto By = [](std::string b) {
        return [b](RECORDHANDLE rh, FIELDHANDLE fh) {
            return PXPutBytes(rh, fh, static_cast<int>(b.size()), b.data());
        };
    };
    auto T = [](long ms) {
        return [ms](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutTime(rh, fh, ms); };
    };
    auto TS = [](DATE d, long ms) {
        return [d, ms](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutTimeStamp(rh, fh, d, ms); };
    };
    auto Lg = [](int v) {
        return [v](RECORDHANDLE rh, FIELDHANDLE fh) { return PXPutLogical(rh, fh, v); };
    };
    // Neighbours are picked so that a wrong comparison would swap them: negative before positive,
    // a later day with a smaller time after an earlier day with a larger one.
    const std::vector<Order> orders = {
        {"I", {L(-2147483647 - 1), L(-5), L(0), L(3), L(10), L(2147483647)}},
        {"L", {Lg(0), Lg(1)}},
        {"T", {T(0), T(1), T(999), T(86399999)}},
        {"@", {TS(1, 5), TS(1, 86399999), TS(2, 0), TS(730000, 12), TS(kLastDay, 0)}},
        // As text "10" would come before "9.99" and "-100.50" before "-2.25".
        {"#2",
         {Bcd("-123456789012345678901234567890"), Bcd("-100.5"), Bcd("-2.25"), Bcd("-0.01"),
          Bcd("0"), Bcd("0.01"), Bcd("9.99"), Bcd("10"), Bcd("1000")}},
        // Unsigned bytewise: 0x80 follows 0x7F; a prefix comes first.
        {"Y4",
         {By(std::string("\0", 1)), By(std::string("\0\x01", 2)), By("\x01"), By("\x7F\xFF"),
          By("\x80"), By("\xFF\xFF\xFF\xFF")}},
    };
    // Numbers the tables ORD0, ORD1 and so on, since several type texts contain characters such as
    // # and @ that are better kept out of file names.
    int table = 0;
    for (const Order& o : orders) {
        SCOPED_TRACE(o.type);
        const std::string p = Path("ORD" + std::to_string(table++));
        const char* names[] = {"WERT", "NR"};
        const char* types[] = {o.type, "A4"};
        ASSERT_EQ(PXTblCreate(p.c_str(), 2, names, types), 0);
        FIELDHANDLE one = 1;
        ASSERT_EQ(PXKeyAdd(p.c_str(), 1, &one, PXPRIMARY), 0);
        const std::size_t n = o.ascending.size();
        {
            TABLEHANDLE th = Open(p, 0, 0);
            RECORDHANDLE rh;
            ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
            for (std::size_t k = 0; k < n; ++k) { // in a scrambled order
                // Stepping by 5 visits every index once if n and 5 have no common factor: n = 6
                // gives 3, 2, 1, 0, 5, 4. With n = 5 the formula would give 3 each time, so that
                // list is simply taken backwards.
                std::size_t i = std::gcd(n, std::size_t{5}) == 1 ? (k * 5 + 3) % n : n - 1 - k;
                ASSERT_EQ(PXRecBufEmpty(rh), 0);
                ASSERT_EQ(o.ascending[i](rh, 1), 0);
                // The rank goes into the second field, so the order can be checked without reading
                // the typed value.
                ASSERT_EQ(PXPutAlpha(rh, 2, std::to_string(i).c_str()), 0);
                ASSERT_EQ(PXRecAppend(th, rh), 0) << i;
            }
            // The same value again is a key violation.
            ASSERT_EQ(PXRecBufEmpty(rh), 0);
            // The smallest value is already stored, so only its key can be the reason for the
            // refusal; NR is left blank.
            ASSERT_EQ(o.ascending[0](rh, 1), 0);
            EXPECT_EQ(PXRecAppend(th, rh), PXERR_KEYVIOL);
            ASSERT_EQ(PXTblClose(th), 0);
        }
        // The secondary index wants another key: NR becomes it in a copy.
        const std::string q = p + "S";
        const char* qnames[] = {"NR", "WERT"};
        const char* qtypes[] = {"A4", o.type};
        ASSERT_EQ(PXTblCreate(q.c_str(), 2, qnames, qtypes), 0);
        ASSERT_EQ(PXKeyAdd(q.c_str(), 1, &one, PXPRIMARY), 0);
        {
            TABLEHANDLE from = Open(p), to = Open(q, 0, 0);
            RECORDHANDLE a, b;
            ASSERT_EQ(PXRecBufOpen(from, &a), 0);
            ASSERT_EQ(PXRecBufOpen(to, &b), 0);
            ASSERT_EQ(PXRecLast(from), 0); // backwards: the index must still sort them
            for (std::size_t k = 0; k < n; ++k) {
                if (k) {
                    ASSERT_EQ(PXRecPrev(from), 0);
                }
                ASSERT_EQ(PXRecGet(from, a), 0);
                ASSERT_EQ(PXRecBufEmpty(b), 0);
                ASSERT_EQ(PXPutAlpha(b, 1, Get(from, 2).c_str()), 0);
                // The rank read from the first table chooses the function that puts the same value
                // into the copy.
                ASSERT_EQ(o.ascending[std::stoul(Get(from, 2))](b, 2), 0);
                ASSERT_EQ(PXRecAppend(to, b), 0);
            }
            PXTblClose(from);
            PXTblClose(to);
        }
        FIELDHANDLE two = 2;
        // Built over rows that are already there, so the values have to be sorted at this point
        // and not while rows are appended.
        ASSERT_EQ(PXKeyAdd(q.c_str(), 1, &two, PXINCSECONDARY), 0);

        std::vector<std::string> want;
        // No list has more than nine values, so the ranks are single digits and sort the same as
        // text and as numbers.
        for (std::size_t i = 0; i < n; ++i) want.push_back(std::to_string(i));
        // Runs the same checks twice: on p in the order of its primary key, where NR is field 2,
        // and on q by the secondary index on field 2, where NR is field 1.
        for (auto [table, index, nr] : {std::tuple{p, 0, 2}, std::tuple{q, 2, 1}}) {
            TABLEHANDLE th = Open(table, index);
            // From a row found by number, so that every step after it seeks
            // by the values of the index.
            ASSERT_EQ(PXRecGoto(th, 1), 0);
            std::vector<std::string> got{Get(th, static_cast<FIELDHANDLE>(nr))};
            while (PXRecNext(th) == 0) got.push_back(Get(th, static_cast<FIELDHANDLE>(nr)));
            EXPECT_EQ(got, want) << "index " << index;
            // Record numbers count from 1, so n is the last row in the order of the index.
            ASSERT_EQ(PXRecGoto(th, static_cast<RECORDNUMBER>(n)), 0);
            std::vector<std::string> back{Get(th, static_cast<FIELDHANDLE>(nr))};
            while (PXRecPrev(th) == 0)
                back.insert(back.begin(), Get(th, static_cast<FIELDHANDLE>(nr)));
            EXPECT_EQ(back, want) << "index " << index << " backwards";

            // Exact and closest searches on the typed field.
            RECORDHANDLE rh;
            ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
            // The table has two fields, so the typed one is whichever NR is not.
            const FIELDHANDLE wert = static_cast<FIELDHANDLE>(nr == 2 ? 1 : 2);
            const std::size_t mid = n / 2;
            ASSERT_EQ(o.ascending[mid](rh, wert), 0);
            EXPECT_EQ(PXSrchFld(th, rh, wert, PXSEARCHFIRST), 0);
            EXPECT_EQ(Get(th, static_cast<FIELDHANDLE>(nr)), std::to_string(mid));
            RECORDNUMBER rec = 0;
            ASSERT_EQ(PXRecNum(th, &rec), 0);
            // The number follows the index in use: the value of rank mid is row mid + 1. With nine
            // values, mid is 4 and the record number 5.
            EXPECT_EQ(rec, static_cast<RECORDNUMBER>(mid + 1));
            // Leaves the row just found. Every list has at least two values, so mid is at least 1
            // and the first row cannot pass for the answer.
            ASSERT_EQ(PXRecFirst(th), 0);
            EXPECT_EQ(PXSrchFld(th, rh, wert, PXCLOSESTRECORD), 0);
            EXPECT_EQ(Get(th, static_cast<FIELDHANDLE>(nr)), std::to_string(mid));
            PXRecBufClose(rh);
            PXTblClose(th);
        }
    }
}

TEST_F(TypesTest, AutoIncrementGivesTheNextNumberAndNeverOneTwice) {
    const char* names[] = {"NR", "NAME"};
    const char* types[] = {"+", "A10"};
    ASSERT_EQ(PXTblCreate(path.c_str(), 2, names, types), 0);
    FIELDHANDLE one = 1;
    ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY), 0);
    TABLEHANDLE th = Open(path, 0, 0);
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    // Zero means that the engine shall choose the number. The result is the number in the buffer,
    // or the error code negated; the counter gives only positive numbers, so the two cannot be
    // confused. It holds th and rh by reference and therefore works on the reopened table below as
    // well.
    auto append = [&](long explicitNumber) {
        PXRecBufEmpty(rh);
        PXPutAlpha(rh, 2, "x");
        if (explicitNumber) PXPutLong(rh, 1, explicitNumber);
        PXCODE err = PXRecAppend(th, rh);
        long got = 0;
        PXGetLong(rh, 1, &got);
        return err ? -err : got;
    };
    EXPECT_EQ(append(0), 1);
    EXPECT_EQ(append(0), 2);
    EXPECT_EQ(append(0), 3);
    ASSERT_EQ(PXRecDelete(th), 0); // the last number goes, but is not given again
    EXPECT_EQ(append(0), 4);
    // A number given by hand above the counter raises it, so the next one is 101.
    EXPECT_EQ(append(100), 100);
    EXPECT_EQ(append(0), 101);
    EXPECT_EQ(append(50), 50) << "a lower number given by hand leaves the counter";
    EXPECT_EQ(append(0), 102);
    // Row 2 is still there, and the number is the primary key, so giving it again by hand is
    // refused.
    EXPECT_EQ(append(2), -PXERR_KEYVIOL);
    ASSERT_EQ(PXTblClose(th), 0);

    th = Open(path);
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    EXPECT_EQ(append(0), 103) << "the counter is kept in the file";
    long last = 0;
    // Gives the last number used, not the next one.
    ASSERT_EQ(PXGetAutoInc(th, 1, &last), 0);
    EXPECT_EQ(last, 103);
    ASSERT_EQ(PXRaiseAutoInc(th, 1, 500), 0);
    ASSERT_EQ(PXRaiseAutoInc(th, 1, 10), 0) << "never lowered";
    // The counter stands at 500, since raising it to 10 succeeded without effect.
    EXPECT_EQ(append(0), 501);
    EXPECT_EQ(PXRaiseAutoInc(th, 1, -1), PXERR_OUTOFRANGE);
    // The highest number a long field can hold. The next append has none left and must be refused
    // rather than wrap round.
    ASSERT_EQ(PXRaiseAutoInc(th, 1, 2147483647), 0);
    EXPECT_EQ(append(0), -PXERR_OUTOFRANGE);
    int blank = 0;
    ASSERT_EQ(PXFldBlank(rh, 1, &blank), 0);
    EXPECT_EQ(blank, 1) << "a refused row gives the buffer no number";
    RECORDNUMBER rows = 0;
    ASSERT_EQ(PXTblNRecs(th, &rows), 0);
    // Rows 1, 2, 4, 50, 100, 101, 102, 103 and 501 remain. Number 3 was deleted, and the two
    // refused appends added nothing.
    EXPECT_EQ(rows, 9);
    ASSERT_EQ(PXTblClose(th), 0);
}

// Values written behind the engine's back are refused when read, never
// taken for something else.
TEST_F(TypesTest, DamagedStoredValuesAreRefused) {
    PXTEST_FILES_ONLY();
    CreateAll();
    TABLEHANDLE th = Open(path);
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    ASSERT_EQ(PXPutAlpha(rh, 1, "1"), 0);
    // A single row is enough: the UPDATE statements below have no WHERE and so hit exactly this
    // one.
    ASSERT_EQ(PXRecAppend(th, rh), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    struct Damage {
        const char* column;
        // Pasted into the statement as it stands, so quotes and the X prefix decide whether SQLite
        // gets a number, a text or a blob.
        const char* value; // SQL
        FIELDHANDLE fh;
        PXCODE code;
    };
    // Wrong kinds of value and values out of range are told apart: 1.5 in a long field counts as
    // corrupt, while 4294967296, a whole number beyond 32 bits, is out of range. The nine bytes
    // for ROH are one more than its Y8 allows.
    const Damage damages[] = {
        {"LANG", "1.5", 2, PXERR_TABLECORRUPT},
        {"LANG", "4294967296", 2, PXERR_OUTOFRANGE},
        {"ZAEHLER", "'7'", 3, PXSUCCESS}, // SQLite makes it the integer 7
        {"ZAEHLER", "'sieben'", 3, PXERR_TABLECORRUPT},
        {"JA", "2", 4, PXERR_OUTOFRANGE},
        {"ZEIT", "86400000", 5, PXERR_OUTOFRANGE},
        {"STEMPEL", "5", 6, PXERR_INVDATE},
        {"BETRAG", "'1.5'", 7, PXERR_TABLECORRUPT},
        {"BETRAG", "'abc'", 7, PXERR_TABLECORRUPT},
        {"BETRAG", "X'312E3530'", 7, PXERR_TABLECORRUPT},
        {"ROH", "X'010203040506070809'", 10, PXERR_TABLECORRUPT},
        {"ROH", "'text'", 10, PXERR_TABLECORRUPT},
        {"DATEN", "42", 13, PXERR_TABLECORRUPT},
        {"NOTIZ", "X'00'", 11, PXERR_TABLECORRUPT},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(std::string(d.column) + " = " + d.value);
        sqlite3* db = nullptr;
        // The engine has closed the table at this point, and this connection is closed again
        // before the engine reopens it, so neither works with the other's view of the file.
        ASSERT_EQ(sqlite3_open((path + ".DB").c_str(), &db), SQLITE_OK);
        std::string sql = std::string("UPDATE records SET \"") + d.column + "\"=" + d.value;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        th = Open(path);
        ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
        // Fetching the row has to succeed even with a damaged value in it; the error is expected
        // only when that field is read.
        ASSERT_EQ(PXRecGet(th, rh), 0);
        const std::string shown = Show(rh, d.fh, kFieldTypes[d.fh - 1]);
        // rfind with position 0 tests whether the text starts with "error". The number begins at
        // position 6, after "error "; any other text counts as 0, which is success.
        EXPECT_EQ(shown.rfind("error", 0) == 0 ? std::stoi(shown.substr(6)) : 0, d.code) << shown;
        ASSERT_EQ(PXTblClose(th), 0);
        db = nullptr;
        ASSERT_EQ(sqlite3_open((path + ".DB").c_str(), &db), SQLITE_OK);
        // Sets the column back to NULL, so that the next case meets only its own damage.
        sql = std::string("UPDATE records SET \"") + d.column + "\"=NULL";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
}

} // namespace
} // namespace pxtest
