// Table locks between processes: what a lock keeps out, what it lets through,
// and every way it ends.
#include "pxengine/tests/fixture.h"

#include "pxengine/internal.h"

#include <chrono>
#include <thread>

namespace pxtest {
namespace {

using namespace std::chrono_literals;

// Workers give up waiting for a lock after this long.
const std::string kShortWait = "PXWORKER_LOCKWAIT_MS=700";
const std::string kTimeout = std::to_string(PXERR_LOCKTIMEOUT);

class LockTest : public EngineTest {
protected:
    std::string path = Path("ADRESS");
    void SetUp() override { CreateSmall(path, true, true); }
    void TearDown() override { pxengine::SetLockWait(pxengine::kLockWait); }

    // A worker with the table open in a session (save every change).
    std::unique_ptr<Worker> Session(const std::string& env = kShortWait, const char* save = "1") {
        auto w = std::make_unique<Worker>(std::vector<std::string>{"session", path, save},
                                          std::vector<std::string>{env});
        EXPECT_EQ(w->ReadLine(), "0");
        return w;
    }
    RECORDNUMBER Rows() {
        Worker c({"count", path});
        return std::stoi(c.ReadLine());
    }
};

TEST_F(LockTest, AWriteLockKeepsOtherProcessesFromWritingButNotFromReading) {
    TABLEHANDLE th = Open(path), other = Open(path, 2);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    ASSERT_EQ(PXNetTblLock(th, PXWL), 0);
    auto w = Session();
    EXPECT_EQ(w->Ask("count"), "1");
    EXPECT_EQ(w->Ask("add 100 1"), kTimeout);
    // Every handle of this process writes, also while the others wait.
    EXPECT_EQ(Add(th, "000002", "Berta"), 0);
    EXPECT_EQ(Add(other, "000003", "Cäsar"), 0);
    EXPECT_EQ(w->Ask("count"), "3");
    ASSERT_EQ(PXNetTblUnlock(th, PXWL), 0);
    EXPECT_EQ(w->Ask("add 100 1"), "0");
    EXPECT_EQ(PXTblClose(other), 0);
    EXPECT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(Rows(), 4);
}

TEST_F(LockTest, AWaitingWriterGoesOnWhenTheLockIsReleased) {
    TABLEHANDLE th = Open(path);
    ASSERT_EQ(PXNetTblLock(th, PXWL), 0);
    auto w = Session("PXWORKER_LOCKWAIT_MS=10000");
    w->Send("add 1 5");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(PXNetTblUnlock(th, PXWL), 0);
    EXPECT_EQ(w->ReadLine(), "0");
    EXPECT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(Rows(), 5);
}

TEST_F(LockTest, GatheredCommitsUnderTheLockLetNoWriterIn) {
    TABLEHANDLE th = Open(path, 0, 0);
    ASSERT_EQ(PXNetTblLock(th, PXWL), 0);
    auto w = Session();
    for (int i = 1; i <= 50; ++i) {
        ASSERT_EQ(Add(th, Key(i).c_str(), NameOf(i).c_str()), 0);
        // The worker's wait lets the gathered changes be committed meanwhile.
        if (i % 10 == 0) {
            EXPECT_EQ(w->Ask("add 900 1"), kTimeout) << i;
        }
    }
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(w->Ask("count"), "50"); // committed, and readable by others
    ASSERT_EQ(PXNetTblUnlock(th, PXWL), 0);
    EXPECT_EQ(w->Ask("add 900 1"), "0");
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(LockTest, AWriteLockIsGrantedAgainstABusyWriter) {
    // The worker adds rows as fast as it can, in gathered transactions.
    Worker busy({"append", path, "1", "-1", "0"}, {"PXWORKER_LOCKWAIT_MS=1500"});
    std::this_thread::sleep_for(700ms);
    TABLEHANDLE th = Open(path);
    ASSERT_EQ(PXNetTblLock(th, PXWL), 0);
    RECORDNUMBER n1 = 0, n2 = 0;
    ASSERT_EQ(PXTblNRecs(th, &n1), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(PXTblNRecs(th, &n2), 0);
    EXPECT_EQ(n1, n2); // nothing came in under the lock
    // The busy writer gives up waiting; what it had written stays.
    EXPECT_EQ(busy.Wait(), PXERR_LOCKTIMEOUT);
    ASSERT_EQ(PXTblNRecs(th, &n2), 0);
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(Add(th, "999999", "Danach"), 0);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(LockTest, TheLockEndsWithEveryWayOut) {
    enum class End { Unlock, CloseLastHandle, Exit };
    for (End how : {End::Unlock, End::CloseLastHandle, End::Exit}) {
        SCOPED_TRACE(static_cast<int>(how));
        TABLEHANDLE a = Open(path), b = Open(path);
        ASSERT_EQ(PXNetTblLock(a, PXWL), 0);
        auto w = Session();
        EXPECT_EQ(w->Ask("add 1 1"), kTimeout);
        switch (how) {
        case End::Unlock:
            // Any handle of the table releases it.
            EXPECT_EQ(PXNetTblUnlock(b, PXWL), 0);
            EXPECT_EQ(w->Ask("add 1 1"), "0");
            EXPECT_EQ(PXTblClose(a), 0);
            EXPECT_EQ(PXTblClose(b), 0);
            break;
        case End::CloseLastHandle:
            EXPECT_EQ(PXTblClose(a), 0);
            EXPECT_EQ(w->Ask("add 1 1"), kTimeout); // b still holds it
            EXPECT_EQ(PXTblClose(b), 0);
            EXPECT_EQ(w->Ask("add 1 1"), "0");
            break;
        case End::Exit:
            ASSERT_EQ(PXExit(), 0);
            EXPECT_EQ(w->Ask("add 1 1"), "0");
            ASSERT_EQ(PXWinInit("tests", PXSHARED), 0);
            break;
        }
        EXPECT_EQ(w->Ask("close"), "0");
        w.reset();
        ASSERT_EQ(PXTblDelete(path.c_str()), 0);
        CreateSmall(path, true, true);
    }
}

TEST_F(LockTest, TheLockOfAKilledProcessGoesWithIt) {
    auto holder = Session();
    ASSERT_EQ(holder->Ask("lock 2"), "0");
    ASSERT_EQ(holder->Ask("add 1 3"), "0");
    pxengine::SetLockWait(500ms);
    TABLEHANDLE th = Open(path);
    EXPECT_EQ(Add(th, "000100", "X"), PXERR_LOCKTIMEOUT);
    EXPECT_EQ(PXNetTblLock(th, PXWL), PXERR_LOCKTIMEOUT);
    holder->Kill();
    holder.reset();
    EXPECT_EQ(Add(th, "000100", "X"), 0);
    EXPECT_EQ(PXNetTblLock(th, PXWL), 0);
    EXPECT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(Rows(), 4);
}

TEST_F(LockTest, FullLockAndTheLocksThatPreventLocks) {
    pxengine::SetLockWait(500ms);
    TABLEHANDLE th = Open(path);
    {
        // A full lock needs the others to close the table; then none can open it.
        auto w = Session();
        EXPECT_EQ(PXNetTblLock(th, PXFL), PXERR_LOCKTIMEOUT);
        EXPECT_EQ(w->Ask("close"), "0");
        ASSERT_EQ(PXNetTblLock(th, PXFL), 0);
        Worker opener({"session", path, "1"});
        EXPECT_EQ(opener.ReadLine(), std::to_string(PXERR_TABLELOCKED));
        EXPECT_EQ(Add(th, "000001", "Abel"), 0);
        ASSERT_EQ(PXNetTblUnlock(th, PXFL), 0);
        Worker again({"count", path});
        EXPECT_EQ(again.ReadLine(), "1");
    }
    {
        // Preventing write locks: others write, but cannot lock.
        auto w = Session();
        EXPECT_EQ(w->Ask("lock 3"), "0");
        EXPECT_EQ(PXNetTblLock(th, PXWL), PXERR_LOCKTIMEOUT);
        EXPECT_EQ(Add(th, "000002", "Berta"), 0);
        EXPECT_EQ(w->Ask("add 3 1"), "0");
        EXPECT_EQ(w->Ask("unlock 3"), "0");
        EXPECT_EQ(PXNetTblLock(th, PXWL), 0);
        EXPECT_EQ(PXNetTblUnlock(th, PXWL), 0);
        // Preventing full locks: an open handle does that already.
        EXPECT_EQ(w->Ask("lock 4"), "0");
        EXPECT_EQ(PXNetTblLock(th, PXFL), PXERR_LOCKTIMEOUT);
        EXPECT_EQ(w->Ask("unlock 4"), "0");
    }
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(LockTest, LockCodesAndCounting) {
    TABLEHANDLE th = Open(path);
    struct Case {
        PXCODE (*call)(TABLEHANDLE, int);
        int type;
        PXCODE code;
    } cases[] = {
        {PXNetTblLock, 0, PXERR_INVLOCKCODE},
        {PXNetTblLock, 5, PXERR_INVLOCKCODE},
        {PXNetTblUnlock, -1, PXERR_INVLOCKCODE},
        {PXNetTblUnlock, PXWL, PXERR_INVUNLOCK},
        {PXNetTblUnlock, PXPFL, PXERR_INVUNLOCK},
        {PXNetTblLock, PXWL, 0},
        {PXNetTblLock, PXWL, 0},
        {PXNetTblUnlock, PXWL, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(th, c.type), c.code) << c.type;
    EXPECT_EQ(PXNetTblLock(999, PXWL), PXERR_INVTABLEHANDLE);
    // One of the two write locks is still held.
    auto w = Session();
    EXPECT_EQ(w->Ask("add 1 1"), kTimeout);
    EXPECT_EQ(PXNetTblUnlock(th, PXWL), 0);
    EXPECT_EQ(PXNetTblUnlock(th, PXWL), PXERR_INVUNLOCK);
    EXPECT_EQ(w->Ask("add 1 1"), "0");
    EXPECT_EQ(PXTblClose(th), 0);
}

} // namespace
} // namespace pxtest
