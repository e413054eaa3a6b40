// Re-indexing a large ADRESS with zolinx's steps, against plain SQLite
// dropping and creating the same four indexes on the same rows in a plain
// table (20 TEXT columns, built-in collation, default settings). A plain table
// in the engine's own order shows what the collation costs.
//
// Run in a scratch directory (make bench does). ZOLAN_BENCH_ROWS overrides the
// number of rows (default 1,000,000).
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/internal.h"
#include "pxengine/pxengine.h"
#include "reindex/zolinx.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"

#include "bench/common/benchutil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

using bench::Clock;
using bench::Seconds;

void Check(int rc, const char* what) {
    if (rc != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, rc);
        std::exit(1);
    }
}

// The address table filled with n addresses in customer-number order.
void BuildAdress(const std::string& path, long n) {
    PXTblDelete(path.c_str());
    Check(PXTblCreate(path.c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes),
          "create");
    Check(PXKeyAdd(path.c_str(), 1, PriKey, PXPRIMARY), "primary index");
    for (FIELDHANDLE f : SecKey) Check(PXKeyAdd(path.c_str(), 1, &f, PXINCSECONDARY), "index");
    static const char* const kNames[] = {"Müller",  "Schmidt",  "Schneider", "Fischer", "Weber",
                                         "Meyer",   "Wagner",   "Becker",    "Schulz",  "Hoffmann",
                                         "Schäfer", "Koch",     "Bauer",     "Richter", "Klein",
                                         "Wolf",    "Schröder", "Neumann",   "Braun",   "Krüger"};
    TABLEHANDLE th;
    RECORDHANDLE rh;
    Check(PXTblOpen(path.c_str(), &th, 0, 0), "open");
    Check(PXRecBufOpen(th, &rh), "buffer");
    std::mt19937 rng(4711);
    auto next = [&rng](unsigned mod) { return static_cast<unsigned>(rng() % mod); };
    char v[64];
    for (long i = 1; i <= n; ++i) {
        PXRecBufEmpty(rh);
        platform::FormatText(v, sizeof v, "%06ld", i);
        PXPutAlpha(rh, FLD_KDNR, v);
        PXPutAlpha(rh, FLD_ANREDE, i % 3 ? "Herrn" : "Frau");
        platform::FormatText(v, sizeof v, "%s %u", kNames[next(20)], next(50000));
        PXPutAlpha(rh, FLD_NAME, v);
        PXPutAlpha(rh, FLD_VORNAME, i % 2 ? "Hans-Jürgen" : "Anna");
        platform::FormatText(v, sizeof v, "Hauptstraße %u", 1 + next(200));
        PXPutAlpha(rh, FLD_STRASSE, v);
        platform::FormatText(v, sizeof v, "%05u", 1000 + next(98000));
        PXPutAlpha(rh, FLD_PLZ, v);
        PXPutAlpha(rh, FLD_STADT, i % 4 ? "München" : "Köln");
        PXPutAlpha(rh, FLD_LAND, "D");
        platform::FormatText(v, sizeof v, "G%u", next(500));
        PXPutAlpha(rh, FLD_GRPSPEZ, v);
        PXPutAlpha(rh, FLD_INFO1, "Info");
        Check(PXRecAppend(th, rh), "append");
    }
    PXRecBufClose(rh);
    Check(PXTblClose(th), "close");
}

void Exec(sqlite3* db, const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), msg ? msg : "");
        std::exit(1);
    }
}

const char* const kPlainIndexes[] = {
    "CREATE UNIQUE INDEX px_primary ON records(KDNR)",
    "CREATE INDEX px_sec_3 ON records(NAME, KDNR)",
    "CREATE INDEX px_sec_11 ON records(PLZ, KDNR)",
    "CREATE INDEX px_sec_15 ON records(GRPSPEZ, KDNR)",
};

// The engine's international order, for a plain table that uses it.
int IntlCollation(void*, int na, const void* a, int nb, const void* b) {
    return pxengine::IntlCompare(a, na, b, nb);
}

sqlite3* OpenPlain(const std::string& file) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), "sqlite3_open");
    sqlite3_create_collation(db, "PX_INTL", SQLITE_UTF8, nullptr, IntlCollation);
    return db;
}

// A plain table with the same rows and indexes, copied from the engine's
// file, its columns in the collation given.
void BuildPlain(const std::string& file, const std::string& engineFile, const char* collation) {
    ::unlink(file.c_str());
    sqlite3* db = OpenPlain(file);
    std::string cols, decl;
    for (int i = 0; i < AdressFieldCount; ++i) {
        cols += std::string(i ? "," : "") + AdressFieldNames[i];
        decl += std::string(i ? "," : "") + AdressFieldNames[i] + " TEXT COLLATE " + collation;
    }
    Exec(db, "CREATE TABLE records(" + decl + ")");
    Exec(db, "ATTACH '" + engineFile + "' AS src");
    Exec(db, "INSERT INTO records SELECT " + cols + " FROM src.records ORDER BY rowid");
    Exec(db, "DETACH src");
    for (const char* sql : kPlainIndexes) Exec(db, sql);
    sqlite3_close(db);
}

struct Steps {
    double drop = 0, primary = 0, sec[3] = {0, 0, 0};
    double Total() const { return drop + primary + sec[0] + sec[1] + sec[2]; }
};

// SQLite's own settings (the journal mode stays with the file otherwise).
const char* const kDefaultSettings = "PRAGMA journal_mode=DELETE";

// Drop and create the four indexes on a plain table, after the settings given.
Steps PlainReindex(const std::string& file, const char* settings = kDefaultSettings) {
    sqlite3* db = OpenPlain(file);
    Exec(db, settings);
    Steps s;
    auto t = Clock::now();
    Exec(db, "DROP INDEX px_primary; DROP INDEX px_sec_3; DROP INDEX px_sec_11;"
             "DROP INDEX px_sec_15");
    s.drop = Seconds(t);
    t = Clock::now();
    Exec(db, kPlainIndexes[0]);
    s.primary = Seconds(t);
    for (int i = 0; i < 3; ++i) {
        t = Clock::now();
        Exec(db, kPlainIndexes[i + 1]);
        s.sec[i] = Seconds(t);
    }
    sqlite3_close(db);
    return s;
}

// The engine's steps as zolinx runs them, one by one.
Steps EngineSteps(const std::string& path) {
    Steps s;
    auto t = Clock::now();
    Check(PXKeyDrop(path.c_str(), 0), "drop");
    s.drop = Seconds(t);
    t = Clock::now();
    Check(PXKeyAdd(path.c_str(), 1, PriKey, PXPRIMARY), "primary");
    s.primary = Seconds(t);
    for (int i = 0; i < 3; ++i) {
        t = Clock::now();
        Check(PXKeyAdd(path.c_str(), 1, &SecKey[i], PXINCSECONDARY), "secondary");
        s.sec[i] = Seconds(t);
    }
    return s;
}

void PrintSteps(const char* what, const Steps& s) {
    std::printf("  %-34s drop %5.2f  KDNR %5.2f  NAME %5.2f  PLZ %5.2f  GRPSPEZ %5.2f  = %5.2f s\n",
                what, s.drop, s.primary, s.sec[0], s.sec[1], s.sec[2], s.Total());
}

} // namespace

int main() {
    long rows = 1000000;
    if (const char* env = std::getenv("ZOLAN_BENCH_ROWS")) rows = std::atol(env);
    Check(TheEngine.EngineOK() == 1 ? 0 : 1, "engine session");

    const std::string dir = platform::CurrentDirectory() + "/";
    const std::string adress = dir + "ADRESS";
    const std::string plain = dir + "PLAIN.db", intl = dir + "INTL.db";
    std::printf("zolinx benchmark: re-indexing ADRESS with %ld rows (primary index KDNR, "
                "secondary indexes NAME, PLZ, GRPSPEZ)\n",
                rows);
    auto t0 = Clock::now();
    BuildAdress(adress, rows);
    std::printf("  built the table in %.1f s\n", Seconds(t0));
    BuildPlain(plain, adress + ".DB", "BINARY");
    BuildPlain(intl, adress + ".DB", "PX_INTL");

    // zolinx's AdressIndex as a whole (silent), the engine's steps one by one,
    // and the plain tables, in turns; the best of three rounds counts, as
    // other work on the machine only ever makes a run slower.
    boSilent = 1;
    platform::CopyText(DB_Name, adress);
    constexpr int kRounds = 3;
    double zolinx = 1e9;
    auto best = [](Steps a, Steps b) { return a.Total() < b.Total() ? a : b; };
    Steps engine, plainSteps, intlSteps;
    for (int round = 0; round < kRounds; ++round) {
        t0 = Clock::now();
        AdressIndex();
        zolinx = std::min(zolinx, Seconds(t0));
        if (RunFailed()) {
            std::fprintf(stderr, "re-indexing reported an error\n");
            return 1;
        }
        Steps e = EngineSteps(adress), p = PlainReindex(plain), i = PlainReindex(intl);
        engine = round ? best(engine, e) : e;
        plainSteps = round ? best(plainSteps, p) : p;
        intlSteps = round ? best(intlSteps, i) : i;
    }

    std::printf("steps (seconds, best of %d rounds):\n", kRounds);
    PrintSteps("engine (PXKeyDrop, PXKeyAdd)", engine);
    PrintSteps("plain SQLite", plainSteps);
    PrintSteps("plain SQLite, the engine's order", intlSteps);
    std::printf("zolinx AdressIndex: %.2f s; plain SQLite: %.2f s; ratio %.2f "
                "(target <= 2)\n",
                zolinx, plainSteps.Total(), zolinx / plainSteps.Total());

    for (const char* f : {"ADRESS.DB", "ADRESS.LCK", "PLAIN.db", "INTL.db"})
        ::unlink((dir + f).c_str());
    return 0;
}
