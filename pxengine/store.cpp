// Tables as the engine keeps them above their store (storage/storage.h):
// opening and sharing, write transactions and gathered commits, sticky
// failures, bulk loads, the locks between processes and the structural
// operations' entry points.
#include "pxengine/internal.h"
#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/storage.h"

#include <unistd.h>

namespace pxengine {

namespace {
Clock::duration lockWait = kLockWait;
thread_local PXCODE lastFailure = PXSUCCESS;
} // namespace

Clock::duration LockWait() {
    return lockWait;
}
void SetLockWait(Clock::duration d) {
    lockWait = d;
}

int CacheKb() {
    return TheState().defaults.swapSize * 4;
}

PXCODE Noted(PXCODE err) {
    if (err) lastFailure = err;
    return err;
}

PXCODE LastFailure() {
    return lastFailure;
}

Storage& StorageFor(std::string_view path) {
    return pg::IsServerPath(path) ? ServerStorage() : FileStorage();
}

namespace {

TableFile* FindOpenFile(const std::string& identity) {
    for (auto& f : TheState().files)
        if (f->identity == identity) return f.get();
    return nullptr;
}

// ---- Locks between processes: a writer waiting for a lock marks itself, and
// writers let marked ones go first.

void MarkWaiting(TableFile& f) {
    PXCODE err;
    if (!f.waitingMark) f.waitingMark = f.store->TryLock(LockSlot::Waiting, LockMode::Shared, err);
}

void DoneWaiting(TableFile& f) {
    PXCODE err;
    f.store->TryLock(LockSlot::Waiting, LockMode::None, err);
    f.waitingMark = false;
}

// Lets a waiting writer of another process go first (a short while at most).
void YieldToWaiters(TableFile& f) {
    for (int i = 0; i < 200 && f.store->OthersHold(LockSlot::Waiting); ++i) ::usleep(500);
}

// Takes `mode` in `slot`, waiting for other processes for up to the lock
// wait; marked as waiting meanwhile. Our own lock in the slot is converted.
PXCODE WaitForLock(TableFile& f, LockSlot slot, LockMode mode) {
    Clock::time_point start = Clock::now();
    PXCODE err = PXSUCCESS;
    for (int round = 0;; ++round) {
        if (f.store->TryLock(slot, mode, err)) break;
        if (err) break;
        if (Clock::now() - start > LockWait()) {
            err = PXERR_LOCKTIMEOUT;
            break;
        }
        MarkWaiting(f);
        ::usleep(round < 20 ? 500 : 2000);
    }
    DoneWaiting(f);
    return err;
}

// The write lock as the locks this process holds want it.
LockMode WantedWriteLock(const TableFile& f) {
    if (f.netLocks[PXWL] > 0) return LockMode::Exclusive;
    if (f.netLocks[PXPWL] > 0 || f.txnShare) return LockMode::Shared;
    return LockMode::None;
}

// Gives up what is no longer wanted of the write lock (never waits).
void RelaxWriteLock(TableFile& f) {
    LockMode want = WantedWriteLock(f);
    PXCODE err;
    if (want != f.store->Held(LockSlot::Write)) f.store->TryLock(LockSlot::Write, want, err);
}

PXCODE CheckSession() {
    return TheState().on ? PXSUCCESS : PXERR_NOTINITIALIZED;
}

} // namespace

bool OpenHere(const std::string& identity) {
    return FindOpenFile(identity) != nullptr;
}

// ---- Table files -----------------------------------------------------------------

TableFile::~TableFile() = default;
Table::~Table() = default;

PXCODE AttachFile(const std::string& path, TableFile*& out) {
    Storage& storage = StorageFor(path);
    std::string identity;
    if (PXCODE err = storage.Identify(path.c_str(), identity)) return err;
    if (TableFile* open = FindOpenFile(identity)) {
        if (open->failure) return open->failure;
        out = open;
        return PXSUCCESS;
    }
    Engine& e = TheState();
    auto f = std::make_unique<TableFile>();
    if (PXCODE err = storage.Attach(path.c_str(), e.shareMode == PXSHARED, f->identity, f->store))
        return err;
    f->schema = f->store->schema;
    // Another path of a table open here (the table was replaced meanwhile).
    if (TableFile* open = FindOpenFile(f->identity)) {
        if (open->failure) return open->failure;
        out = open;
        return PXSUCCESS;
    }
    out = f.get();
    e.files.push_back(std::move(f));
    return PXSUCCESS;
}

void DetachFile(TableFile* f) {
    auto& files = TheState().files;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->get() == f) {
            files.erase(it);
            return;
        }
}

void ResetReaders(TableFile& f) {
    for (Table* t : f.handles) StopLive(t->cur);
}

void TxnEnded(TableFile& f, PXCODE cause) {
    if (cause && f.txnConfirmed > 0 && !f.failure) f.failure = cause;
    f.inTxn = false;
    f.txnConfirmed = 0;
    ++f.changeSeq;
    f.txnShare = false;
    RelaxWriteLock(f);
    if (f.bulk) {
        f.bulk = false;
        f.store->LoadEnded();
    }
}

TableCall::TableCall(TABLEHANDLE th, bool closing) {
    if (!TheState().on) {
        err = PXERR_NOTINITIALIZED;
    } else if (!(t = FindTable(th))) {
        err = PXERR_INVTABLEHANDLE;
    } else {
        CheckLost(*t->file);
        if (!closing && t->file->failure) {
            err = t->file->failure;
            t = nullptr;
        }
    }
}

TableCall::~TableCall() {
    if (t) CheckLost(*t->file);
}

PXCODE BeginWrite(TableFile& f) {
    if (f.failure) return f.failure;
    if (f.store->readOnly) return f.store->readOnly;
    if (f.inTxn) return PXSUCCESS;
    ResetReaders(f);
    LockMode write = f.store->Held(LockSlot::Write);
    if (write == LockMode::None) {
        // Let a writer of another process that waits go first; then wait
        // while another process holds the write lock.
        YieldToWaiters(f);
        if (PXCODE err = WaitForLock(f, LockSlot::Write, LockMode::Shared)) return err;
    } else if (write == LockMode::Shared) {
        YieldToWaiters(f);
    }
    f.txnShare = true;
    PXCODE err = f.store->Begin();
    DoneWaiting(f);
    if (err) {
        f.txnShare = false;
        RelaxWriteLock(f);
        return err;
    }
    f.inTxn = true;
    f.txnStart = Clock::now();
    f.txnConfirmed = 0;
    f.txnAppends = 0;
    f.rowsAtTxnStart = -1;
    return PXSUCCESS;
}

void MaybeStartBulk(TableFile& f) {
    ++f.txnAppends;
    if (f.bulk || f.schema.secondary.empty() || f.txnAppends < kBulkMin ||
        (f.txnAppends & (f.txnAppends - 1)) != 0)
        return;
    for (Table* t : f.handles)
        if (t->indexId > 0) return; // reads that follow a secondary index
    if (f.rowsAtTxnStart < 0) {
        std::int64_t n = 0;
        if (f.store->Count(n)) return;
        f.rowsAtTxnStart = static_cast<long>(n) - f.txnAppends;
    }
    // Rebuilding costs about a quarter of keeping the index up to date row by
    // row; a load that goes on after a commit stays a bulk load.
    if (!f.bulkCarry && f.txnAppends * 4 < f.rowsAtTxnStart) return;
    ResetReaders(f); // an index cannot go while a statement reads through it
    f.bulk = f.store->DropSecondary();
}

PXCODE EndBulk(TableFile& f) {
    if (!f.bulk) return PXSUCCESS;
    ResetReaders(f);
    PXCODE err = f.store->BuildSecondary();
    f.bulk = false;
    if (err) {
        // Never commit a table without its indexes: the gathered changes go.
        f.store->Rollback();
        TxnEnded(f, err);
    }
    return err;
}

PXCODE CommitFile(TableFile& f) {
    if (!f.inTxn) return PXSUCCESS;
    ResetReaders(f);
    if (PXCODE err = EndBulk(f)) return err;
    if (PXCODE err = f.store->Commit()) {
        TxnEnded(f, Noted(err));
        return err;
    }
    f.inTxn = false;
    f.txnShare = false;
    f.unsynced = true;
    RelaxWriteLock(f);
    return PXSUCCESS;
}

void CheckLost(TableFile& f) {
    if (!f.inTxn || f.store->TxnOpen()) return;
    ResetReaders(f);
    PXCODE cause = LastFailure();
    TxnEnded(f, cause ? cause : PXERR_GENERALFAILURE);
}

namespace {
std::uint64_t diskSyncs = 0;
} // namespace

std::uint64_t DiskSyncs() {
    return diskSyncs;
}

PXCODE CommitDurable(TableFile& f) {
    PXCODE err = f.failure;
    if (!err) err = CommitFile(f);
    if (err || !f.unsynced) return err;
    if ((err = f.store->Sync())) return err;
    f.unsynced = false;
    ++diskSyncs;
    return PXSUCCESS;
}

// A bulk load keeps one transaction while it goes on: every commit in its
// middle builds the secondary indexes again over the whole table, so commits
// at fixed times made a load cost more per row the larger the table grew (and
// the number of builds hang on the machine's speed). It commits when the load
// pauses or ends, and early only for another process that waits to write.
PXCODE EndWrite(TableFile& f, bool commitNow) {
    Clock::time_point now = Clock::now();
    f.lastChange = now;
    if (commitNow || (!f.bulk && now - f.txnStart >= kGatherMax)) {
        f.bulkCarry = false;
        return CommitFile(f);
    }
    TheState().Wake(f.bulk ? now + kGatherIdle
                           : std::min(f.txnStart + kGatherMax, now + kGatherIdle));
    return PXSUCCESS;
}

Clock::time_point DoDuties(Engine& e, Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    for (auto& f : e.files) {
        if (f->inTxn) {
            const Clock::time_point idle = f->lastChange + kGatherIdle;
            // A bulk load goes on until it pauses, unless another process
            // waits to write (see EndWrite); while it goes on the check
            // comes round every pause interval.
            const bool due = f->bulk ? idle <= now || (now - f->txnStart >= kGatherMax &&
                                                       f->store->OthersHold(LockSlot::Waiting))
                                     : std::min(f->txnStart + kGatherMax, idle) <= now;
            if (due) {
                // A load that is still going on stays a bulk load.
                f->bulkCarry = f->bulk && idle > now;
                CheckLost(*f);
                CommitFile(*f); // a failure sticks to the table
            } else {
                next = std::min(next, f->bulk ? idle : std::min(f->txnStart + kGatherMax, idle));
            }
        }
        for (Table* t : f->handles) {
            Cursor& c = t->cur;
            if (!c.reader->Running()) continue;
            Clock::time_point due = c.liveStart + kReadMax;
            if (due <= now)
                StopLive(c);
            else
                next = std::min(next, due);
        }
    }
    return next;
}

// ---- The structural checks both stores share ----

PXCODE CheckFields(int nFields, const char* const* names, const char* const* types,
                   std::vector<FieldDef>& defs) {
    if (nFields < 1 || nFields > PXMAXFIELDS || !names || !types) return PXERR_INVARG;
    defs.assign(static_cast<std::size_t>(nFields), FieldDef());
    for (int i = 0; i < nFields; ++i) {
        FieldDef& d = defs[static_cast<std::size_t>(i)];
        if (!names[i] || !types[i]) return PXERR_INVARG;
        std::string_view name(names[i]);
        if (!ValidFieldName(name)) return PXERR_INVFIELDNAME;
        for (int j = 0; j < i; ++j)
            if (SameFieldName(defs[static_cast<std::size_t>(j)].name, name))
                return PXERR_INVFIELDNAME;
        d.name = name;
        if (!ParseType(types[i], d.kind, d.width, d.type)) return PXERR_INVARG;
    }
    return PXSUCCESS;
}

PXCODE CheckKeyAdd(const Schema& s, int n, const FIELDHANDLE* fields, int mode) {
    int nf = static_cast<int>(s.fields.size());
    for (int i = 0; i < n; ++i)
        if (fields[i] < 1 || fields[i] > nf) return PXERR_INVFIELDHANDLE;
    for (int i = 0; i < (mode == PXPRIMARY ? n : 1); ++i)
        if (IsBlob(s.fields[static_cast<std::size_t>(fields[i] - 1)].kind))
            return 57; // "Cannot index on a Blob"
    if (mode == PXPRIMARY) {
        if (n > nf) return PXERR_INVARG;
        for (int i = 0; i < n; ++i)
            if (fields[i] != i + 1) return PXERR_INVARG;
        if (s.keyFields > 0 && s.keyFields != n) return PXERR_TABLEINDEXED;
        return PXSUCCESS;
    }
    if (n != 1) return PXERR_INVARG;
    return s.keyFields == 0 ? PXERR_TABLENOTINDEXED : PXSUCCESS;
}

PXCODE CheckKeyDrop(const Schema& s, int indexId) {
    if (indexId == 0) return s.keyFields == 0 ? PXERR_TABLENOTINDEXED : PXSUCCESS;
    return s.secondary.count(indexId) ? PXSUCCESS : PXERR_SINDEXNOTFOUND;
}

PXCODE CheckRebuild(const Schema& s, const RebuildSteps& r) {
    int nf = static_cast<int>(s.fields.size());
    if (r.nKey > nf) return PXERR_INVARG;
    for (int i = 0; i < r.nSec; ++i)
        if (r.sec[i] < 1 || r.sec[i] > nf) return PXERR_INVFIELDHANDLE;
    for (int i = 0; i < r.nKey + r.nSec; ++i) {
        const int f = i < r.nKey ? i + 1 : r.sec[i - r.nKey];
        if (IsBlob(s.fields[static_cast<std::size_t>(f - 1)].kind))
            return 57; // "Cannot index on a Blob"
    }
    return PXSUCCESS;
}

} // namespace pxengine

using namespace pxengine;

PXCODE PXTblExist(const char* path, int* flag) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (!flag) return PXERR_INVARG;
    if (!path || !*path) return PXERR_INVTABLENAME;
    return StorageFor(path).Exists(path, *flag);
}

PXCODE PXTblCreate(const char* path, int nFields, const char* const* names,
                   const char* const* types) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    std::vector<FieldDef> defs;
    if (PXCODE err = CheckFields(nFields, names, types, defs)) return err;
    if (!path || !*path) return PXERR_INVTABLENAME;
    return StorageFor(path).Create(path, defs);
}

PXCODE PXTblDelete(const char* path) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (!path || !*path) return PXERR_INVTABLENAME;
    return StorageFor(path).Delete(path);
}

PXCODE PXTblRename(const char* from, const char* to) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (!from || !*from || !to || !*to) return PXERR_INVTABLENAME;
    Storage& storage = StorageFor(from);
    // No table moves between a folder and a server.
    if (&storage != &StorageFor(to)) return PXERR_INVTABLENAME;
    return storage.Rename(from, to);
}

PXCODE PXTblReplace(const char* from, const char* to) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (!from || !*from || !to || !*to) return PXERR_INVTABLENAME;
    Storage& storage = StorageFor(from);
    if (&storage != &StorageFor(to)) return PXERR_INVTABLENAME;
    return storage.Replace(from, to);
}

PXCODE PXTblList(const char* dir, std::vector<std::string>& names) {
    std::lock_guard lock(TheState().mu);
    names.clear();
    if (PXCODE err = CheckSession()) return err;
    if (!dir) return PXERR_INVARG;
    return StorageFor(dir).List(dir, names);
}

PXCODE PXKeyAdd(const char* path, int n, const FIELDHANDLE* fields, int mode) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (n < 1 || !fields || mode < PXPRIMARY || mode > PXINCSECONDARY) return PXERR_INVARG;
    if (!path || !*path) return PXERR_INVTABLENAME;
    return StorageFor(path).KeyAdd(path, n, fields, mode);
}

PXCODE PXKeyDrop(const char* path, int indexId) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (indexId < 0) return PXERR_INVARG;
    if (!path || !*path) return PXERR_INVTABLENAME;
    return StorageFor(path).KeyDrop(path, indexId);
}

PXCODE PXKeyRebuild(const char* path, int nKeyFields, int nSec, const FIELDHANDLE* secFields,
                    int secMode, PXSTEPFN progress, void* ctx, PXREBUILDINFO* info) {
    std::lock_guard lock(TheState().mu);
    RebuildSteps r(nKeyFields, nSec, secFields, secMode, progress, ctx);
    PXREBUILDINFO scratch;
    if (!info) info = &scratch;
    *info = PXREBUILDINFO();
    if (PXCODE err = CheckSession()) return r.Fail(0, err);
    if (nKeyFields < 1 || nSec < 0 || (nSec > 0 && !secFields) ||
        (secMode != PXSECONDARY && secMode != PXINCSECONDARY))
        return r.Fail(0, PXERR_INVARG);
    if (!path || !*path) return r.Fail(0, PXERR_INVTABLENAME);
    return StorageFor(path).KeyRebuild(path, nKeyFields, nSec, secFields, secMode, progress, ctx,
                                       info);
}

PXCODE PXNetTblLock(TABLEHANDLE th, int lockType) {
    TableCall c(th);
    if (c.err) return c.err;
    if (lockType < PXFL || lockType > PXPFL) return PXERR_INVLOCKCODE;
    TableFile& f = *c.t->file;
    PXCODE err = PXSUCCESS;
    switch (lockType) {
    case PXFL:
    case PXWL: {
        LockSlot slot = lockType == PXFL ? LockSlot::Table : LockSlot::Write;
        if (f.store->readOnly) {
            err = f.store->readOnly;
        } else if (f.store->Held(slot) != LockMode::Exclusive) {
            // Our gathered changes first: a writer of another process may wait
            // for them while it keeps us from the lock.
            if (!(err = CommitFile(f))) err = WaitForLock(f, slot, LockMode::Exclusive);
        }
        break;
    }
    case PXPWL:
        if (f.store->Held(LockSlot::Write) == LockMode::None)
            err = WaitForLock(f, LockSlot::Write, LockMode::Shared);
        break;
    default: // PXPFL: every open handle already keeps full locks of others out
        break;
    }
    if (!err) ++f.netLocks[lockType];
    return err;
}

PXCODE PXNetTblUnlock(TABLEHANDLE th, int lockType) {
    TableCall c(th);
    if (c.err) return c.err;
    if (lockType < PXFL || lockType > PXPFL) return PXERR_INVLOCKCODE;
    TableFile& f = *c.t->file;
    PXCODE err = PXSUCCESS;
    if (f.netLocks[lockType] == 0) return PXERR_INVUNLOCK;
    // What was changed under an exclusive lock is committed before others
    // may write; the lock goes all the same.
    if ((lockType == PXWL || lockType == PXFL) && f.netLocks[lockType] == 1) err = CommitFile(f);
    --f.netLocks[lockType];
    RelaxWriteLock(f);
    PXCODE ignored;
    if (f.netLocks[PXFL] == 0 && f.store->Held(LockSlot::Table) == LockMode::Exclusive &&
        TheState().shareMode == PXSHARED)
        f.store->TryLock(LockSlot::Table, LockMode::Shared, ignored);
    return err;
}
