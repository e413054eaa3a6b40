// The engine session of the programs and the error texts.
#include "wengine/wengine.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

TEST(EngineSession, GlobalSessionIsOpenBeforeTheProgramRuns) {
    EXPECT_EQ(TheEngine.boEngineOn, 1);
    EXPECT_EQ(TheEngine.pxErr, 0);
    EXPECT_EQ(TheEngine.EngineOK(), 1);
    // The session is the shared one: a second start is refused.
    EXPECT_EQ(PXWinInit("zulmo", PXSHARED), PXERR_ALREADYINITIALIZED);
}

TEST(EngineSession, StartSequenceAndItsFailures) {
    int before[5];
    char sort;
    ASSERT_EQ(PXGetDefaults(&before[0], &before[1], &before[2], &before[3], &before[4], &sort), 0);
    {
        // While a session is open the defaults cannot change: the second
        // session object stays closed and keeps the code.
        TEngine second('i');
        EXPECT_EQ(second.boEngineOn, 0);
        EXPECT_EQ(second.pxErr, PXERR_ALREADYINITIALIZED);
        EXPECT_EQ(second.EngineOK(), 0);
    } // its destructor ends the session regardless
    EXPECT_EQ(PXExit(), PXERR_NOTINITIALIZED);
    {
        TEngine bad('x');
        EXPECT_EQ(bad.boEngineOn, 0);
        EXPECT_EQ(bad.pxErr, PXERR_INVSORTORDER);
    }
    {
        TEngine good('i');
        EXPECT_EQ(good.boEngineOn, 1);
        EXPECT_EQ(good.pxErr, 0);
        int after[5];
        ASSERT_EQ(PXGetDefaults(&after[0], &after[1], &after[2], &after[3], &after[4], &sort), 0);
        EXPECT_EQ(std::vector<int>(before, before + 5), std::vector<int>(after, after + 5));
        EXPECT_EQ(sort, 'i');
    }
    EXPECT_EQ(PXExit(), PXERR_NOTINITIALIZED);
    // Back to the program's own session for the other tests.
    ASSERT_EQ(PXWinInit("zulmo", PXSHARED), 0);
}

TEST(ErrorTexts, KnownCodes) {
    struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "No error"},
        {10, "Sharing violation"},
        {11, "Sharing violation"},
        {6, "Table is corrupted"},
        {83, "Unable to perform operation on open table"},
        {117, "Buffer is too small for result"},
        {134, "Can't share Paradox net file -- is SHARE.EXE loaded?"},
        {137, "Timed out trying to get a lock"},
    };
    for (auto& c : cases) EXPECT_STREQ(PXERRMSG(c.code), c.text) << c.code;
}

TEST(ErrorTexts, TableHasUniqueCodesAndOnlyOneSharedText) {
    std::set<int> codes;
    std::set<std::string> texts;
    for (const Message& m : KnownMessages) {
        codes.insert(m.code);
        texts.insert(m.msg);
    }
    EXPECT_EQ(codes.size(), 91u);
    EXPECT_EQ(texts.size(), 90u);
}

TEST(ErrorTexts, EveryCodeTheEngineReturnsHasItsText) {
    for (int code : {PXERR_DIRNOTFOUND,     PXERR_FILENOTFOUND,    PXERR_TABLECORRUPT,
                     PXERR_NOACCESS,        PXERR_TABLEWRITEPROT,  PXERR_TYPEMISMATCH,
                     PXERR_OUTOFRANGE,      PXERR_INVARG,          PXERR_OUTOFMEMORY,
                     PXERR_OUTOFDISK,       PXERR_RECDELETED,      PXERR_OUTOFTABLEHANDLES,
                     PXERR_INVDATE,         PXERR_INVFIELDNAME,    PXERR_INVFIELDHANDLE,
                     PXERR_INVTABLEHANDLE,  PXERR_NOTINITIALIZED,  PXERR_ALREADYINITIALIZED,
                     PXERR_TABLEOPEN,       PXERR_RECNOTFOUND,     PXERR_BADVERSION,
                     PXERR_TABLEINDEXED,    PXERR_TABLENOTINDEXED, PXERR_KEYVIOL,
                     PXERR_INVTABLENAME,    PXERR_ENDOFTABLE,      PXERR_STARTOFTABLE,
                     PXERR_OUTOFRECHANDLES, PXERR_INVRECHANDLE,    PXERR_TABLEEMPTY,
                     PXERR_INVFILENAME,     PXERR_INVSORTORDER,    PXERR_BUFTOOSMALL,
                     PXERR_TABLEBUSY,       PXERR_TABLELOCKED,     PXERR_TABLENOTFOUND,
                     PXERR_SINDEXNOTFOUND,  PXERR_GENERALFAILURE,  PXERR_LOCKTIMEOUT})
        EXPECT_STRNE(PXERRMSG(code), "Undefined errorcode") << code;
}

TEST(ErrorTexts, InternalAndUndefinedCodes) {
    EXPECT_STREQ(PXERRMSG(200), "Internal error no: 200");
    const char* first = PXERRMSG(250);
    EXPECT_STREQ(first, "Internal error no: 250");
    const char* second = PXERRMSG(223);
    EXPECT_EQ(first, second); // one buffer: the second text replaces the first
    EXPECT_STREQ(first, "Internal error no: 223");
    for (int code : {199, 251, 17, -1, -200, 10001, 10005, 123, 32767})
        EXPECT_STREQ(PXERRMSG(code), "Undefined errorcode") << code;
}

} // namespace
