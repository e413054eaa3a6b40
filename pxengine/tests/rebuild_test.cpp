// Rebuilding the indexes of a table as one step: nothing between the drop and
// the last index is ever seen, kept or left behind; damaged files are built
// again from their readable rows.
#include "pxengine/tests/fixture.h"

#include "pxengine/internal.h"

#include <functional>
#include <random>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace pxtest {
namespace {

using namespace std::chrono_literals;

// Runs SQL on a table file behind the engine's back.
void Tamper(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_create_collation(h, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                             [](void*, int na, const void* a, int nb, const void* b) {
                                 return pxengine::IntlCompare(a, na, b, nb);
                             });
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << sql << msg;
    sqlite3_free(msg);
    sqlite3_close(h);
}

// Names of the indexes in the file, and the root page of one of them.
std::set<std::string> IndexNames(const std::string& db, const std::string& rootOf = "",
                                 long* root = nullptr) {
    std::set<std::string> names;
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT name, rootpage FROM sqlite_schema WHERE type='index'", -1, &s,
                       nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (n.rfind("px_", 0) == 0) names.insert(n);
        if (root && n == rootOf) *root = sqlite3_column_int(s, 1);
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    return names;
}

// Overwrites page `page` (1-based) of the table file with junk; the file's
// new bytes.
std::string SpoilPage(const std::string& db, std::size_t page) {
    std::string bytes = testsupport::ReadFileBytes(db);
    for (std::size_t i = (page - 1) * 16384; i < page * 16384 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    testsupport::WriteFileBytes(db, bytes);
    return bytes;
}

const std::set<std::string> kAllIndexes = {"px_primary", "px_sec_2", "px_sec_3"};

// The progress of one rebuild as "step:code" (code -1 when a step begins).
struct Steps {
    std::vector<std::string> seen;
    static void Note(void* ctx, int step, int code) {
        static_cast<Steps*>(ctx)->seen.push_back(std::to_string(step) + ":" + std::to_string(code));
    }
};

class RebuildTest : public EngineTest {
protected:
    std::string path = Path("T");
    static constexpr long kRows = 2000;

    // The table with its primary index and the index on NAME, kRows rows.
    void Fill(long rows = kRows) {
        CreateSmall(path, true, true);
        TABLEHANDLE th = Open(path, 0, 0);
        for (long i = 1; i <= rows; ++i)
            ASSERT_EQ(Add(th, Key(i).c_str(), ("Ein etwas längerer " + NameOf(i)).c_str(),
                          std::to_string(10000 + i % 97).c_str()),
                      0);
        ASSERT_EQ(PXTblClose(th), 0);
    }
    PXCODE Rebuild(Steps* steps = nullptr, PXREBUILDINFO* info = nullptr) {
        const FIELDHANDLE sec[] = {2, 3};
        return PXKeyRebuild(path.c_str(), 1, 2, sec, PXINCSECONDARY, steps ? Steps::Note : nullptr,
                            steps, info);
    }
    // Rows read through index `index` until the end; the failing code otherwise.
    long Scan(int index, PXCODE* failure = nullptr) {
        TABLEHANDLE th;
        PXCODE err = PXTblOpen(path.c_str(), &th, index, 0);
        if (failure) *failure = err;
        if (err) return -1;
        long rows = 0;
        if (PXRecFirst(th) == 0) {
            do ++rows;
            while ((err = PXRecNext(th)) == 0);
            if (failure && err != PXERR_ENDOFTABLE) *failure = err;
        }
        PXTblClose(th);
        return rows;
    }
    // Every index there and whole (on files: and nothing else in the file).
    void ExpectIndexed(long rows) {
        for (int index : {0, 2, 3}) {
            PXCODE err = 0;
            EXPECT_EQ(Scan(index, &err), rows) << "index " << index;
            EXPECT_EQ(err, 0) << "index " << index;
        }
        if (!OnServer()) {
            EXPECT_EQ(IndexNames(path + ".DB"), kAllIndexes);
        }
    }
    // The indexes the table can be opened on: 0 (primary), 2, 3.
    std::set<int> OpenableIndexes() {
        std::set<int> ids;
        for (int index : {0, 2, 3}) {
            TABLEHANDLE th;
            if (PXTblOpen(path.c_str(), &th, index, 0) != 0) continue;
            // Without a primary index a table opens on 0 all the same.
            int keys = 0;
            if (index > 0 || (PXKeyNFlds(th, &keys) == 0 && keys > 0)) ids.insert(index);
            PXTblClose(th);
        }
        return ids;
    }
};

TEST_F(RebuildTest, AllIndexesAreBuiltAgainWithEveryStepReported) {
    Fill();
    Steps steps;
    ASSERT_EQ(Rebuild(&steps), 0);
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"0:-1", "1:-1", "2:-1", "3:-1"}));
    ExpectIndexed(kRows);

    // A table without indexes: the drop says so, the indexes come all the same.
    ASSERT_EQ(PXKeyDrop(path.c_str(), 0), 0);
    steps.seen.clear();
    ASSERT_EQ(Rebuild(&steps), 0);
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"0:-1", "0:95", "1:-1", "2:-1", "3:-1"}));
    ExpectIndexed(kRows);
}

TEST_F(RebuildTest, AFailureLeavesTheIndexesTheTableHad) {
    Fill(50);
    TABLEHANDLE open = 0;
    struct Case {
        const char* what;
        int nKey, mode;
        FIELDHANDLE field;
        std::function<void()> before;
        std::vector<std::string> steps;
        std::set<int> indexes = {0, 2}; // what the table keeps
    } cases[] = {
        {"no key field", 0, PXINCSECONDARY, 2, [] {}, {"0:-1", "0:33"}},
        {"unknown mode", 1, 7, 2, [] {}, {"0:-1", "0:33"}},
        {"field out of range", 1, PXINCSECONDARY, 9, [] {}, {"0:-1", "0:75"}},
        {"open in this process",
         1,
         PXINCSECONDARY,
         2,
         [&] { ASSERT_EQ(PXTblOpen(path.c_str(), &open, 0, 0), 0); },
         {"0:-1", "0:83"}},
        // Two rows with one customer number (stored while the primary index
        // was missing): the new primary index cannot be built. A file can be
        // given such rows beside its indexes (the names below show that they
        // stay); a server table only without them, which it keeps.
        {"duplicate keys",
         1,
         PXINCSECONDARY,
         2,
         [&] {
             if (open) PXTblClose(open);
             if (!OnServer()) {
                 Tamper(path + ".DB", "DROP INDEX px_primary; INSERT INTO records "
                                      "VALUES('000007', 'Doppelt', '1'); CREATE INDEX px_primary "
                                      "ON records(KDNR)");
                 return;
             }
             ASSERT_EQ(PXKeyDrop(path.c_str(), 0), 0);
             TABLEHANDLE th = Open(path);
             EXPECT_EQ(Add(th, Key(7).c_str(), "Doppelt", "1"), 0);
             EXPECT_EQ(PXTblClose(th), 0);
         },
         OnServer() ? std::vector<std::string>{"0:-1", "0:95", "1:-1", "1:97"}
                    : std::vector<std::string>{"0:-1", "1:-1", "1:97"},
         {}}, // the file opens on none (its primary index is not unique)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const FIELDHANDLE sec[] = {c.field, 3};
        Steps steps;
        EXPECT_NE(PXKeyRebuild(path.c_str(), c.nKey, 2, sec, c.mode, Steps::Note, &steps, nullptr),
                  0);
        EXPECT_EQ(steps.seen, c.steps);
        EXPECT_EQ(OpenableIndexes(), c.indexes);
        if (!OnServer()) {
            EXPECT_EQ(IndexNames(path + ".DB"), (std::set<std::string>{"px_primary", "px_sec_2"}));
        }
    }
}

TEST_F(RebuildTest, OtherProcessesNeverOpenTheTableHalfIndexed) {
    Fill(20000);
    // Another process opens the table through the index on NAME over and over
    // while it is rebuilt: it gets the table whole or is refused with 119.
    Worker opener({"openloop", path, "2", "20000"});
    ASSERT_EQ(opener.ReadLine(), "ready");
    // The table is rebuilt whenever the other process has it closed (else
    // 118, as for any structural operation).
    int done = 0;
    for (int attempt = 0; attempt < 2000 && done < 3; ++attempt) {
        PXCODE err = Rebuild();
        ASSERT_TRUE(err == 0 || err == PXERR_TABLEBUSY) << err;
        if (err == 0)
            ++done;
        else
            std::this_thread::sleep_for(2ms);
    }
    EXPECT_GT(done, 0);
    opener.CloseInput();
    std::string seen = opener.ReadLine();
    EXPECT_EQ(opener.Wait(), 0);
    std::set<std::string> allowed;
    for (std::string item; const char ch : seen + " ") {
        if (ch != ' ') {
            item += ch;
            continue;
        }
        if (!item.empty()) allowed.insert(item.substr(0, item.find(':') + 1));
        item.clear();
    }
    allowed.erase("0:");
    allowed.erase("119:");
    EXPECT_TRUE(allowed.empty()) << "the other process saw: " << seen;

    // A table open elsewhere is left alone.
    Worker holder({"hold", path, "2"});
    ASSERT_EQ(holder.ReadLine(), "ready");
    Steps steps;
    EXPECT_EQ(Rebuild(&steps), PXERR_TABLEBUSY);
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"0:-1", "0:118"}));
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    ExpectIndexed(20000);
}

TEST_F(RebuildTest, AKillAtAnyMomentLeavesTheTableIndexed) {
    Fill(20000);
    ASSERT_EQ(Rebuild(), 0); // every index there before and after each step
    std::mt19937 random(20261216);
    for (int round = 0; round < 8; ++round) {
        Worker w({"rebuild", path});
        ASSERT_EQ(w.ReadLine(), "start");
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        w.Kill();
        w.Wait();
        SCOPED_TRACE("round " + std::to_string(round));
        // A server ends the work of a killed client when it notices it gone;
        // until then the table is refused as busy, never seen half indexed.
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        PXCODE err = 0;
        while (Scan(0, &err) < 0 && err == PXERR_TABLELOCKED &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(20ms);
        ExpectIndexed(20000);
    }
}

TEST_F(RebuildTest, ADamagedIndexIsBuiltAgainFromTheRows) {
    PXTEST_FILES_ONLY();
    Fill();
    long root = 0;
    IndexNames(path + ".DB", "px_sec_2", &root);
    ASSERT_GT(root, 1);
    SpoilPage(path + ".DB", static_cast<std::size_t>(root));
    PXCODE before = 0;
    Scan(2, &before);
    ASSERT_NE(before, 0);

    PXREBUILDINFO info;
    ASSERT_EQ(Rebuild(nullptr, &info), 0);
    ExpectIndexed(kRows);
    if (info.fromRows) {
        EXPECT_EQ(info.rows, kRows); // only the index was damaged
    }
}

TEST_F(RebuildTest, ADamagedDataPageIsBuiltAgainFromTheReadableRowsAndKept) {
    PXTEST_FILES_ONLY();
    Fill();
    std::size_t at =
        testsupport::ReadFileBytes(path + ".DB").find("Ein etwas l\xC3\xA4ngerer Name 1000");
    ASSERT_NE(at, std::string::npos);
    std::string bytes = SpoilPage(path + ".DB", at / 16384 + 1);

    PXREBUILDINFO info;
    Steps steps;
    ASSERT_EQ(Rebuild(&steps, &info), 0);
    EXPECT_EQ(steps.seen, (std::vector<std::string>{"0:-1", "1:-1", "2:-1", "3:-1"}));
    EXPECT_EQ(info.fromRows, 1);
    EXPECT_EQ(info.skipped, 1);
    // One page of rows is lost, the others are all there.
    EXPECT_LT(info.rows, kRows);
    EXPECT_GT(info.rows, kRows - 400);
    ExpectIndexed(info.rows);
    std::set<std::string> keys;
    TABLEHANDLE th = Open(path);
    for (const std::string& k : Column(th, 1)) keys.insert(k);
    EXPECT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(keys.count(Key(1)) + keys.count(Key(kRows)), 2u);
    EXPECT_EQ(keys.count(Key(1000)), 0u);
    // The damaged file stays beside the table.
    std::string kept = info.kept;
    ASSERT_EQ(kept.rfind(path + ".DB.damaged-", 0), 0u) << kept;
    EXPECT_EQ(testsupport::ReadFileBytes(kept).size(), bytes.size());

    // A file whose rows cannot be read at all is left as it is.
    Tamper(path + ".DB", "DELETE FROM records");
    long root = 0;
    {
        sqlite3* h = nullptr;
        sqlite3_open((path + ".DB").c_str(), &h);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "SELECT rootpage FROM sqlite_schema WHERE name='records'", -1, &s,
                           nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) root = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(h);
    }
    ASSERT_GT(root, 1);
    bytes = SpoilPage(path + ".DB", static_cast<std::size_t>(root));
    EXPECT_EQ(Rebuild(nullptr, &info), PXERR_TABLECORRUPT);
    EXPECT_EQ(info.fromRows, 0);
    EXPECT_EQ(IndexNames(path + ".DB"), kAllIndexes);
    EXPECT_EQ(testsupport::ReadFileBytes(path + ".DB").size(), bytes.size());
}

} // namespace
} // namespace pxtest
