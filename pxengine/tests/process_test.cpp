// Several processes on one table, a writer killed mid-work, damaged files.
#include "pxengine/tests/fixture.h"

#include "pxengine/internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace pxtest {
namespace {

using namespace std::chrono_literals;

// Returns the first row of SQLite's integrity check: "ok" for a whole file, otherwise the first
// problem found. The file is opened without the create flag, so a missing one gives "cannot open"
// instead of a new empty database.
std::string IntegrityCheck(const std::string& db) {
    sqlite3* h = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // The indexes need the engine's collation to be checked.
        sqlite3_create_collation(h, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                                 [](void*, int na, const void* a, int nb, const void* b) {
                                     return pxengine::IntlCompare(a, na, b, nb);
                                 });
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // The statement must go before the connection, because sqlite3_close refuses to close
        // while a statement is still open. A null statement is accepted here.
        sqlite3_finalize(s);
    }
    // This runs after a failed open as well: SQLite usually hands out a handle even then, and it
    // has to be released.
    sqlite3_close(h);
    return result;
}

// Tests on one table that SetUp creates afresh. The member path carries no extension; the tests
// append .DB or .LCK where they touch the files themselves.
class ProcessTest : public EngineTest {
protected:
    std::string path = Path("ADRESS");
    void SetUp() override { CreateSmall(path, true, true); }
    // Every row must be whole, and the keys must run 000001.. without a gap.
    int CheckPrefix() {
        // Row i of the scan must hold Key(i) and NameOf(i), so a lost, doubled or half-written row
        // shows up as a mismatch from that place on. The result is the number of rows read; an
        // empty table gives 0, and the caller decides whether that is acceptable.
        TABLEHANDLE th = Open(path);
        int i = 0;
        if (PXRecFirst(th) == 0) do {
                ++i;
                EXPECT_EQ(Get(th, 1), Key(i));
                EXPECT_EQ(Get(th, 2), NameOf(i));
            } while (PXRecNext(th) == 0);
        EXPECT_EQ(PXTblClose(th), 0);
        return i;
    }
};

// The two workers append the separate ranges 1 to 400 and 401 to 800, so no key can collide
// however their writes interleave.
TEST_F(ProcessTest, TwoWritersAndAReaderShareATable) {
    Worker a({"append", path, "1", "400", "1"});
    Worker b({"append", path, "401", "400", "0"});
    // Meanwhile this process reads and writes too.
    TABLEHANDLE th = Open(path);
    ASSERT_EQ(Add(th, "900000", "Hier"), 0);
    // The counts and columns read here change from round to round while the workers write, so
    // their values are not compared; only the codes of the count calls are asserted.
    for (int i = 0; i < 20; ++i) {
        RECORDNUMBER n;
        ASSERT_EQ(PXTblNRecs(th, &n), 0);
        Column(th, 1);
    }
    ASSERT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    th = Open(path);
    std::vector<std::string> keys = Column(th, 1);
    // 400 rows from each worker and the one added here make 801. Key 900000 sorts behind all the
    // others, so the loop below can expect Key(i) at position i - 1.
    ASSERT_EQ(keys.size(), 801u);
    for (int i = 1; i <= 800; ++i) EXPECT_EQ(keys[static_cast<std::size_t>(i - 1)], Key(i));
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(ProcessTest, StructureStaysWhileAnotherProcessHasTheTableOpen) {
    TABLEHANDLE th = Open(path);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    {
        // The block limits the worker's life. Its "ready" line has to be read first, otherwise the
        // calls below could run before the other process has the table open.
        Worker w({"hold", path, "2"});
        ASSERT_EQ(w.ReadLine(), "ready");
        FIELDHANDLE three = 3;
        std::string other = Path("ADRESS0");
        EXPECT_EQ(PXKeyDrop(path.c_str(), 0), PXERR_TABLEBUSY);
        EXPECT_EQ(PXKeyAdd(path.c_str(), 1, &three, PXINCSECONDARY), PXERR_TABLEBUSY);
        EXPECT_EQ(PXTblDelete(path.c_str()), PXERR_TABLEBUSY);
        EXPECT_EQ(PXTblRename(path.c_str(), other.c_str()), PXERR_TABLEBUSY);
        EXPECT_EQ(PXTblCreate(path.c_str(), 3, kNames, kTypes), PXERR_TABLEBUSY);
        // Neither as the table that goes nor as the one that takes its place.
        CreateSmall(other);
        EXPECT_EQ(PXTblReplace(other.c_str(), path.c_str()), PXERR_TABLEBUSY);
        EXPECT_EQ(PXTblReplace(path.c_str(), other.c_str()), PXERR_TABLEBUSY);
        // Opening to read and write is fine.
        th = Open(path, 2);
        EXPECT_EQ(Get(th, 2), "Abel");
        EXPECT_EQ(PXTblClose(th), 0);
        // Closing its input lets the worker finish. Only after Wait is the table surely free, and
        // the drop that was refused as busy above must then succeed.
        w.CloseInput();
        EXPECT_EQ(w.Wait(), 0);
    }
    EXPECT_EQ(PXKeyDrop(path.c_str(), 0), 0);
}

// The handle is opened so that its changes are gathered in a transaction. The count by a third
// process comes before PXTblClose on purpose, since closing would store the rows and hide whether
// the idle commit took place.
TEST_F(ProcessTest, GatheredChangesAreCommittedWhileIdle) {
    TABLEHANDLE th = Open(path, 0, 0);
    for (const char* k : {"000001", "000002", "000003"}) ASSERT_EQ(Add(th, k, "X"), 0);
    // Another writer is not shut out for long by the open transaction.
    Worker w({"append", path, "10", "5", "1"});
    EXPECT_EQ(w.Wait(), 0);
    // This process makes no engine call while it sleeps, so whatever is still gathered has to be
    // committed without its help.
    std::this_thread::sleep_for(400ms);
    Worker c({"count", path});
    // Three rows from this process and five from the worker (10 to 14) make 8.
    EXPECT_EQ(c.ReadLine(), "8");
    EXPECT_EQ(c.Wait(), 0);
    EXPECT_EQ(PXTblClose(th), 0);
}

// A count of -1 lets the worker append until it is killed. It reports each key on its output, and
// every key reported must survive the kill.
TEST_F(ProcessTest, KilledWriterLeavesCommittedRows) {
    Worker w({"append", path, "1", "-1", "1"});
    std::set<std::string> reported;
    while (reported.size() < 300) {
        std::string line = w.ReadLine();
        // An empty line means that no more reports come; without this check the loop would spin
        // forever, because the set would stop growing.
        ASSERT_FALSE(line.empty());
        reported.insert(line);
    }
    w.Kill();
    // Wait gives death by a signal as a negative number; SIGKILL is 9.
    EXPECT_EQ(w.Wait(), -9);
    // With a server there is no .DB file that could be checked directly.
    if (!OnServer()) {
        EXPECT_EQ(IntegrityCheck(path + ".DB"), "ok");
    }
    int rows = CheckPrefix();
    // At least, not exactly, 300: the worker goes on committing between its 300th report and the
    // kill.
    EXPECT_GE(rows, 300);
}

TEST_F(ProcessTest, KilledWriterWithGatheredChangesLeavesAConsistentTable) {
    // Without a secondary index the gathered changes are committed every second.
    std::string plain = Path("PLAIN");
    CreateSmall(plain, true, false);
    // CheckPrefix reads the member path, so the new table is swapped into it.
    std::swap(path, plain);
    Worker w({"append", path, "1", "-1", "0"});
    // 2.5 seconds span two of the one-second commit intervals, so at least one commit is due
    // before the kill even if the worker starts slowly.
    std::this_thread::sleep_for(2500ms);
    w.Kill();
    EXPECT_EQ(w.Wait(), -9);
    if (!OnServer()) {
        EXPECT_EQ(IntegrityCheck(path + ".DB"), "ok");
    }
    EXPECT_GT(CheckPrefix(), 0); // at least one interval was committed
    TABLEHANDLE th = Open(path);
    // A further write shows that the dead process left no lock behind that would keep others out.
    EXPECT_EQ(Add(th, "999999", "Danach"), 0);
    EXPECT_EQ(PXTblClose(th), 0);
}

// Each round starts from a new table, because the load only counts as large against a small one.
// The last worker argument chooses whether it takes the full lock.
TEST_F(ProcessTest, WriterKilledDuringABulkLoadLeavesTheIndexes) {
    // A large load into a small table builds its secondary indexes at commit;
    // under a full lock the server sets them aside for the load too.
    for (const char* full : {"0", "1"}) {
        SCOPED_TRACE(std::string("full lock ") + full);
        ASSERT_EQ(PXTblDelete(path.c_str()), 0);
        CreateSmall(path, true, true);
        Worker w({"append", path, "1", "-1", "0", full});
        std::this_thread::sleep_for(1500ms);
        w.Kill();
        EXPECT_EQ(w.Wait(), -9);
        if (!OnServer()) {
            EXPECT_EQ(IntegrityCheck(path + ".DB"), "ok");
        }
        // No lower bound is checked here: the kill may come before anything was committed, and 0
        // rows is then a correct result.
        const long rows = CheckPrefix();
        // The index on NAME holds every row, and a new one lands in it.
        TABLEHANDLE th = Open(path, 2);
        EXPECT_EQ(Add(th, "999999", "Danach"), 0);
        std::vector<std::string> keys = Column(th, 1);
        EXPECT_EQ(keys.size(), static_cast<std::size_t>(rows) + 1);
        // The scan runs in name order, where "Danach" comes before the "Name ..." rows, so the new
        // key is looked for anywhere and not at the end.
        EXPECT_NE(std::find(keys.begin(), keys.end(), "999999"), keys.end());
        EXPECT_EQ(PXTblClose(th), 0);
    }
}

TEST_F(ProcessTest, BulkLoadKeepsIndexesRightForEveryone) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "under a full lock" : "shared");
        ASSERT_EQ(PXTblDelete(path.c_str()), 0);
        CreateSmall(path, true, true);
        // More rows than the bulk threshold in one gathered transaction.
        TABLEHANDLE th = Open(path, 0, 0);
        if (full) {
            ASSERT_EQ(PXNetTblLock(th, PXFL), 0);
        }
        // Keys go in from the highest to the lowest and share only 97 names, so neither the
        // primary nor the name index receives its entries in order.
        for (int i = 3000; i >= 1; --i)
            ASSERT_EQ(Add(th, Key(i).c_str(), NameOf(i % 97).c_str()), 0);
        // A search in the middle of it uses the name index.
        RECORDHANDLE rh;
        ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
        ASSERT_EQ(PXPutAlpha(rh, 2, NameOf(5).c_str()), 0);
        ASSERT_EQ(PXSrchFld(th, rh, 2, PXSEARCHFIRST), 0);
        // Name 5 belongs to the keys 5, 102, 199 and so on up to 2915. Key 2915 was added first,
        // but the search must find key 5, so equal names have to be ordered by key and not by time
        // of insertion.
        EXPECT_EQ(Get(th, 1), Key(5));
        // Rows added after the search must reach the indexes too, whatever the search did to make
        // the name index usable.
        for (int i = 3001; i <= 5000; ++i)
            ASSERT_EQ(Add(th, Key(i).c_str(), NameOf(i % 97).c_str()), 0);
        // The committed table is whole, for this process and another one.
        ASSERT_EQ(PXTblClose(th), 0);
        if (!OnServer()) {
            EXPECT_EQ(IntegrityCheck(path + ".DB"), "ok");
        }
        Worker c({"count", path});
        EXPECT_EQ(c.ReadLine(), "5000");
        th = Open(path, 2);
        std::vector<std::string> names = Column(th, 2);
        ASSERT_EQ(names.size(), 5000u);
        EXPECT_EQ(names.front(), NameOf(0));
        // The comparison is strictly "less", so the many equal names pass; only a name that sorts
        // before its predecessor fails. It uses the engine's own collation, since a plain byte
        // order could differ.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](auto& a, auto& b) {
            return pxengine::IntlCompare(a.data(), static_cast<int>(a.size()), b.data(),
                                         static_cast<int>(b.size())) < 0;
        }));
        EXPECT_EQ(PXTblClose(th), 0);
    }
}

TEST_F(ProcessTest, ABulkLoadLetsAWriterOfAnotherProcessIn) {
    // A bulk load keeps its transaction while it goes on; a writer of another
    // process that waits still gets its turn well within its lock wait.
    TABLEHANDLE th = Open(path, 0, 0);
    // k is the next key to add, so k - 1 rows are stored at any time. After this loop it is 5001.
    long k = 1;
    for (; k <= 5000; ++k) ASSERT_EQ(Add(th, Key(k).c_str(), NameOf(k % 97).c_str()), 0);
    Worker w({"append", path, "900000", "1", "1"});
    std::atomic<bool> done{false};
    std::string line;
    // ReadLine blocks, so it gets a thread of its own while this one keeps the load going. The
    // string line is not atomic and may be read only after the join; done is the sole value both
    // threads use at the same time.
    std::thread reader([&] {
        line = w.ReadLine(); // the worker's row is committed, or it gave up
        done = true;
    });
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    PXCODE err = 0;
    // The loop ends when the worker has reported, at the first failed Add, or after 60 seconds. k
    // moves on only after a successful Add, which the count below relies on.
    while (!done && !err && std::chrono::steady_clock::now() < giveUp)
        if (!(err = Add(th, Key(k).c_str(), NameOf(k % 97).c_str()))) ++k;
    reader.join();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(line, "900000");
    EXPECT_EQ(w.Wait(), 0);
    // Closing stores the rows still gathered; the count by the other process must come after it.
    EXPECT_EQ(PXTblClose(th), 0);
    Worker c({"count", path});
    EXPECT_EQ(c.ReadLine(), std::to_string(k)); // k - 1 rows of ours and the worker's
    if (!OnServer()) {
        EXPECT_EQ(IntegrityCheck(path + ".DB"), "ok");
    }
}

TEST_F(ProcessTest, IdleReaderSeesOtherProcessesChanges) {
    TABLEHANDLE th = Open(path);
    ASSERT_EQ(Add(th, "000001", "Abel"), 0);
    ASSERT_EQ(PXRecFirst(th), 0); // a forward read now runs on row 1
    Worker w({"append", path, "2", "3", "1"});
    EXPECT_EQ(w.Wait(), 0);
    // A read left running would keep its old snapshot (and the log from being
    // checkpointed); an idle one is ended and picks up from its row.
    std::this_thread::sleep_for(1300ms);
    // Row 2 did not exist when the position was set on row 1. Finding it here needs a fresh view
    // of the table together with the remembered position.
    ASSERT_EQ(PXRecNext(th), 0);
    EXPECT_EQ(Get(th, 1), "000002");
    EXPECT_EQ(RecNo(th), 2);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(ProcessTest, OpenFailsAtOnceWhileAnotherProcessChangesTheStructure) {
    PXTEST_FILES_ONLY();
    // The lock a structural operation of another process holds on P.LCK.
    int fd = ::open((path + ".LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    // Zeroing the structure matters: a lock of this kind requires l_pid to be 0. l_start stays 0
    // as well, so with l_len 1 exactly the first byte is locked.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    // This lock belongs to the open file description and not to the process. It therefore
    // conflicts with a lock the engine takes through its own descriptor, although both are in one
    // process; an ordinary lock would not stand for another process here.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    TABLEHANDLE th = 0;
    EXPECT_EQ(PXTblOpen(path.c_str(), &th, 0, 0), PXERR_TABLELOCKED);
    ::close(fd);
    // Closing the descriptor released the lock, so the same call now succeeds.
    EXPECT_EQ(PXTblOpen(path.c_str(), &th, 0, 0), 0);
    EXPECT_EQ(PXTblClose(th), 0);
}

class DamagedTest : public EngineTest {
protected:
    // Opens the table, reads every row and returns the first error met. It returns 0 only if the
    // scan reaches the regular end and the row count works too.
    PXCODE OpenAndScan(const std::string& p) {
        TABLEHANDLE th = 0;
        PXCODE err = PXTblOpen(p.c_str(), &th, 0, 0);
        if (err) return err;
        RECORDHANDLE rh;
        EXPECT_EQ(PXRecBufOpen(th, &rh), 0);
        do {
            err = PXRecGet(th, rh);
            if (err) break;
        } while ((err = PXRecNext(th)) == 0);
        RECORDNUMBER n;
        PXCODE count = PXTblNRecs(th, &n);
        EXPECT_EQ(PXTblClose(th), 0);
        // The end of the table is how a complete scan finishes, so it is replaced by the code of
        // the count; any other error is kept.
        if (err == PXERR_ENDOFTABLE) err = count;
        return err;
    }
};

TEST_F(DamagedTest, FilesThatAreNotTablesGiveTableIsCorrupted) {
    PXTEST_FILES_ONLY();
    std::string garbage = Path("GARBAGE");
    std::string bytes(8192, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    testsupport::WriteFileBytes(garbage + ".DB", bytes);
    EXPECT_EQ(OpenAndScan(garbage), PXERR_TABLECORRUPT);

    // SQLite itself takes an empty file for a new, valid database, so the engine has to refuse it
    // on its own.
    std::string empty = Path("EMPTY");
    testsupport::WriteFileBytes(empty + ".DB", "");
    EXPECT_EQ(OpenAndScan(empty), PXERR_TABLECORRUPT);

    // A sound SQLite database that even has a table named records, but none of the px_ tables that
    // describe an engine table.
    std::string foreign = Path("FOREIGN");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((foreign + ".DB").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE records(a TEXT); INSERT INTO records VALUES('x')", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(OpenAndScan(foreign), PXERR_TABLECORRUPT);

    std::string newer = Path("NEWER");
    CreateSmall(newer);
    ASSERT_EQ(sqlite3_open((newer + ".DB").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE px_info SET value=3 WHERE name='format'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(OpenAndScan(newer), PXERR_BADVERSION);

    std::string noIndex = Path("NOINDEX");
    CreateSmall(noIndex);
    ASSERT_EQ(sqlite3_open((noIndex + ".DB").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "DROP INDEX px_primary", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(OpenAndScan(noIndex), 7); // "Primary index is corrupted"
}

TEST_F(DamagedTest, AnOldParadoxTableIsNamedAsSuch) {
    PXTEST_FILES_ONLY();
    // The header every version shares: record size, header size, file type
    // (0 a table without key, 2 with one), block size in KB, version byte.
    auto header = [](int type, int blockKb, int version) {
        // The string is 0x800 bytes long, the header size it declares: byte 3 is the high byte of
        // a little-endian number, so 0x08 there means 2048. The case cut to 0x40 bytes still
        // contains the version byte at 0x39 but is shorter than its declared header.
        std::string h(0x800, '\0');
        h[0] = 20;
        h[3] = 0x08;
        h[4] = static_cast<char>(type);
        h[5] = static_cast<char>(blockKb);
        h[0x39] = static_cast<char>(version);
        return h;
    };
    struct Case {
        std::string bytes;
        PXCODE code;
    } cases[] = {
        {header(0, 2, 9), PXERR_OLDPARADOX},
        {header(2, 4, 12), PXERR_OLDPARADOX},
        {header(1, 2, 9), PXERR_TABLECORRUPT}, // an index file, not a table
        {header(0, 5, 9), PXERR_TABLECORRUPT}, // no such block size
        {header(0, 2, 9).substr(0, 0x40), PXERR_TABLECORRUPT},
    };
    std::string p = Path("ADRESS");
    for (const Case& c : cases) {
        testsupport::WriteFileBytes(p + ".DB", c.bytes);
        EXPECT_EQ(OpenAndScan(p), c.code);
        // A structural call must name the same cause as opening does.
        EXPECT_EQ(PXKeyDrop(p.c_str(), 0), c.code);
    }
}

TEST_F(DamagedTest, TruncatedAndOverwrittenTablesNeverCrash) {
    PXTEST_FILES_ONLY();
    std::string p = Path("T");
    CreateSmall(p, true, true);
    TABLEHANDLE th = Open(p, 0, 0);
    for (int i = 1; i <= 3000; ++i)
        ASSERT_EQ(Add(th, Key(i).c_str(), ("Ein etwas längerer " + NameOf(i)).c_str()), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    std::string bytes = testsupport::ReadFileBytes(p + ".DB");
    // Guards the arithmetic below: with more than 100000 bytes, a third of the file plus 20000
    // stays inside it, and the damage starts behind the first page of 16384 bytes, which stays
    // intact.
    ASSERT_GT(bytes.size(), 100000u);

    testsupport::WriteFileBytes(p + ".DB", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(OpenAndScan(p), PXERR_TABLECORRUPT);

    std::string damaged = bytes;
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 20000; ++i)
        damaged[i] = static_cast<char>(0xA5);
    testsupport::WriteFileBytes(p + ".DB", damaged);
    EXPECT_EQ(OpenAndScan(p), PXERR_TABLECORRUPT);
}

// Runs SQL on a table file behind the engine's back, with the NOT NULL rules
// of the description gone (damaged bytes know no rules).
void Tamper(const std::string& db, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h,
                           "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET "
                           "sql=replace(sql, ' NOT NULL', '') WHERE name LIKE 'px_%'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The connection has already read the old table definitions. Only a new one works with the
    // edited ones, in which NULL is allowed.
    sqlite3_close(h);
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    // Statements that touch an index on a text field need this collation; without it SQLite
    // rejects them.
    sqlite3_create_collation(h, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                             [](void*, int na, const void* a, int nb, const void* b) {
                                 return pxengine::IntlCompare(a, na, b, nb);
                             });
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &msg), SQLITE_OK) << sql << ": " << msg;
    sqlite3_free(msg);
    sqlite3_close(h);
}

TEST_F(DamagedTest, EveryValueOfTheDescriptionIsChecked) {
    PXTEST_FILES_ONLY();
    // Each statement spoils one thing: a value of the wrong type (text or a blob), a number out of
    // range, a NULL, empty, overlong or repeated name, a gap in the field numbers, a foreign
    // trigger. Names of fields 2 and 3 that differ only in case count as repeated. An index with
    // the right name on the wrong column gives its own code, 7 for the primary and 122 for a
    // secondary one.
    struct Case {
        const char* sql;
        PXCODE code;
    } cases[] = {
        {"CREATE TABLE i AS SELECT * FROM px_info; DROP TABLE px_info; ALTER TABLE i RENAME TO "
         "px_info; INSERT INTO px_info VALUES(NULL, 1)",
         PXERR_TABLECORRUPT},
        {"UPDATE px_info SET name=x'666f726d6174' WHERE name='format'", PXERR_TABLECORRUPT},
        {"UPDATE px_info SET value='1' WHERE name='keyfields'", PXERR_TABLECORRUPT},
        {"UPDATE px_info SET value=99999999999 WHERE name='keyfields'", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET name=NULL WHERE no=2", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET name='' WHERE no=2", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET name='NA'||char(0)||'ME' WHERE no=2", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET name=printf('%030d', 1) WHERE no=2", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET name='name' WHERE no=3", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET type=NULL WHERE no=1", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET type='A9999' WHERE no=1", PXERR_TABLECORRUPT},
        {"UPDATE px_fields SET no=7 WHERE no=3", PXERR_TABLECORRUPT},
        {"UPDATE px_indexes SET mode=9", PXERR_TABLECORRUPT},
        {"UPDATE px_indexes SET field=99", PXERR_TABLECORRUPT},
        {"CREATE TRIGGER t AFTER INSERT ON records BEGIN DELETE FROM records; END",
         PXERR_TABLECORRUPT},
        {"DROP INDEX px_primary; CREATE INDEX px_primary ON records(NAME)", 7},
        {"DROP INDEX px_sec_2; CREATE INDEX px_sec_2 ON records(PLZ)", 122},
        {"PRAGMA writable_schema=ON; UPDATE sqlite_schema SET name=NULL WHERE name='px_sec_2'",
         PXERR_TABLECORRUPT},
    };
    for (const Case& c : cases) {
        std::string p = Path("T");
        CreateSmall(p, true, true);
        TABLEHANDLE th = Open(p);
        ASSERT_EQ(Add(th, "000001", "Abel"), 0);
        ASSERT_EQ(PXTblClose(th), 0);
        Tamper(p + ".DB", c.sql);
        EXPECT_EQ(OpenAndScan(p), c.code) << c.sql;
        // The structural operations read the description the same way.
        FIELDHANDLE two = 2;
        // Only a refusal is asked for, not a particular code.
        EXPECT_NE(PXKeyAdd(p.c_str(), 1, &two, PXINCSECONDARY), 0) << c.sql;
        // Deleting must work in spite of the damaged description; the next round creates the table
        // under the same name.
        ASSERT_EQ(PXTblDelete(p.c_str()), 0);
    }
}

TEST_F(DamagedTest, StrangeValuesInRowsAreReadSafely) {
    PXTEST_FILES_ONLY();
    std::string p = Path("T");
    const char* names[] = {"A", "S", "D", "N"};
    const char* types[] = {"A5", "S", "D", "N"};
    ASSERT_EQ(PXTblCreate(p.c_str(), 4, names, types), 0);
    Tamper(p + ".DB", "INSERT INTO records VALUES(x'ff00fe41424344454647', 'abc', 1e300, 'x');"
                      "INSERT INTO records VALUES(12345678, 99999999999, -5, x'00');"
                      "INSERT INTO records VALUES('ok', 7, 700000, 2.5)");
    TABLEHANDLE th = Open(p);
    RECORDHANDLE rh;
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    std::vector<std::vector<PXCODE>> codes;
    do {
        ASSERT_EQ(PXRecGet(th, rh), 0);
        // Five characters of the A5 field and the terminating zero.
        char text[6];
        short sh;
        DATE d;
        double n;
        codes.push_back({PXGetAlpha(rh, 1, sizeof text, text), PXGetShort(rh, 2, &sh),
                         PXGetDate(rh, 3, &d), PXGetDoub(rh, 4, &n)});
    } while (PXRecNext(th) == 0);
    // One line per row, in field order. The ten-byte blob and the eight digits of 12345678 do not
    // fit the buffer, 99999999999 exceeds a short, and 1e300 and -5 are no dates. Text in a number
    // field is no error. PXRecGet succeeds for every row; only the single field reports its
    // problem.
    std::vector<std::vector<PXCODE>> want = {
        {PXERR_BUFTOOSMALL, 0, PXERR_INVDATE, 0},
        {PXERR_BUFTOOSMALL, PXERR_OUTOFRANGE, PXERR_INVDATE, 0},
        {0, 0, 0, 0},
    };
    EXPECT_EQ(codes, want);
    EXPECT_EQ(PXTblClose(th), 0);
}

TEST_F(DamagedTest, ADamagedPageMidTableIsNotTheEndOfTheTable) {
    PXTEST_FILES_ONLY();
    std::string p = Path("T");
    CreateSmall(p, true, true);
    TABLEHANDLE th = Open(p, 0, 0);
    for (int i = 1; i <= 2000; ++i)
        ASSERT_EQ(Add(th, Key(i).c_str(), ("Ein etwas längerer " + NameOf(i)).c_str()), 0);
    ASSERT_EQ(PXTblClose(th), 0);
    // The data page that holds row 1000.
    std::string bytes = testsupport::ReadFileBytes(p + ".DB");
    std::size_t at = bytes.find("Ein etwas l\xC3\xA4ngerer Name 1000");
    ASSERT_NE(at, std::string::npos);
    // Rounds down to the start of the page: offset 100000 gives 6 * 16384 = 98304.
    std::size_t page = at / 16384 * 16384;
    for (std::size_t i = page; i < page + 16384; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    testsupport::WriteFileBytes(p + ".DB", bytes);
    // Both ways through the table are tried, by the primary index and by the index on NAME. Each
    // must stop with the corruption code; an end-of-table code would pass off the rows before the
    // damage as the whole table.
    for (int index : {0, 2}) {
        th = Open(p, index);
        // Opening already stands on the first row, so counting starts at 1.
        int rows = 1;
        PXCODE err;
        while ((err = PXRecNext(th)) == 0) ++rows;
        EXPECT_EQ(err, PXERR_TABLECORRUPT) << "index " << index << " after " << rows << " rows";
        EXPECT_EQ(PXTblClose(th), 0);
    }
}

} // namespace
} // namespace pxtest
