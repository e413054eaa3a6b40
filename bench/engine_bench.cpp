// Table engine figures on the 20-field address layout: appending, reading in
// primary order, exact searches on an indexed field, memory, and re-indexing
// compared with plain SQLite; and the two table layouts the engine could use.
//
// Run in a scratch directory (make bench does). ZOLAN_BENCH_ROWS overrides the
// size of the large table (default 1,000,000).
#include "pxengine/internal.h"
#include "pxengine/pxengine.h"
#include "wengine/adress.h"

#include "platform/text.h"

#include "bench/common/benchutil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;
using bench::StatusKb;

// Ends the program with status 1 on a nonzero rc; the engine's calls return 0 for success. An
// early exit skips the file removal at the end of main.
void Check(int rc, const char* what) {
    if (rc != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, rc);
        std::exit(1);
    }
}

// MakeRow picks from this list with % 24 and from kTowns with % 8, so a change in either list's
// length must be made there too.
const char* kSurnames[] = {"Müller", "Schmidt",    "Schneider", "Fischer",  "Weber",    "Meyer",
                           "Wagner", "Becker",     "Schulz",    "Hoffmann", "Schäfer",  "Koch",
                           "Bauer",  "Richter",    "Klein",     "Wolf",     "Schröder", "Neumann",
                           "Braun",  "Zimmermann", "Krüger",    "Hartmann", "Lange",    "Weiß"};
const char* kTowns[] = {"München",           "Berlin",   "Köln",      "Düsseldorf",
                        "Frankfurt am Main", "Nürnberg", "Straßburg", "Essen"};

// The 20 values of address i (Windows-1252), typical lengths.
struct Row {
    // f[n - 1] holds field n, ending in a zero byte. An empty string stands for a blank field,
    // which Append does not put.
    char f[20][64];
};

// The row depends on i and on the state of rng, so the same seed and the same run of i give the
// same rows again. Clearing r first matters because Append reuses its Row objects.
void MakeRow(long i, Row& r, std::mt19937& rng) {
    std::memset(&r, 0, sizeof r);
    auto put = [&](int fld, const std::string& s) {
        // Field numbers start at 1, as in the engine. The cut at 60 bytes leaves room for the
        // terminator in the 64-byte slot.
        platform::CopyText(r.f[fld - 1], sizeof r.f[0], s.substr(0, 60));
    };
    char k[16];
    // Zero padding makes text order follow number order: 42 becomes "000042". That holds up to
    // 999999, the last key of the large table at its default size; beyond it a seventh digit
    // breaks the match.
    platform::FormatText(k, sizeof k, "%06ld", i);
    put(1, k);
    put(2, i % 3 ? "Herrn" : "Frau");
    put(3, std::string(kSurnames[rng() % 24]) + " " + std::to_string(rng() % 50000));
    put(4, i % 2 ? "Hans-Jürgen" : "Anna");
    // Some fields are filled only in a share of the rows, to mix blanks in. Address 0 fills fields
    // 5, 7, 17, 18 and 20; address 10 fills only field 5 of these.
    put(5, i % 5 ? "" : "c/o Firma Beispiel GmbH");
    put(6, "Hauptstraße " + std::to_string(1 + rng() % 200));
    put(7, i % 7 ? "" : "12345");
    put(8, "+49");
    // f[8] is field 9. The number runs from 30 to 9029, giving "030" to "09029".
    platform::FormatText(r.f[8], sizeof r.f[0], "0%lu",
                         static_cast<unsigned long>(30 + rng() % 9000));
    put(10, std::to_string(100000 + rng() % 899999));
    // 10000 to 99998, so the value has five digits in each row.
    put(11, std::to_string(10000 + rng() % 89999));
    put(12, kTowns[rng() % 8]);
    put(13, "D");
    put(14, "Kunde");
    // Field 15 takes at most 500 different values, G0 to G499, so its index holds long runs of
    // equal entries, unlike the one on names.
    platform::FormatText(r.f[14], sizeof r.f[0], "G%lu", static_cast<unsigned long>(rng() % 500));
    put(16, "Info eins");
    put(17, i % 4 ? "" : "Info zwei");
    put(18, i % 9 ? "" : "bild" + std::to_string(i) + ".bmp");
    put(19, "Service");
    put(20, i % 3 ? "" : "Beispiel AG");
}

void CreateAdress(const std::string& path) {
    // The result is ignored on purpose: on a first run there is no table to delete.
    PXTblDelete(path.c_str());
    Check(PXTblCreate(path.c_str(), 20, AdressFieldNames, AdressFieldTypes), "create");
    FIELDHANDLE one = 1, sec[] = {3, 11, 15};
    // The primary index comes first because a maintained secondary index needs a keyed table. All
    // four are declared while the table is still empty, so the appends that follow bear the cost
    // of filling them.
    Check(PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY), "primary index");
    for (FIELDHANDLE f : sec) Check(PXKeyAdd(path.c_str(), 1, &f, PXINCSECONDARY), "secondary");
}

// Appends rows first..first+n-1; returns rows per second. The rows are made
// in batches outside the timed part, so only the engine is measured.
double Append(const std::string& path, long first, long n) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(path.c_str(), &th, 0, 0), "open");
    Check(PXRecBufOpen(th, &rh), "buffer");
    // Seeding with first makes the rows of a run repeatable.
    std::mt19937 rng(static_cast<unsigned>(first));
    // One batch is reused for the whole run, so the test data takes the same memory for any n and
    // does not blur the peak memory figures.
    std::vector<Row> batch(1000);
    Clock::duration spent{};
    for (long i = first; i < first + n;) {
        // The last batch may be shorter: n = 2500 gives 1000, 1000 and 500.
        long m = std::min<long>(static_cast<long>(batch.size()), first + n - i);
        for (long k = 0; k < m; ++k) MakeRow(i + k, batch[static_cast<std::size_t>(k)], rng);
        auto t0 = Clock::now();
        for (long k = 0; k < m; ++k) {
            const Row& r = batch[static_cast<std::size_t>(k)];
            // Blank values are skipped below, so without this the buffer would keep the previous
            // row's value, such as field 7 of address 0 showing up again in address 1.
            PXRecBufEmpty(rh);
            for (FIELDHANDLE f = 1; f <= 20; ++f)
                if (r.f[f - 1][0]) Check(PXPutAlpha(rh, f, r.f[f - 1]), "put");
            Check(PXRecAppend(th, rh), "append");
        }
        spent += Clock::now() - t0;
        i += m;
    }
    PXRecBufClose(rh);
    auto tc = Clock::now();
    // The close is timed and added to the total because its commit builds the secondary indexes;
    // the rate would look too good without it.
    Check(PXTblClose(th), "close");
    double close = Seconds(tc);
    double total = std::chrono::duration<double>(spent).count() + close;
    std::printf(
        "  (%.2f s, of which %.2f s the closing commit that builds the secondary indexes)\n", total,
        close);
    return static_cast<double>(n) / total;
}

// Reads every row in primary order: next, get, 20 alpha reads.
double Scan(const std::string& path, long expect) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(path.c_str(), &th, 0, 0), "open");
    Check(PXRecBufOpen(th, &rh), "buffer");
    char buf[64];
    long rows = 0, bytes = 0;
    auto t0 = Clock::now();
    // Any nonzero code ends the loop, the end of the table as well as an error. The row count
    // check below is what reveals a scan that stopped early.
    for (PXCODE err = PXRecFirst(th); err == 0; err = PXRecNext(th)) {
        Check(PXRecGet(th, rh), "get");
        for (FIELDHANDLE f = 1; f <= 20; ++f) {
            PXGetAlpha(rh, f, sizeof buf, buf);
            // Adding up a byte of each value gives the reads a use. The return statement makes the
            // result depend on the sum, so the work cannot be discarded as unused.
            bytes += buf[0];
        }
        ++rows;
    }
    double rate = static_cast<double>(rows) / Seconds(t0);
    if (rows != expect) std::printf("  !! scan saw %ld rows, expected %ld\n", rows, expect);
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
    return bytes == 42 ? 0 : rate;
}

// Median microseconds of exact searches on field fh of the table opened on index.
double SearchMedian(const std::string& path, int index, FIELDHANDLE fh, long rows, int count) {
    // index is 0 for the primary order or the field number of a secondary index. Both rows and
    // count must be above zero: rows is a divisor and count sizes the list the median is taken
    // from.
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(path.c_str(), &th, index, 0), "open");
    Check(PXRecBufOpen(th, &rh), "buffer");
    // Values that exist: read from random rows first.
    std::mt19937 rng(7);
    std::vector<std::string> values;
    char buf[64];
    for (int i = 0; i < count; ++i) {
        // Record numbers start at 1, so the remainder 0 to rows - 1 is moved up to 1 to rows.
        Check(PXRecGoto(th, 1 + static_cast<RECORDNUMBER>(rng() % rows)), "goto");
        Check(PXRecGet(th, rh), "get");
        Check(PXGetAlpha(rh, fh, sizeof buf, buf), "get alpha");
        values.push_back(buf);
    }
    std::vector<double> us;
    for (auto& v : values) {
        // The value is put before the clock starts, so only the search itself is timed.
        PXPutAlpha(rh, fh, v.c_str());
        auto t0 = Clock::now();
        Check(PXSrchFld(th, rh, fh, PXSEARCHFIRST), "search");
        us.push_back(Seconds(t0) * 1e6);
    }
    std::sort(us.begin(), us.end());
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
    // For an even count this is the upper of the two middle values: with 2000 searches, us[1000],
    // the 1001st smallest.
    return us[us.size() / 2];
}

// ---- Plain SQLite on the same file ----

sqlite3* OpenRaw(const std::string& db) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) std::exit(1);
    // The engine's file uses this collation, and SQLite refuses statements that need one the
    // connection does not know. It has to be registered on each new connection. SQLite passes
    // length before pointer, IntlCompare takes them the other way round.
    sqlite3_create_collation(h, pxengine::kIntlCollation, SQLITE_UTF8, nullptr,
                             [](void*, int na, const void* a, int nb, const void* b) {
                                 return pxengine::IntlCompare(a, na, b, nb);
                             });
    // A negative cache_size counts in KiB, so this is 512 MiB. Both settings are made for each
    // connection opened here.
    sqlite3_exec(h, "PRAGMA cache_size=-524288; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    return h;
}

// sql may hold several statements separated by semicolons; they run in order and the first failure
// ends the program.
void Exec(sqlite3* h, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), msg ? msg : "");
        std::exit(1);
    }
}

// The secondary indexes end in KDNR, so rows with equal names, for instance, stand in key order.
const char* kCreateIndexes = "CREATE UNIQUE INDEX px_primary ON records(KDNR);"
                             "CREATE INDEX px_sec_3 ON records(NAME, KDNR);"
                             "CREATE INDEX px_sec_11 ON records(PLZ, KDNR);"
                             "CREATE INDEX px_sec_15 ON records(GRPSPEZ, KDNR);";
// The first drop runs on a copy of the engine's own file, so these names must match those the
// engine gives its indexes; an unknown name would make Exec end the program.
const char* kDropIndexes = "DROP INDEX px_primary; DROP INDEX px_sec_3; DROP INDEX px_sec_11;"
                           "DROP INDEX px_sec_15;";

// Reads all rows in primary order with plain SQLite (20 text columns).
double RawScan(const std::string& db, const char* sql) {
    // sql must yield at least 20 columns, and db must be a file whose collation OpenRaw can
    // supply.
    sqlite3* h = OpenRaw(db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
    long rows = 0, bytes = 0;
    auto t0 = Clock::now();
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < 20; ++c) bytes += sqlite3_column_bytes(s, c);
        ++rows;
    }
    double rate = static_cast<double>(rows) / Seconds(t0);
    sqlite3_finalize(s);
    sqlite3_close(h);
    return bytes == 42 ? 0 : rate;
}

// Also returns false for a missing or empty source, since inserting no characters sets the
// stream's fail bit.
bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return static_cast<bool>(out);
}

} // namespace

int main() {
    long bigRows = 1000000;
    if (const char* env = std::getenv("ZOLAN_BENCH_ROWS")) bigRows = std::atol(env);
    Check(PXWinInit("bench", PXSHARED), "init");
    std::printf("engine benchmark (20-field address layout, primary index KDNR, secondary "
                "indexes NAME, PLZ, GRPSPEZ)\n");

    // 1. Appends and scans of 100,000 rows.
    std::string small = "ADRESS";
    CreateAdress(small);
    double appendRate = Append(small, 1, 100000);
    std::printf("append 100,000 rows, without save-every-change: %9.0f rows/s  (target >= "
                "150,000)\n",
                appendRate);
    // VmHWM is the peak so far and does not fall when memory is released, so the small table has
    // to be measured before the large one.
    long rssAfterSmallAppend = StatusKb("VmHWM:");
    double scanRate = Scan(small, 100000);
    std::printf("read 100,000 rows in primary order:              %9.0f rows/s  (target >= "
                "500,000)\n",
                scanRate);
    long rssSmall = StatusKb("VmHWM:");
    std::printf("peak RSS after 100,000 rows: %ld KB (after the appends %ld KB)\n", rssSmall,
                rssAfterSmallAppend);

    // 2. The large table.
    std::string big = "BIG";
    CreateAdress(big);
    auto t0 = Clock::now();
    // Starts at 0, so a million rows end at key 999999 and keep six digits.
    double bigAppend = Append(big, 0, bigRows);
    std::printf("append %ld rows: %.1f s, %.0f rows/s\n", bigRows, Seconds(t0), bigAppend);
    double bigScan = Scan(big, bigRows);
    std::printf("read %ld rows in primary order: %.0f rows/s\n", bigRows, bigScan);
    std::printf("peak RSS after %ld rows: %ld KB (memory flat: compare with the 100,000-row "
                "figure)\n",
                bigRows, StatusKb("VmHWM:"));
    std::printf("exact PXSrchFld, median of 2000, %ld rows:\n", bigRows);
    std::printf("  NAME on its own index:     %6.1f us  (target < 50)\n",
                SearchMedian(big, 3, 3, bigRows, 2000));
    std::printf("  NAME, table on primary:    %6.1f us\n", SearchMedian(big, 0, 3, bigRows, 2000));
    std::printf("  PLZ on its own index:      %6.1f us\n",
                SearchMedian(big, 11, 11, bigRows, 2000));

    // 3. Re-indexing: the engine against plain SQLite on a copy of the same rows.
    Check(PXExit(), "exit");
    // The session is closed and reopened around this point so that CopyFile reads BIG.DB while the
    // engine is not working on it.
    Check(PXWinInit("bench", PXSHARED), "init");
    std::string copy = "BIGCOPY";
    CopyFile(big + ".DB", copy + ".DB");
    // Two rounds each, taking turns, best of each: the machine's load varies.
    double engineReindex = 1e9, plainReindex = 1e9;
    for (int round = 0; round < 2; ++round) {
        t0 = Clock::now();
        // Dropping index 0 clears the secondaries along with the primary, so all four are added
        // again. That also leaves the table ready for the next round.
        Check(PXKeyDrop(big.c_str(), 0), "drop");
        FIELDHANDLE one = 1, sec[] = {3, 11, 15};
        Check(PXKeyAdd(big.c_str(), 1, &one, PXPRIMARY), "primary");
        for (FIELDHANDLE f : sec) Check(PXKeyAdd(big.c_str(), 1, &f, PXINCSECONDARY), "secondary");
        engineReindex = std::min(engineReindex, Seconds(t0));
        sqlite3* h = OpenRaw(copy + ".DB");
        // Opening the connection stays outside the timing, while closing it is counted.
        t0 = Clock::now();
        Exec(h, kDropIndexes);
        Exec(h, kCreateIndexes);
        sqlite3_close(h);
        plainReindex = std::min(plainReindex, Seconds(t0));
    }
    std::printf("re-index %ld rows (drop all, add primary and 3 secondaries), best of 2: engine "
                "%.2f s, plain SQLite %.2f s, ratio %.2f (target <= 2)\n",
                bigRows, engineReindex, plainReindex, engineReindex / plainReindex);

    // 4. The other layout: rows kept in key order in a WITHOUT ROWID table.
    std::string wr = "WITHOUTROWID.DB";
    ::unlink(wr.c_str());
    sqlite3* h = OpenRaw(wr);
    // Makes the copied rows readable as src.records. By now the copy has its indexes back from the
    // last round.
    Exec(h, "ATTACH 'BIGCOPY.DB' AS src");
    std::string cols;
    for (int i = 0; i < 20; ++i) cols += std::string(i ? "," : "") + AdressFieldNames[i];
    std::string decl;
    for (int i = 0; i < 20; ++i)
        decl += std::string(AdressFieldNames[i]) + " TEXT COLLATE PX_INTL,";
    // decl ends in a comma because a PRIMARY KEY clause follows it in the keyed tables.
    t0 = Clock::now();
    Exec(h, "CREATE TABLE records(" + decl + "PRIMARY KEY(KDNR)) WITHOUT ROWID");
    // Sorted input lets each row go to the end of the key-ordered tree instead of splitting pages
    // in the middle.
    Exec(h, "INSERT INTO records SELECT " + cols + " FROM src.records ORDER BY KDNR");
    // KDNR is not named here because SQLite adds the primary key to each index of a WITHOUT ROWID
    // table by itself.
    Exec(h, "CREATE INDEX px_sec_3 ON records(NAME); CREATE INDEX px_sec_11 ON records(PLZ);"
            "CREATE INDEX px_sec_15 ON records(GRPSPEZ)");
    double wrBuild = Seconds(t0);
    Exec(h, "DETACH src");
    // Re-indexing that layout means rebuilding the table twice: without a key
    // (rowid order) and back into key order, then the secondary indexes.
    t0 = Clock::now();
    // The plain table has no key clause, so the trailing comma of decl is cut off. SELECT * is
    // enough since both tables take their column order from decl.
    Exec(h, "BEGIN; DROP INDEX px_sec_3; DROP INDEX px_sec_11; DROP INDEX px_sec_15;"
            "CREATE TABLE plain(" +
                decl.substr(0, decl.size() - 1) +
                ");"
                "INSERT INTO plain SELECT * FROM records; DROP TABLE records;"
                "ALTER TABLE plain RENAME TO records; COMMIT");
    Exec(h, "BEGIN; CREATE TABLE keyed(" + decl +
                "PRIMARY KEY(KDNR)) WITHOUT ROWID;"
                "INSERT INTO keyed SELECT * FROM records ORDER BY KDNR; DROP TABLE records;"
                "ALTER TABLE keyed RENAME TO records; COMMIT");
    // Indexes belong to a table, so they can only be made once the keyed table has taken the name
    // records.
    Exec(h, "CREATE INDEX px_sec_3 ON records(NAME); CREATE INDEX px_sec_11 ON records(PLZ);"
            "CREATE INDEX px_sec_15 ON records(GRPSPEZ)");
    double wrReindex = Seconds(t0);
    sqlite3_close(h);
    std::string scanCols = "SELECT " + cols + " FROM records";
    // Here key order is reached through the unique index, with a lookup in the table for each row;
    // the next scan reads a table already stored in that order.
    double rowidScan = RawScan(copy + ".DB", (scanCols + " ORDER BY KDNR").c_str());
    double wrScan = RawScan(wr, (scanCols + " ORDER BY KDNR").c_str());
    std::printf("layouts, plain SQLite on %ld rows:\n", bigRows);
    std::printf("  rowid table + unique index (the engine's): scan %.0f rows/s, re-index %.2f s\n",
                rowidScan, plainReindex);
    std::printf("  WITHOUT ROWID keyed table:                 scan %.0f rows/s, re-index %.2f s "
                "(built in %.2f s)\n",
                wrScan, wrReindex, wrBuild);

    // The session ends before its tables and lock files are removed. Results of unlink are
    // ignored, so a file that does not exist does no harm.
    PXExit();
    for (const char* f :
         {"ADRESS.DB", "BIG.DB", "BIGCOPY.DB", "WITHOUTROWID.DB", "ADRESS.LCK", "BIG.LCK"})
        ::unlink(f);
    return 0;
}
