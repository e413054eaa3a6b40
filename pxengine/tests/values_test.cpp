// Field values: alpha widths and buffers, blanks, numbers, dates, character set.
#include "pxengine/tests/fixture.h"

#include <cmath>

namespace pxtest {
namespace {

// Puts values into a record buffer, stores them as a row and checks what comes back, including the
// codes for values that must be refused. SetUp creates a seven-field table with a primary key on
// field 1 and opens the buffer that the tests share with RoundTrip. Tests that store a row fill
// the key first.
class ValuesTest : public EngineTest {
protected:
    std::string path = Path("MIX");
    TABLEHANDLE th = 0;
    RECORDHANDLE rh = 0;
    void SetUp() override {
        const char* names[] = {"KDNR", "Name", "Betrag", "Preis", "Anzahl", "Datum", "Text"};
        // Tests address fields by their place in this list, counted from 1: 3 is N, 4 is $, 5 is
        // S, 6 is D. Reordering it breaks them.
        const char* types[] = {"A6", "A5", "N", "$", "S", "D", "A255"};
        ASSERT_EQ(PXTblCreate(path.c_str(), 7, names, types), 0);
        FIELDHANDLE one = 1;
        ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY), 0);
        th = Open(path);
        ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    }
    void TearDown() override { EXPECT_EQ(PXTblClose(th), 0); }
    // Stores the buffer as a new row and reads it back into the buffer.
    void RoundTrip() {
        ASSERT_EQ(PXRecAppend(th, rh), 0);
        // Emptying the buffer first proves that later reads see the stored row and not leftovers
        // from the puts.
        ASSERT_EQ(PXRecBufEmpty(rh), 0);
        ASSERT_EQ(PXRecGet(th, rh), 0);
    }
};

TEST_F(ValuesTest, AlphaWidthIsCountedInCharactersAndNeverCut) {
    ASSERT_EQ(PXPutAlpha(rh, 1, "000001"), 0);
    EXPECT_EQ(PXPutAlpha(rh, 2, "Sätze"), 0); // five characters, though seven UTF-8 bytes
    // The refused put must leave the field as it was: the read after the round trip still finds
    // the five-character value.
    EXPECT_EQ(PXPutAlpha(rh, 2, "Sätzer"), PXERR_OUTOFRANGE);
    RoundTrip();
    char buf[8];
    ASSERT_EQ(PXGetAlpha(rh, 2, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "Sätze");
    char small[4] = "xxx";
    // A short buffer reports an error yet receives what fits: four bytes take three characters and
    // the terminator.
    EXPECT_EQ(PXGetAlpha(rh, 2, sizeof small, small), PXERR_BUFTOOSMALL);
    EXPECT_STREQ(small, "Sät");
    EXPECT_EQ(PXGetAlpha(rh, 2, 6, buf), 0); // exactly the value and its terminator
    EXPECT_EQ(PXGetAlpha(rh, 2, 0, buf), PXERR_INVARG);
}

TEST_F(ValuesTest, EveryWindows1252CharacterSurvives) {
    std::string all;
    // Starting at 0x20 keeps out the zero byte, which would end the C string; 224 codes less 0x7F
    // leave 223, within the width of field 7.
    for (int c = 0x20; c <= 0xFF; ++c)
        if (c != 0x7F) all += static_cast<char>(c);
    ASSERT_EQ(all.size(), 223u);
    ASSERT_EQ(PXPutAlpha(rh, 1, "000001"), 0);
    ASSERT_EQ(PXPutAlpha(rh, 7, all.c_str()), 0);
    RoundTrip();
    char buf[256];
    ASSERT_EQ(PXGetAlpha(rh, 7, sizeof buf, buf), 0);
    EXPECT_EQ(std::string(buf), all);
}

TEST_F(ValuesTest, BlanksOfEveryType) {
    ASSERT_EQ(PXPutAlpha(rh, 1, "000001"), 0);
    ASSERT_EQ(PXPutDoub(rh, 3, 1.5), 0);
    // Blanking must undo the value just put, as the empty text does for field 2; fields 4 to 7 are
    // blank because nothing was put there.
    ASSERT_EQ(PXPutBlank(rh, 3), 0);
    ASSERT_EQ(PXPutAlpha(rh, 2, "x"), 0);
    ASSERT_EQ(PXPutAlpha(rh, 2, ""), 0);
    RoundTrip();
    for (FIELDHANDLE fh = 2; fh <= 7; ++fh) {
        int blank = -1;
        ASSERT_EQ(PXFldBlank(rh, fh, &blank), 0);
        EXPECT_EQ(blank, 1) << fh;
    }
    int blank = -1;
    ASSERT_EQ(PXFldBlank(rh, 1, &blank), 0);
    EXPECT_EQ(blank, 0);
    char buf[8] = "zzz";
    EXPECT_EQ(PXGetAlpha(rh, 2, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
    double d = -1;
    EXPECT_EQ(PXGetDoub(rh, 3, &d), 0);
    EXPECT_EQ(d, 0.0);
    DATE date = -1;
    EXPECT_EQ(PXGetDate(rh, 6, &date), 0);
    EXPECT_EQ(date, 0);
}

TEST_F(ValuesTest, NumbersAndDates) {
    ASSERT_EQ(PXPutAlpha(rh, 1, "000001"), 0);
    ASSERT_EQ(PXPutDoub(rh, 3, -1234.5), 0);
    ASSERT_EQ(PXPutDoub(rh, 4, 19.99), 0);
    ASSERT_EQ(PXPutShort(rh, 5, -32768), 0);
    DATE feb4 = 0;
    ASSERT_EQ(PXDateEncode(2, 4, 1994, &feb4), 0);
    ASSERT_EQ(PXPutDate(rh, 6, feb4), 0);
    RoundTrip();
    double d = 0;
    ASSERT_EQ(PXGetDoub(rh, 3, &d), 0);
    EXPECT_EQ(d, -1234.5);
    ASSERT_EQ(PXGetDoub(rh, 4, &d), 0);
    EXPECT_EQ(d, 19.99);
    ASSERT_EQ(PXGetDoub(rh, 5, &d), 0);
    EXPECT_EQ(d, -32768.0);
    short s = 0;
    ASSERT_EQ(PXGetShort(rh, 5, &s), 0);
    EXPECT_EQ(s, -32768);
    DATE date = 0;
    ASSERT_EQ(PXGetDate(rh, 6, &date), 0);
    int m = 0, day = 0, y = 0;
    ASSERT_EQ(PXDateDecode(date, &m, &day, &y), 0);
    EXPECT_EQ(day, 4);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(y, 1994);

    DATE a = 0, b = 0;
    ASSERT_EQ(PXDateEncode(12, 31, 1999, &a), 0);
    ASSERT_EQ(PXDateEncode(1, 1, 2000, &b), 0);
    EXPECT_EQ(b - a, 1);
    ASSERT_EQ(PXDateEncode(1, 1, 1, &a), 0);
    // Day numbers start at 1 for 1 January of year 1, so 0 is left for a blank date and is refused
    // as a real one below.
    EXPECT_EQ(a, 1);
    ASSERT_EQ(PXDateEncode(2, 29, 2000, &a), 0);
    ASSERT_EQ(PXDateDecode(a, &m, &day, &y), 0);
    EXPECT_EQ(m * 100 + day, 229);
    // 400 divides 2000, so it has a 29 February, but 1900 does not; the other rows break the
    // month, day or year range.
    struct {
        int m, d, y;
    } bad[] = {{2, 29, 1900}, {13, 1, 2000}, {0, 1, 2000}, {4, 31, 2000}, {1, 1, 0}, {1, 1, 10000}};
    for (auto& x : bad) EXPECT_EQ(PXDateEncode(x.m, x.d, x.y, &a), PXERR_INVDATE);
    EXPECT_EQ(PXDateDecode(0, &m, &day, &y), PXERR_INVDATE);
    EXPECT_EQ(PXPutDate(rh, 6, 0), PXERR_INVDATE);
    EXPECT_EQ(PXPutDoub(rh, 3, std::nan("")), PXERR_OUTOFRANGE);
}

TEST_F(ValuesTest, TypeMismatches) {
    double d;
    DATE date;
    short s;
    char buf[8];
    EXPECT_EQ(PXPutAlpha(rh, 3, "1"), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXGetAlpha(rh, 3, sizeof buf, buf), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXPutDoub(rh, 1, 1.0), PXERR_TYPEMISMATCH);
    // An S field can be read as a double, as NumbersAndDates does, but not written as one.
    EXPECT_EQ(PXPutDoub(rh, 5, 1.0), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXGetDoub(rh, 6, &d), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXPutShort(rh, 3, 1), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXGetShort(rh, 3, &s), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXPutDate(rh, 3, 1), PXERR_TYPEMISMATCH);
    EXPECT_EQ(PXGetDate(rh, 2, &date), PXERR_TYPEMISMATCH);
}

} // namespace
} // namespace pxtest
