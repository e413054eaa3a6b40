// Moving through a table: orders, record numbers, searches and changes.
#include "pxengine/tests/fixture.h"

namespace pxtest {
namespace {

// Each test starts on an empty table with the primary index on KDNR and the secondary index on
// NAME. Open(path) walks it by key, Open(path, 2) by name, so one set of rows can be checked in
// both orders.
class CursorTest : public EngineTest {
protected:
    std::string path = Path("ADRESS");
    void SetUp() override { CreateSmall(path, true, true); }
    // Rows 000001..n with NAME "Name <i>".
    void Fill(TABLEHANDLE th, int n) {
        // Rows go in from n down to 1, so a later scan from 000001 upwards proves that the index
        // sorts and not that rows come back as they were added. A failed ASSERT here leaves only
        // Fill, not the calling test.
        for (int i = n; i >= 1; --i) ASSERT_EQ(Add(th, Key(i).c_str(), NameOf(i).c_str()), 0);
    }
    RECORDHANDLE Buf(TABLEHANDLE th) {
        RECORDHANDLE rh = 0;
        EXPECT_EQ(PXRecBufOpen(th, &rh), 0);
        return rh;
    }
};

TEST_F(CursorTest, MovesAndCountsInPrimaryOrder) {
    TABLEHANDLE th = Open(path);
    Fill(th, 10);
    ASSERT_EQ(PXRecFirst(th), 0);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(RecNo(th), i);
        EXPECT_EQ(Get(th, 1), Key(i));
        // The tenth step has no row to go to and must say so, which leaves the cursor on record 10
        // for the checks below.
        EXPECT_EQ(PXRecNext(th), i < 10 ? 0 : PXERR_ENDOFTABLE);
    }
    EXPECT_EQ(Get(th, 1), "000010"); // a failed move keeps the row
    EXPECT_EQ(PXRecPrev(th), 0);
    EXPECT_EQ(RecNo(th), 9);
    EXPECT_EQ(PXRecLast(th), 0);
    EXPECT_EQ(RecNo(th), 10);
    EXPECT_EQ(PXRecFirst(th), 0);
    EXPECT_EQ(PXRecPrev(th), PXERR_STARTOFTABLE);
    EXPECT_EQ(Get(th, 1), "000001");
    // The jumps go both ways and touch both ends. The last one stops on 4, so the PXRecNext after
    // the loop must give 000005: a jump also sets the place from which moves go on.
    for (RECORDNUMBER r : {7, 2, 10, 1, 3, 4}) {
        ASSERT_EQ(PXRecGoto(th, r), 0);
        EXPECT_EQ(RecNo(th), r);
        EXPECT_EQ(Get(th, 1), Key(r));
    }
    ASSERT_EQ(PXRecNext(th), 0);
    EXPECT_EQ(Get(th, 1), "000005");
    // Record numbers run from 1 to 10 here. Both refused jumps must leave the cursor on 000005.
    EXPECT_EQ(PXRecGoto(th, 0), PXERR_OUTOFRANGE);
    EXPECT_EQ(PXRecGoto(th, 11), PXERR_OUTOFRANGE);
    EXPECT_EQ(Get(th, 1), "000005");
    RECORDNUMBER n = 0;
    EXPECT_EQ(PXTblNRecs(th, &n), 0);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, EmptyTable) {
    TABLEHANDLE th = Open(path);
    RECORDHANDLE rh = Buf(th);
    RECORDNUMBER r;
    EXPECT_EQ(PXRecFirst(th), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXRecLast(th), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXRecGet(th, rh), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXRecNum(th, &r), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXRecGoto(th, 1), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXRecDelete(th), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXRecUpdate(th, rh), PXERR_TABLEEMPTY);
    // A search reports an empty table as "not found", unlike the moves and changes above, so a
    // caller needs no special case for it.
    EXPECT_EQ(PXSrchKey(th, rh, 1, PXSEARCHFIRST), PXERR_RECNOTFOUND);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, SecondaryIndexSortsInternationally) {
    TABLEHANDLE th = Open(path);
    const char* names[] = {"Zander", "Müller", "Mueller", "Muller", "Maier",   "Möller", "Ärger",
                           "Abel",   "Straße", "Strasse", "müller", "Moeller", "",       "éclair"};
    int k = 0;
    // Keys follow the order of the array, so the name order expected below cannot come from the
    // primary key.
    for (const char* n : names) ASSERT_EQ(Add(th, Key(++k).c_str(), n), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    th = Open(path, 2);
    // Accents and case decide only between names that are otherwise equal: Ärger stands between
    // Abel and éclair, and Muller, Müller, müller follow one another. ü is not spelled out as ue:
    // Mueller comes before Muller because e sorts before l. ß counts as ss, with Strasse first.
    std::vector<std::string> expect = {"",        "Abel",    "Ärger",   "éclair", "Maier",
                                       "Moeller", "Möller",  "Mueller", "Muller", "Müller",
                                       "müller",  "Strasse", "Straße",  "Zander"};
    EXPECT_EQ(Column(th, 2), expect);
    // Record numbers and moving backwards follow the same order.
    ASSERT_EQ(PXRecGoto(th, 10), 0);
    EXPECT_EQ(Get(th, 2), "Müller");
    ASSERT_EQ(PXRecPrev(th), 0);
    EXPECT_EQ(Get(th, 2), "Muller");
    EXPECT_EQ(RecNo(th), 9);
    ASSERT_EQ(PXRecLast(th), 0);
    EXPECT_EQ(RecNo(th), 14);
    ASSERT_EQ(PXRecPrev(th), 0);
    EXPECT_EQ(Get(th, 2), "Straße");
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, EqualNamesFollowTheKey) {
    TABLEHANDLE th = Open(path);
    // The keys are added out of order under one name, so only the key can settle their order in
    // the name index.
    for (const char* k : {"000005", "000002", "000009", "000001"})
        ASSERT_EQ(Add(th, k, "Meier"), 0);
    ASSERT_EQ(Add(th, "000003", "Abel"), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    th = Open(path, 2);
    EXPECT_EQ(Column(th, 1),
              (std::vector<std::string>{"000003", "000001", "000002", "000005", "000009"}));
    ASSERT_EQ(PXRecLast(th), 0);
    std::vector<std::string> back;
    // The row is read before each step back because PXRecLast already stands on one. Any error
    // ends the loop too; the comparison below would then show a short list.
    do back.push_back(Get(th, 1));
    while (PXRecPrev(th) == 0);
    EXPECT_EQ(back, (std::vector<std::string>{"000009", "000005", "000002", "000001", "000003"}));
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, DeleteMakesTheNextRowCurrent) {
    TABLEHANDLE th = Open(path);
    Fill(th, 6);
    ASSERT_EQ(PXRecGoto(th, 3), 0);
    ASSERT_EQ(PXRecDelete(th), 0);
    // Record numbers are positions, not fixed to a row: 000004 moves up into number 3.
    EXPECT_EQ(Get(th, 1), "000004");
    EXPECT_EQ(RecNo(th), 3);
    ASSERT_EQ(PXRecLast(th), 0);
    ASSERT_EQ(PXRecDelete(th), 0);
    // Behind the last row there is no next one, so the cursor falls back to the new last row. Five
    // rows were left before this delete, so 000005 is now number 4.
    EXPECT_EQ(Get(th, 1), "000005");
    EXPECT_EQ(RecNo(th), 4);
    ASSERT_EQ(PXRecFirst(th), 0);
    ASSERT_EQ(PXRecDelete(th), 0);
    EXPECT_EQ(Get(th, 1), "000002");
    EXPECT_EQ(RecNo(th), 1);
    // Rows 000002, 000004 and 000005 are left. Each delete makes another row current, so the loop
    // needs no move of its own and ends when the table is empty.
    while (PXRecDelete(th) == 0) {
    }
    // Starting at -1 makes sure that the 0 checked below was written by the call.
    RECORDNUMBER n = -1;
    EXPECT_EQ(PXTblNRecs(th, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(PXRecFirst(th), PXERR_TABLEEMPTY);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, AddedAndUpdatedRowsBecomeCurrent) {
    TABLEHANDLE th = Open(path, 2);
    Fill(th, 5);
    ASSERT_EQ(Add(th, "000042", "Aaron"), 0);
    EXPECT_EQ(Get(th, 1), "000042");
    // Aaron has the highest key but the lowest name, and the number counts in the order the handle
    // was opened with.
    EXPECT_EQ(RecNo(th), 1);
    RECORDHANDLE rh = Buf(th);
    ASSERT_EQ(PXRecGet(th, rh), 0);
    // The new name moves the row from place 1 to place 6 in the index. The cursor must go with the
    // row and not stay at the old place.
    ASSERT_EQ(PXPutAlpha(rh, 2, "Zoe"), 0);
    ASSERT_EQ(PXRecUpdate(th, rh), 0);
    EXPECT_EQ(RecNo(th), 6);
    EXPECT_EQ(PXRecNext(th), PXERR_ENDOFTABLE);
    ASSERT_EQ(PXRecPrev(th), 0);
    EXPECT_EQ(Get(th, 2), "Name 5");
    // A new key that another row has is refused; nothing changes.
    ASSERT_EQ(PXRecGet(th, rh), 0);
    ASSERT_EQ(PXPutAlpha(rh, 1, "000001"), 0);
    EXPECT_EQ(PXRecUpdate(th, rh), PXERR_KEYVIOL);
    // Get reads through a buffer of its own, so this is the stored row and not the edited key
    // still lying in rh.
    EXPECT_EQ(Get(th, 1), "000005");
    EXPECT_EQ(Add(th, "000002", "Doppelt"), PXERR_KEYVIOL);
    RECORDNUMBER n = 0;
    EXPECT_EQ(PXTblNRecs(th, &n), 0);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, SearchesFindExactValuesInOpenOrder) {
    TABLEHANDLE th = Open(path);
    ASSERT_EQ(Add(th, "000004", "Müller"), 0);
    ASSERT_EQ(Add(th, "000001", "Müller"), 0);
    ASSERT_EQ(Add(th, "000002", "müller"), 0);
    ASSERT_EQ(Add(th, "000003", "Mueller"), 0);
    ASSERT_EQ(Add(th, "000005", "Müller"), 0);
    RECORDHANDLE rh = Buf(th);
    ASSERT_EQ(PXPutAlpha(rh, 2, "Müller"), 0);
    std::vector<std::string> found;
    // The search compares exactly: "müller" in 000002 and "Mueller" in 000003 are passed over,
    // though the name index sorts them close by. The matches come in key order, whatever order
    // they were added in.
    PXCODE err = PXSrchFld(th, rh, 2, PXSEARCHFIRST);
    while (err == 0) {
        found.push_back(Get(th, 1));
        err = PXSrchFld(th, rh, 2, PXSEARCHNEXT);
    }
    EXPECT_EQ(err, PXERR_RECNOTFOUND);
    EXPECT_EQ(found, (std::vector<std::string>{"000001", "000004", "000005"}));
    EXPECT_EQ(Get(th, 1), "000005"); // no further match: the row stays

    ASSERT_EQ(PXPutAlpha(rh, 1, "000003"), 0);
    ASSERT_EQ(PXSrchKey(th, rh, 1, PXSEARCHFIRST), 0);
    EXPECT_EQ(Get(th, 2), "Mueller");
    EXPECT_EQ(RecNo(th), 3);
    // A full primary key fits one row at most, so there is no second match.
    EXPECT_EQ(PXSrchKey(th, rh, 1, PXSEARCHNEXT), PXERR_RECNOTFOUND);
    ASSERT_EQ(PXPutAlpha(rh, 1, "000009"), 0);
    EXPECT_EQ(PXSrchKey(th, rh, 1, PXSEARCHFIRST), PXERR_RECNOTFOUND);
    EXPECT_EQ(Get(th, 1), "000003");
    // Closest: the first row at or after the value.
    EXPECT_EQ(PXSrchKey(th, rh, 1, PXCLOSESTRECORD), PXERR_ENDOFTABLE);
    // Seven characters do not fit the six of KDNR, so the value is refused when it is put into the
    // buffer, before a search could use it.
    ASSERT_EQ(PXPutAlpha(rh, 1, "0000025"), PXERR_OUTOFRANGE);
    ASSERT_EQ(PXPutAlpha(rh, 1, "000002"), 0);
    EXPECT_EQ(PXSrchKey(th, rh, 1, PXCLOSESTRECORD), 0);
    EXPECT_EQ(Get(th, 1), "000002");
    ASSERT_EQ(PXPutAlpha(rh, 1, "00000"), 0);
    // In this mode "not found" still moves the cursor: "00000" sorts before 000001, so that row
    // becomes current. Only an exact hit gives 0, and only a value behind all rows gives
    // PXERR_ENDOFTABLE.
    EXPECT_EQ(PXSrchKey(th, rh, 1, PXCLOSESTRECORD), PXERR_RECNOTFOUND);
    EXPECT_EQ(Get(th, 1), "000001");
    // The closest row has a meaning only in the order being walked. This handle goes by key, so
    // NAME is refused; the handle opened on index 2 below accepts it.
    EXPECT_EQ(PXSrchFld(th, rh, 2, PXCLOSESTRECORD), PXERR_INVARG);
    // A blank value finds a blank field.
    ASSERT_EQ(PXRecBufEmpty(rh), 0);
    // Add left PLZ empty in all five rows, so the first row by key is the match.
    EXPECT_EQ(PXSrchFld(th, rh, 3, PXSEARCHFIRST), 0);
    EXPECT_EQ(Get(th, 1), "000001");
    EXPECT_EQ(PXTblClose(th), 0);

    // On the name index the matches come in name order, ties by key.
    th = Open(path, 2);
    // The old buffer was closed together with its table handle, so the new handle needs a new one.
    rh = Buf(th);
    ASSERT_EQ(PXPutAlpha(rh, 2, "Mz"), 0);
    EXPECT_EQ(PXSrchFld(th, rh, 2, PXCLOSESTRECORD), PXERR_ENDOFTABLE);
    ASSERT_EQ(PXPutAlpha(rh, 2, "Mul"), 0);
    // Mueller sorts before "Mul", and the next name is Müller, held by 000001, 000004 and 000005.
    // The lowest key wins.
    EXPECT_EQ(PXSrchFld(th, rh, 2, PXCLOSESTRECORD), PXERR_RECNOTFOUND);
    EXPECT_EQ(Get(th, 1), "000001");
    ASSERT_EQ(PXPutAlpha(rh, 2, "Müller"), 0);
    ASSERT_EQ(PXRecFirst(th), 0);
    // The search starts behind the current row. That is Mueller, the first by name, so the first
    // Müller is still ahead.
    ASSERT_EQ(PXSrchFld(th, rh, 2, PXSEARCHNEXT), 0);
    EXPECT_EQ(Get(th, 1), "000001");
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(CursorTest, HandlesOfOneTableSeeEachOthersChanges) {
    // The pattern of a program that appends without saving every change and
    // asks a second handle for the last customer number.
    TABLEHANDLE a = Open(path, 0, 0);
    Fill(a, 3);
    TABLEHANDLE b = Open(path);
    ASSERT_EQ(PXRecLast(b), 0);
    EXPECT_EQ(Get(b, 1), "000003");
    ASSERT_EQ(PXTblClose(b), 0);

    // A scan goes on past rows another handle removes and adds.
    ASSERT_EQ(PXRecFirst(a), 0);
    b = Open(path, 0, 1);
    // Record 2 is 000002, the very row the scan of handle a would reach next.
    ASSERT_EQ(PXRecGoto(b, 2), 0);
    ASSERT_EQ(PXRecDelete(b), 0);
    ASSERT_EQ(Add(b, "000007", "Neu"), 0);
    std::vector<std::string> rest;
    while (PXRecNext(a) == 0) rest.push_back(Get(a, 1));
    EXPECT_EQ(rest, (std::vector<std::string>{"000003", "000007"}));
    // The table now holds 000001, 000003 and 000007, so the row on which the scan ended is number
    // 3.
    EXPECT_EQ(RecNo(a), 3);
    EXPECT_EQ(PXTblClose(b), 0);
    EXPECT_EQ(PXTblClose(a), 0);
}

TEST_F(CursorTest, LongScanKeepsItsPlaceAcrossChanges) {
    TABLEHANDLE th = Open(path, 0, 0);
    Fill(th, 600);
    ASSERT_EQ(PXRecFirst(th), 0);
    RECORDHANDLE rh = Buf(th);
    // PXRecFirst has already reached row 1, so counting starts there.
    int seen = 1;
    while (PXRecNext(th) == 0) {
        ++seen;
        // The number must keep step with the count; a row skipped or read twice after an update
        // shows up at once.
        ASSERT_EQ(RecNo(th), seen);
        if (seen % 100 == 0) {
            // Change the row under the cursor: the scan resumes behind it.
            ASSERT_EQ(PXRecGet(th, rh), 0);
            // PLZ is in neither index, so the change leaves the row at its place in the order.
            ASSERT_EQ(PXPutAlpha(rh, 3, "99999"), 0);
            ASSERT_EQ(PXRecUpdate(th, rh), 0);
        }
    }
    EXPECT_EQ(seen, 600);
    EXPECT_EQ(PXTblClose(th), 0);
}

} // namespace
} // namespace pxtest
