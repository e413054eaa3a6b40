// Inner parts of the table engine, shared by its sources only.
#pragma once

#include "pxengine/pxengine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pxengine {

using Clock = std::chrono::steady_clock;

// ---- Text -----------------------------------------------------------------

// Windows-1252 to UTF-8 and back, appending to out (which is cleared first).
void AnsiToUtf8Into(std::string& out, const char* s, std::size_t n);
void Utf8ToAnsiInto(std::string& out, const char* s, std::size_t n);
bool IsAscii(const char* s, std::size_t n);
// The international collation over UTF-8 texts; a total order whose equality
// is byte equality.
int IntlCompare(const void* a, int na, const void* b, int nb);
constexpr const char* kIntlCollation = "PX_INTL";
// Field names are matched without regard to case (Windows-1252 letters).
bool SameFieldName(std::string_view a, std::string_view b);
std::string QuoteIdent(std::string_view utf8);
// A field name (Windows-1252): 1 to 25 characters, no control character, not
// beginning with a blank.
bool ValidFieldName(std::string_view name);

// ---- Fields and values ------------------------------------------------------

enum class Kind : std::uint8_t {
    Alpha,
    Number,
    Currency,
    Short,
    Date,
    // Types of the old side tables (tables holding one are of format 2)
    Long,
    AutoInc,
    Logical,
    Time,
    Timestamp,
    Bcd,
    Bytes,
    Memo,
    FmtMemo,
    Blob,
    Ole,
    Graphic,
};

// How a kind is kept in its column.
enum class Stored : std::uint8_t {
    Text,    // UTF-8 TEXT: alpha, memo
    Real,    // N, $
    Integer, // S, D, I, +, L, T (ms), @ (day * 86400000 + ms)
    Decimal, // BCD: TEXT in its canonical form ("-12.50"), collation PX_DEC
    Binary,  // BLOB: bytes and the binary blobs
};
Stored StoredAs(Kind k);
// Memos and blobs: kept whole in the row, never indexed or searched.
bool IsBlob(Kind k);
// Kinds an older engine (table format 1) does not know.
bool NeedsFormat2(Kind k);

struct FieldDef {
    std::string name;   // Windows-1252
    std::string quoted; // quoted UTF-8 column name
    std::string type;   // "A30", "N", ...
    Kind kind = Kind::Alpha;
    int width = 0; // alpha and bytes width, blob leader, BCD decimals
};

// Parses a type text; false when it is not one the engine knows.
bool ParseType(std::string_view text, Kind& kind, int& width, std::string& canonical);

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kMaxLong = 2147483647; // long integer and auto-increment fields
constexpr long kMaxBlob = 256L << 20;         // bytes of one memo or blob at the interface
constexpr int kBcdDigits = 32;                // digits of a BCD value, its decimals included

// A decimal text ("-1234.5", "0.50", "7") in the canonical form of a BCD field
// with `decimals` decimals. PXERR_INVARG when it is no decimal number,
// PXERR_OUTOFRANGE when it has more digits than the field holds (extra zero
// decimals are dropped).
PXCODE CanonicalDecimal(std::string_view text, int decimals, std::string& out);
// The decimal collation: numeric order, ties broken by the exact text; texts
// that are no number follow every number.
int DecimalCompare(const void* a, int na, const void* b, int nb);
constexpr const char* kDecimalCollation = "PX_DEC";

struct Value {
    bool blank = true;
    bool bad = false;   // the stored value has a storage class its type never has
    std::string text;   // alpha, memo: Windows-1252; BCD: canonical; bytes, blobs: raw
    double num = 0;     // N, $
    std::int64_t i = 0; // S, D, I, +, L, T, @
};

struct Schema {
    std::vector<FieldDef> fields;
    int keyFields = 0;
    std::map<int, int> secondary; // field number -> mode
};

// ---- Files, tables, cursors, buffers ---------------------------------------

struct Table;
class TableStore;
class Reader;

// A table as this process uses it: one store (one connection and the locks
// between processes), shared by every handle of the table.
struct TableFile {
    std::string identity; // the same for every path of the table
    std::unique_ptr<TableStore> store;
    Schema schema;
    std::vector<Table*> handles;
    // The gathering transaction of handles opened without save-every-change.
    bool inTxn = false;
    Clock::time_point txnStart, lastChange;
    std::uint64_t changeSeq = 1; // counts this process's changes
    // A failed commit (or a transaction the store rolled back after a failure)
    // lost changes already confirmed: every later call on the table returns
    // this code, its closes too, until its last handle here is closed.
    PXCODE failure = 0;
    long txnConfirmed = 0;    // changes of the open transaction confirmed to callers
    bool unsynced = false;    // commits that may not have reached the disk yet
    bool waitingMark = false; // we hold the writer-waiting mark
    // The PXNetTblLock locks by type, and whether the write lock is held
    // shared for the open write transaction.
    int netLocks[PXPFL + 1] = {};
    bool txnShare = false;
    // A large load into a small table: the secondary indexes are dropped
    // inside the transaction and built again before it commits.
    long txnAppends = 0;
    long rowsAtTxnStart = -1;
    bool bulk = false;
    bool bulkCarry = false; // the last transaction was committed in the middle of a bulk load

    ~TableFile();
};

// A value as a store compares it (its cell; see storage.h), for positions.
struct SqlValue {
    int type = 5; // blank
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    bool operator==(const SqlValue& o) const {
        return type == o.type && i == o.i && d == o.d && s == o.s;
    }
};

struct Position {
    bool valid = false;
    std::int64_t rowid = 0;
    std::vector<SqlValue> key; // values of the order columns (the rowid follows)
};

// The current row of a handle and its record number, and the read that runs
// on in one direction (the reader's stream).
struct Cursor {
    std::vector<int> order; // field indexes (0-based) of the open order; the rowid follows
    std::unique_ptr<Reader> reader;

    Position pos;
    RECORDNUMBER recNo = 0;        // 0 = not known
    std::uint64_t recSeq = 0;      // file change count recNo belongs to
    std::int64_t dataVersion = -1; // other processes' commits seen when recNo was known

    bool liveOnRow = false; // the stream stands on the current row
    bool forward = true;
    std::uint64_t liveSeq = 0;
    Clock::time_point liveStart;
};

struct Table {
    TABLEHANDLE handle = 0;
    TableFile* file = nullptr;
    int indexId = 0;
    bool saveEveryChange = false;
    Cursor cur;
    ~Table();
};

struct RecBuf {
    RECORDHANDLE handle = 0;
    Table* table = nullptr;
    std::vector<Value> values;
};

// ---- The engine -------------------------------------------------------------

struct Defaults {
    int swapSize = 4096; // page cache of a table connection, in 4 KB units
    int tableHandles = 64;
    int recordBuffers = 256;
    int lockHandles = 128;
    int fileHandles = 255;
    char sortOrder = 'i';
};

struct Engine {
    std::mutex mu;
    Defaults defaults;
    bool on = false;
    int shareMode = PXSHARED;
    // Indexed by handle; slot 0 stays empty.
    std::vector<std::unique_ptr<Table>> tables;
    std::vector<std::unique_ptr<RecBuf>> bufs;
    int openTables = 0, openBufs = 0;
    std::vector<std::unique_ptr<TableFile>> files;

    // The background helper: commits gathered changes and ends idle reads.
    std::thread janitor;
    std::condition_variable cv;
    bool stopJanitor = false;
    Clock::time_point janitorWake = Clock::time_point::max();

    ~Engine();
    void StartJanitor();
    void StopJanitor();
    void Wake(Clock::time_point when);
};

inline Engine& TheState() {
    // Built on first use, so that a global object of a program may start the
    // session before anything else of the engine exists.
    static Engine engine;
    return engine;
}

// Timing rules
constexpr auto kGatherMax = std::chrono::milliseconds(1000); // oldest gathered change
constexpr auto kGatherIdle = std::chrono::milliseconds(200); // after the last change
constexpr auto kReadMax =
    std::chrono::milliseconds(1000); // age of a running read (keeps WAL checkpoints going)
constexpr auto kLockWait = std::chrono::seconds(10); // waiting for another writer or a lock
// The wait for another process's lock; tests shorten it.
Clock::duration LockWait();
void SetLockWait(Clock::duration d);
constexpr long kBulkMin = 1024; // appends before a bulk load is considered
// Index builds run fastest with SQLite's own small cache: a large one makes
// CREATE INDEX two to three times slower (measured on 1,000,000 rows).
constexpr int kBuildCacheKb = 2000;

// Engine lock plus the session and handle checks of a call on a table. A
// failure that sticks to the table is the result of every call but a close.
struct TableCall {
    std::lock_guard<std::mutex> lock{TheState().mu};
    Table* t = nullptr;
    PXCODE err = PXSUCCESS;
    explicit TableCall(TABLEHANDLE th, bool closing = false);
    ~TableCall(); // notes a transaction that SQLite rolled back after a failure
    TableCall(const TableCall&) = delete;
    TableCall& operator=(const TableCall&) = delete;
};

// Handles (the caller holds the engine lock)
inline Table* FindTable(TABLEHANDLE th) {
    auto& t = TheState().tables;
    return th < t.size() ? t[th].get() : nullptr;
}
inline RecBuf* FindBuf(RECORDHANDLE rh) {
    auto& b = TheState().bufs;
    return rh < b.size() ? b[rh].get() : nullptr;
}
// The lowest free handle of a table of handles.
template <class T> std::size_t FreeSlot(std::vector<std::unique_ptr<T>>& v) {
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!v[i]) return i;
    v.resize(std::max<std::size_t>(v.size(), 1) + 1);
    return v.size() - 1;
}

// ---- Tables (store.cpp) ------------------------------------------------------

// Notes the code of a failure of a store (LastFailure gives it).
PXCODE Noted(PXCODE err);
PXCODE LastFailure(); // the last code noted in this thread
int CacheKb();        // page cache of a table connection
// Opens (or shares) the table at `path` for a handle.
PXCODE AttachFile(const std::string& path, TableFile*& out);
void DetachFile(TableFile* f); // after its last handle went
// Write transactions on a table.
PXCODE BeginWrite(TableFile& f);
PXCODE EndWrite(TableFile& f, bool commitNow);
PXCODE CommitFile(TableFile& f);
// After a rollback: the transaction and its share of the write lock are gone;
// a cause sticks to the table when confirmed changes went with it.
void TxnEnded(TableFile& f, PXCODE cause = PXSUCCESS);
// After a failed statement the store may have rolled back the whole
// transaction: then the failure sticks to the table (when it had confirmed
// changes).
void CheckLost(TableFile& f);
// The end of a job: pending changes committed and, with all earlier commits,
// on the disk.
PXCODE CommitDurable(TableFile& f);
std::uint64_t DiskSyncs();         // how often commits were made durable (for tests)
void MaybeStartBulk(TableFile& f); // after an append through a gathering handle
PXCODE EndBulk(TableFile& f);      // builds the dropped indexes again
void ResetReaders(TableFile& f);   // every running read of the table
// Background duties; returns the next time they are due.
Clock::time_point DoDuties(Engine& e, Clock::time_point now);

// ---- Cursors (cursor.cpp) ---------------------------------------------------

void InitCursor(Table& t);
void StopLive(Cursor& c);
PXCODE MoveFirst(Table& t);

// The structural checks shared by the stores: PXKeyAdd's arguments against a
// table's description (0, 33, 75, 94, 95).
PXCODE CheckKeyAdd(const Schema& s, int n, const FIELDHANDLE* fields, int mode);
// PXKeyDrop's against it (0, 95, 121).
PXCODE CheckKeyDrop(const Schema& s, int indexId);
// PXTblCreate's field list (0, 33, 74): the descriptions, names and types checked.
PXCODE CheckFields(int nFields, const char* const* names, const char* const* types,
                   std::vector<FieldDef>& defs);

// One run of PXKeyRebuild and its progress (steps as pxengine.h tells).
struct RebuildSteps {
    int nKey, nSec;
    const FIELDHANDLE* sec;
    int secMode;
    PXSTEPFN progress;
    void* ctx;
    int begun = -1; // the last step reported as begun

    RebuildSteps(int nKey, int nSec, const FIELDHANDLE* sec, int secMode, PXSTEPFN progress,
                 void* ctx)
        : nKey(nKey), nSec(nSec), sec(sec), secMode(secMode), progress(progress), ctx(ctx) {}

    int LastStep() const { return 1 + nSec; }
    void Begin(int step) {
        while (begun < step) {
            ++begun;
            if (progress) progress(ctx, begun, -1);
        }
    }
    void Report(int step, PXCODE err) {
        Begin(step);
        if (progress) progress(ctx, step, err);
    }
    PXCODE Fail(int step, PXCODE err) {
        Report(std::max(step, begun), err);
        return err;
    }
};
// PXKeyRebuild's fields against a table's description (0, 33, 57, 75).
PXCODE CheckRebuild(const Schema& s, const RebuildSteps& r);

} // namespace pxengine
