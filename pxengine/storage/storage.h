// The seam between the table engine and where its rows are kept.
//
// The engine above it keeps handles, record buffers, current rows and record
// numbers, gathered commits, sticky commit failures, the counted PXNetTblLock
// locks and the helper thread. A store keeps the rows of one table and answers in the order of its
// indexes; pg_store.cpp keeps them on a PostgreSQL server (a path beginning with "postgresql://",
// see pg_conn.h).
//
// Orders. A handle reads in the order of the index it was opened on: the
// fields of the order (the secondary index's field, then the primary key
// fields) and the row id last. A Position holds a row's row id and the values
// of its order fields as the store compares them (cells); the engine only
// compares cells for equality, keeps them, and gives them back.
//
// Every call comes under the engine lock; a store is never used by two
// threads at once.
#pragma once

#include "pxengine/internal.h"

#include <functional>
#include <memory>

namespace pxengine {

// SqlValue::type of cells.
constexpr int kCellInt = 1, kCellReal = 2, kCellText = 3, kCellBlob = 4, kCellNull = 5;

// Reads one table in the order of one of its indexes; one per handle, so that
// several handles of a table each keep a read running. A call lands on a row
// (got true), which Capture and Read then give; the stream (Start, Step) is
// the read that runs on from call to call.
class Reader {
public:
    virtual ~Reader() = default;
    // Starts a stream: the rows after (forward) or before the anchor, or from
    // the first (last) row without one; got tells whether a first row came.
    virtual PXCODE Start(bool forward, const Position* anchor, bool& got) = 0;
    // The stream's next row.
    virtual PXCODE Step(bool& got) = 0;
    // Ends the running read (its snapshot, its locks); harmless without one.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // The row landed on last.
    virtual void Capture(Position& p) const = 0;
    virtual void Read(std::vector<Value>& out) const = 0;
    // One-off reads (they end the stream): the row of a position by its
    // identity (primary key, else row id); the row `offset` rows from the
    // first (fromStart) or the last; the number of rows before a position.
    virtual PXCODE Fetch(const Position& p, bool& got) = 0;
    virtual PXCODE RowAt(bool fromStart, std::int64_t offset, bool& got) = 0;
    virtual PXCODE CountBefore(const Position& p, std::int64_t& n) = 0;
    // The first row in this order (after `after` when given) whose fields
    // equal the buffer values (blank finds blank). closest: the first row at
    // or after the value of fields[0], which leads the order; exact says
    // whether it matches.
    virtual PXCODE Find(const Position* after, const std::vector<int>& fields,
                        const std::vector<Value>& values, bool closest, bool& got, bool& exact) = 0;
    // The position a row of these buffer values and this row id takes.
    virtual void PositionOf(const std::vector<Value>& values, std::int64_t rowid,
                            Position& p) const = 0;
};

// The locks between processes, on one table: the table lock (shared while the
// table is open, exclusive for a change of structure, a full lock or an
// exclusive session), the waiting mark (writers waiting for a lock, so that
// others let them go first) and the write lock (exclusive for PXWL; shared
// while a write transaction is open or a PXPWL is held).
enum class LockSlot { Table, Waiting, Write };
enum class LockMode : short { None, Shared, Exclusive };

// One table as this process uses it: one connection, shared by every handle
// of the table.
class TableStore {
public:
    virtual ~TableStore() = default;
    Schema schema;
    // The code for writers when the table can only be read here (22, 124).
    PXCODE readOnly = 0;

    virtual std::unique_ptr<Reader> NewReader(int indexId) = 0;
    virtual PXCODE Count(std::int64_t& n) = 0;
    // Changes whenever another process commits a change to the table.
    virtual std::int64_t DataVersion() = 0;

    // Changes, inside a write transaction. Insert gives 97 when the primary
    // key (blank keys included) is taken; Update too, and found false when
    // the row is gone; Delete found false when it was.
    virtual PXCODE Insert(const std::vector<Value>& values, std::int64_t& rowid) = 0;
    virtual PXCODE Update(std::int64_t rowid, const std::vector<Value>& values, bool& found) = 0;
    virtual PXCODE Delete(std::int64_t rowid, bool& found) = 0;

    // The write transaction. Begin waits for other writers (LockWait, then
    // 137). A failed Commit has ended the transaction. TxnOpen is false when
    // the store ended the transaction after a failure.
    virtual PXCODE Begin() = 0;
    virtual PXCODE Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool TxnOpen() = 0;
    // The commits made so far are on the disk.
    virtual PXCODE Sync() = 0;

    // A large load: the secondary indexes go inside the transaction (false
    // when they cannot) and are built again before it commits.
    virtual bool DropSecondary() = 0;
    virtual PXCODE BuildSecondary() = 0;
    // The transaction ended; memory used for a load goes back.
    virtual void LoadEnded() {}

    // Counter fields (Kind::AutoInc): the last number given, 0 before the
    // first; WriteCounter (inside a write transaction) only ever raises it.
    virtual PXCODE ReadCounter(int field, std::int64_t& last) = 0;
    virtual PXCODE WriteCounter(int field, std::int64_t last) = 0;

    // Locks between processes. TryLock never waits; it turns a lock of ours
    // in that slot into the mode asked for (None releases it). false with
    // err 0 when another process holds a conflicting lock.
    virtual bool TryLock(LockSlot slot, LockMode mode, PXCODE& err) = 0;
    virtual bool OthersHold(LockSlot slot) = 0;
    virtual LockMode Held(LockSlot slot) const = 0;
};

// Where tables of some kind of path are kept: the structural operations and
// opening. Codes as the PX... calls of the same name document them.
class Storage {
public:
    virtual ~Storage() = default;
    virtual PXCODE Exists(const char* path, int& flag) = 0;
    virtual PXCODE Create(const char* path, std::vector<FieldDef>& defs) = 0;
    virtual PXCODE Delete(const char* path) = 0;
    virtual PXCODE Rename(const char* from, const char* to) = 0;
    virtual PXCODE KeyAdd(const char* path, int n, const FIELDHANDLE* fields, int mode) = 0;
    virtual PXCODE KeyDrop(const char* path, int indexId) = 0;
    // PXKeyRebuild on a table open nowhere else (arguments and codes as there).
    virtual PXCODE KeyRebuild(const char* path, int nKeyFields, int nSec,
                              const FIELDHANDLE* secFields, int secMode, PXSTEPFN progress,
                              void* ctx, PXREBUILDINFO* info) = 0;
    // The identity of a table path: the same for every path of one table;
    // when there is no such table, the code opening would give.
    virtual PXCODE Identify(const char* path, std::string& identity) = 0;
    // Opens the table at `path` with the table lock shared (shared) or
    // exclusive.
    virtual PXCODE Attach(const char* path, bool shared, std::string& identity,
                          std::unique_ptr<TableStore>& out) = 0;
    // PXTblReplace and PXTblList.
    virtual PXCODE Replace(const char* from, const char* to) = 0;
    virtual PXCODE List(const char* dir, std::vector<std::string>& names) = 0;
};

// The storage of a path: the server's for "postgresql://...", else files.
Storage& StorageFor(std::string_view path);
Storage& FileStorage();
Storage& ServerStorage();

// Whether the table of this identity is open in this process (the engine
// answers; the structural operations refuse such a table with 83).
bool OpenHere(const std::string& identity);

} // namespace pxengine
