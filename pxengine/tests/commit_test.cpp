// Commits that end a job reach the disk; a failed commit never loses a
// confirmed row in silence.
#include "pxengine/tests/fixture.h"

#include "pxengine/internal.h"

#include <cctype>
#include <chrono>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace pxtest {
namespace {

using namespace std::chrono_literals;

TEST_F(EngineTest, TheCommitThatEndsAJobIsSynced) {
    std::string p = Path("T");
    CreateSmall(p);
    auto syncsOf = [&](auto job) {
        std::uint64_t before = pxengine::DiskSyncs();
        job();
        return pxengine::DiskSyncs() - before;
    };
    // Gathered changes committed while idle: the close syncs them.
    TABLEHANDLE th = Open(p, 0, 0);
    ASSERT_EQ(Add(th, "000001", "A"), 0);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(syncsOf([&] { EXPECT_EQ(PXTblClose(th), 0); }), 1u);
    // Every change committed at once: the commits stay cheap, the close syncs.
    th = Open(p, 0, 1);
    EXPECT_EQ(syncsOf([&] {
                  ASSERT_EQ(Add(th, "000002", "B"), 0);
                  ASSERT_EQ(Add(th, "000003", "C"), 0);
              }),
              0u);
    TABLEHANDLE second = Open(p);
    EXPECT_EQ(syncsOf([&] { EXPECT_EQ(PXTblClose(th), 0); }), 0u); // not the last handle
    EXPECT_EQ(syncsOf([&] { EXPECT_EQ(PXTblClose(second), 0); }), 1u);
    // Reading only: nothing to sync.
    th = Open(p);
    EXPECT_EQ(Column(th, 1).size(), 3u);
    EXPECT_EQ(syncsOf([&] { EXPECT_EQ(PXTblClose(th), 0); }), 0u);
    // The end of the session.
    th = Open(p, 0, 0);
    ASSERT_EQ(Add(th, "000004", "D"), 0);
    EXPECT_EQ(syncsOf([&] { EXPECT_EQ(PXExit(), 0); }), 1u);
    ASSERT_EQ(PXWinInit("tests", PXSHARED), 0);
    th = Open(p);
    EXPECT_EQ(Column(th, 1).size(), 4u);
    EXPECT_EQ(PXTblClose(th), 0);
}

// The lines of a "fill" worker as name -> numbers.
std::map<std::string, std::vector<long>> ReadFill(Worker& w) {
    std::map<std::string, std::vector<long>> out;
    for (std::string line; !(line = w.ReadLine()).empty();) {
        std::istringstream in(line);
        std::string name, token;
        in >> name;
        while (in >> token)
            if (std::isdigit(static_cast<unsigned char>(token[0])))
                out[name].push_back(std::stol(token));
    }
    return out;
}

TEST_F(EngineTest, AFailedCommitNeverLosesAConfirmedRowInSilence) {
    PXTEST_FILES_ONLY();
    // A process fills a table until the room runs out: a file-size limit, or a
    // tiny file system of its own (where it may mount one). Then room is made.
    struct Case {
        const char* how;
        const char* idle; // "1": the failing commits happen while the program waits
        PXCODE code;
    } cases[] = {
        {"fsize", "0", PXERR_TABLEFULL},
        {"fsize", "1", PXERR_TABLEFULL},
        {"tmpfs", "0", PXERR_OUTOFDISK},
        {"tmpfs", "1", PXERR_OUTOFDISK},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " idle " + c.idle);
        std::string dir = Path("fill" + std::to_string(++n));
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        Worker w({"fill", dir, c.how, c.idle});
        auto r = ReadFill(w);
        EXPECT_EQ(w.Wait(), 0);
        if (r.count("skip")) {
            std::printf("no private file system here; %s case left out\n", c.how);
            continue;
        }
        ASSERT_EQ(r["confirmed"].size(), 2u);
        long confirmed = r["confirmed"][0];
        EXPECT_EQ(r["confirmed"][1], c.code);
        ASSERT_EQ(r["stored"].size(), 2u);
        long stored = r["stored"][0];
        EXPECT_EQ(r["stored"][1], 1) << "the rows kept are the first ones";
        // The failing commit took a gathered batch with it ...
        EXPECT_LT(stored, confirmed);
        // ... so every later call and the close tell the program so.
        EXPECT_EQ(r["after"], (std::vector<long>{c.code, c.code}));
        EXPECT_EQ(r["close"], (std::vector<long>{c.code}));
        // Once there is room, the table works again.
        EXPECT_EQ(r["again"], (std::vector<long>{0, 0}));
    }
}

} // namespace
} // namespace pxtest
