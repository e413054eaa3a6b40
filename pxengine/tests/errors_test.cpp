// The code each kind of failure gives.
#include "pxengine/tests/fixture.h"

#include <functional>

namespace pxtest {
namespace {

// Three tables stay open through all cases: one with both indexes, one with the primary index only
// to supply foreign buffers, and one without a key. The cases share these handles, so a call that
// wrongly succeeded could disturb the ones after it.
TEST_F(EngineTest, EachFailureGivesItsCode) {
    std::string p = Path("T"), other = Path("U");
    CreateSmall(p, true, true);
    CreateSmall(other);
    TABLEHANDLE th = Open(p), th2 = Open(other);
    RECORDHANDLE rh = 0, rh2 = 0;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    ASSERT_EQ(PXRecBufOpen(th2, &rh2), 0);
    // These only receive results. The lambdas below hold references to them, so they must live
    // until the loop has run.
    TABLEHANDLE out = 0;
    FIELDHANDLE fh = 0;
    char buf[16];
    RECORDNUMBER n;
    int flag;
    std::string unkeyed = Path("V");
    // Without a primary index a key search has nothing to search, which is the case this table
    // serves.
    CreateSmall(unkeyed, false);
    TABLEHANDLE th3 = Open(unkeyed);
    RECORDHANDLE rh3 = 0;
    ASSERT_EQ(PXRecBufOpen(th3, &rh3), 0);

    // Each call is wrapped in a lambda, so calls with different parameters fit one table and run
    // only in the loop, in the order listed. The last case needs the table of p still open, so
    // closing has to wait until after the loop.
    struct Case {
        const char* what;
        std::function<PXCODE()> call;
        PXCODE code;
    } cases[] = {
        {"unknown table handle", [] { return PXTblClose(999); }, PXERR_INVTABLEHANDLE},
        {"table handle 0", [&] { return PXTblNRecs(0, &n); }, PXERR_INVTABLEHANDLE},
        {"unknown record handle", [] { return PXRecBufClose(999); }, PXERR_INVRECHANDLE},
        {"field of another buffer", [&] { return PXGetAlpha(999, 1, sizeof buf, buf); },
         PXERR_INVRECHANDLE},
        {"buffer of another table", [&] { return PXRecGet(th, rh2); }, PXERR_INVRECHANDLE},
        {"append buffer of another table", [&] { return PXRecAppend(th, rh2); },
         PXERR_INVRECHANDLE},
        {"field handle 0", [&] { return PXPutAlpha(rh, 0, "x"); }, PXERR_INVFIELDHANDLE},
        {"field handle past the last", [&] { return PXFldBlank(rh, 4, &flag); },
         PXERR_INVFIELDHANDLE},
        {"field type of handle 9", [&] { return PXFldType(th, 9, sizeof buf, buf); },
         PXERR_INVFIELDHANDLE},
        {"search on field 9", [&] { return PXSrchFld(th, rh, 9, 0); }, PXERR_INVFIELDHANDLE},
        {"unknown field name", [&] { return PXFldHandle(th, "NAMEN", &fh); }, PXERR_INVFIELDNAME},
        {"missing table", [&] { return PXTblOpen(Path("NONE").c_str(), &out, 0, 0); },
         PXERR_TABLENOTFOUND},
        {"missing directory", [&] { return PXTblOpen(Path("none/T").c_str(), &out, 0, 0); },
         PXERR_DIRNOTFOUND},
        {"empty path", [&] { return PXTblOpen("", &out, 0, 0); }, PXERR_INVTABLENAME},
        {"missing secondary index", [&] { return PXTblOpen(p.c_str(), &out, 3, 0); },
         PXERR_SINDEXNOTFOUND},
        {"key search without key", [&] { return PXSrchKey(th3, rh3, 1, 0); },
         PXERR_TABLENOTINDEXED},
        {"key search on two fields of a one-field key", [&] { return PXSrchKey(th, rh, 2, 0); },
         PXERR_INVARG},
        {"search mode 3", [&] { return PXSrchFld(th, rh, 1, 3); }, PXERR_INVARG},
        {"null result pointer", [&] { return PXRecNFlds(th, nullptr); }, PXERR_INVARG},
        {"second session", [] { return PXWinInit("again", PXSHARED); }, PXERR_ALREADYINITIALIZED},
        {"defaults during a session", [] { return PXSetDefaults(256, 10, 10, 10, 10, 'i'); },
         PXERR_ALREADYINITIALIZED},
        {"drop index of an open table", [&] { return PXKeyDrop(p.c_str(), 0); }, PXERR_TABLEOPEN},
    };
    for (const Case& c : cases) {
        // A missing folder of a server path is a server that cannot be reached.
        if (OnServer() && std::string(c.what) == "missing directory") continue;
        // EXPECT lets the remaining cases run after a wrong code, and c.what tells which one it
        // was.
        EXPECT_EQ(c.call(), c.code) << c.what;
    }
    EXPECT_EQ(PXTblClose(th3), 0);
    EXPECT_EQ(PXTblClose(th2), 0);
    EXPECT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(PXRecBufClose(rh), PXERR_INVRECHANDLE); // closed with its table
}

TEST_F(EngineTest, LimitsOfHandles) {
    std::string p = Path("T");
    CreateSmall(p);
    TABLEHANDLE th = Open(p);
    // The buffers are not closed one by one: they go when the handle they belong to is closed at
    // the end.
    std::vector<RECORDHANDLE> bufs;
    RECORDHANDLE rh;
    PXCODE err;
    while ((err = PXRecBufOpen(th, &rh)) == 0) bufs.push_back(rh);
    EXPECT_EQ(err, PXERR_OUTOFRECHANDLES);
    // The refusal must come exactly after the last allowed buffer, not earlier.
    EXPECT_EQ(bufs.size(), static_cast<std::size_t>(PXMAXRECBUFS));
    // The loop below writes each new handle over th, so the first one is kept here or it could not
    // be closed.
    std::vector<TABLEHANDLE> tables{th};
    while ((err = PXTblOpen(p.c_str(), &th, 0, 0)) == 0) tables.push_back(th);
    EXPECT_EQ(err, PXERR_OUTOFTABLEHANDLES);
    // Each handle must be given back, or later tests in the same session could not open their
    // tables.
    for (TABLEHANDLE t : tables) EXPECT_EQ(PXTblClose(t), 0);
}

// This test ends the session that the whole program shares, so it must start it again before it
// returns; tests that run later depend on that. It uses no EngineTest, as it needs no table.
TEST(Session, StartEndAndDefaults) {
    int swap, tables, bufs, locks, files;
    char sort = 0;
    // The current values are read first so that PXSetDefaults below can be given them back with
    // one changed at a time.
    ASSERT_EQ(PXGetDefaults(&swap, &tables, &bufs, &locks, &files, &sort), 0);
    EXPECT_EQ(sort, 'i');
    ASSERT_EQ(PXExit(), 0);
    EXPECT_EQ(PXExit(), PXERR_NOTINITIALIZED);
    int flag;
    // The missing session is reported before the path matters, so it need not name a real table.
    EXPECT_EQ(PXTblExist("/tmp/x", &flag), PXERR_NOTINITIALIZED);
    TABLEHANDLE th;
    EXPECT_EQ(PXTblOpen("/tmp/x", &th, 0, 0), PXERR_NOTINITIALIZED);
    // Defaults can be set only between sessions, hence after PXExit. One bad value is tried per
    // call: first the sort order, then 0 tables; the unchanged set is accepted.
    EXPECT_EQ(PXSetDefaults(swap, tables, bufs, locks, files, 'a'), PXERR_INVSORTORDER);
    EXPECT_EQ(PXSetDefaults(swap, 0, bufs, locks, files, 'i'), PXERR_OUTOFRANGE);
    EXPECT_EQ(PXSetDefaults(swap, tables, bufs, locks, files, 'i'), 0);
    EXPECT_EQ(PXWinInit(nullptr, PXSHARED), PXERR_INVARG);
    EXPECT_EQ(PXWinInit("tests", 5), PXERR_INVARG);
    // This also proves that the two refused calls above started nothing: with a session open it
    // would give PXERR_ALREADYINITIALIZED.
    ASSERT_EQ(PXWinInit("tests", PXSHARED), 0);
}

} // namespace
} // namespace pxtest
