// The session: defaults, start and end, table handles and field descriptions,
// and the helper thread that commits gathered changes and ends idle reads.
#include "pxengine/internal.h"
#include "pxengine/storage/storage.h"

#include "platform/text.h"

#include <sqlite3.h>

namespace pxengine {

namespace {

// Commits what is pending, durably; the first failure is the result.
PXCODE CloseAll(Engine& e) {
    PXCODE first = PXSUCCESS;
    // Buffers hold raw pointers to tables, and tables hold raw pointers to files, so the three
    // lists are emptied in that order. The files go last because the loop still commits through
    // them.
    e.bufs.clear();
    e.openBufs = 0;
    for (auto& f : e.files) {
        ResetReaders(*f);
        CheckLost(*f);
        PXCODE err = CommitDurable(*f);
        // A failure does not end the loop: the remaining tables still get their commit, and a
        // later error does not replace the first.
        if (!first) first = err;
    }
    e.tables.clear();
    e.openTables = 0;
    e.files.clear();
    return first;
}

} // namespace

Engine::~Engine() {
    {
        // A session the program left open gets its changes committed here. The lock is given up
        // before StopJanitor, which takes the same non-recursive mutex and then waits for the
        // helper.
        std::lock_guard lock(mu);
        if (on) CloseAll(*this);
        on = false;
    }
    StopJanitor();
}

void Engine::StartJanitor() {
    if (janitor.joinable()) return;
    stopJanitor = false;
    janitor = std::thread([this] {
        std::unique_lock lock(mu);
        while (!stopJanitor) {
            // The duties run under the engine lock; the waits below release it so that calls can
            // proceed. A spurious wake-up merely runs the duties again and works out a new due
            // time, which janitorWake keeps for Wake to compare with.
            Clock::time_point next = DoDuties(*this, Clock::now());
            janitorWake = next;
            if (next == Clock::time_point::max())
                cv.wait(lock);
            else
                cv.wait_until(lock, next);
        }
    });
}

// Not with the engine lock held: the helper needs it to finish.
void Engine::StopJanitor() {
    {
        std::lock_guard lock(mu);
        if (!janitor.joinable()) return;
        // Set under the lock, so the helper cannot test the flag, miss the change and then sleep
        // through the notification.
        stopJanitor = true;
        cv.notify_one();
    }
    janitor.join();
    std::lock_guard lock(mu);
    // A due time left from the ended helper would make a later Wake believe that an early enough
    // wake-up is already planned.
    janitorWake = Clock::time_point::max();
}

// Reads state guarded by the engine lock, so the caller must hold it. The helper's sleep is only
// ever shortened: with a wake-up planned in 1000 ms, a call for 200 ms notifies it, while a call
// for 1500 ms does nothing, since the duties at 1000 ms return the next due time anyway.
void Engine::Wake(Clock::time_point when) {
    if (!janitor.joinable()) StartJanitor();
    if (when < janitorWake) {
        janitorWake = when;
        cv.notify_one();
    }
}

} // namespace pxengine

using namespace pxengine;

namespace {

PXCODE CopyOut(std::string_view text, int bufSize, char* buf) {
    if (!buf || bufSize < 1) return PXERR_INVARG;
    return platform::CopyText(buf, static_cast<std::size_t>(bufSize), text) ? PXSUCCESS
                                                                            : PXERR_BUFTOOSMALL;
}

} // namespace

PXCODE PXGetDefaults(int* swapSize, int* tableHandles, int* recordBuffers, int* lockHandles,
                     int* fileHandles, char* sortOrder) {
    Engine& e = TheState();
    std::lock_guard lock(e.mu);
    // All pointers are checked before the first write, so a refused call leaves the caller's
    // variables untouched. No session is needed.
    if (!swapSize || !tableHandles || !recordBuffers || !lockHandles || !fileHandles || !sortOrder)
        return PXERR_INVARG;
    *swapSize = e.defaults.swapSize;
    *tableHandles = e.defaults.tableHandles;
    *recordBuffers = e.defaults.recordBuffers;
    *lockHandles = e.defaults.lockHandles;
    *fileHandles = e.defaults.fileHandles;
    *sortOrder = e.defaults.sortOrder;
    return PXSUCCESS;
}

PXCODE PXSetDefaults(int swapSize, int tableHandles, int recordBuffers, int lockHandles,
                     int fileHandles, char sortOrder) {
    Engine& e = TheState();
    std::lock_guard lock(e.mu);
    if (e.on) return PXERR_ALREADYINITIALIZED;
    // swapSize counts 4 KB units, so 64 to 32767 means 256 KB to just under 128 MB of page cache
    // for a connection. Nothing is stored unless every value passes, the sort order included.
    if (swapSize < 64 || swapSize > 32767 || tableHandles < 1 || tableHandles > PXMAXTABLEHANDLES ||
        recordBuffers < 1 || recordBuffers > PXMAXRECBUFS || lockHandles < 1 ||
        lockHandles > 32767 || fileHandles < 1 || fileHandles > 32767)
        return PXERR_OUTOFRANGE;
    if (sortOrder != 'i') return PXERR_INVSORTORDER;
    e.defaults = {swapSize, tableHandles, recordBuffers, lockHandles, fileHandles, sortOrder};
    return PXSUCCESS;
}

PXCODE PXWinInit(const char* clientName, int shareMode) {
    Engine& e = TheState();
    std::lock_guard lock(e.mu);
    if (e.on) return PXERR_ALREADYINITIALIZED;
    if (!clientName || shareMode < PXSINGLECLIENT || shareMode > PXSHARED) return PXERR_INVARG;
    // An SQLite built without its mutexes cannot serve here, because calling threads and the
    // helper thread both use it.
    if (sqlite3_threadsafe() == 0) return PXERR_GENERALFAILURE;
    e.shareMode = shareMode;
    e.on = true;
    return PXSUCCESS;
}

PXCODE PXExit() {
    Engine& e = TheState();
    PXCODE err = PXSUCCESS;
    {
        std::lock_guard lock(e.mu);
        if (!e.on) return PXERR_NOTINITIALIZED;
        err = CloseAll(e);
        // The session ends even when a commit failed. A second PXExit gives PXERR_NOTINITIALIZED,
        // so the caller learns of that failure only from this call's result.
        e.on = false;
    }
    e.StopJanitor();
    return err;
}

PXCODE PXTblOpen(const char* path, TABLEHANDLE* th, int indexId, int saveEveryChange) {
    Engine& e = TheState();
    std::lock_guard lock(e.mu);
    if (!e.on) return PXERR_NOTINITIALIZED;
    if (!th || indexId < 0) return PXERR_INVARG;
    if (!path) return PXERR_INVTABLENAME;
    // The limit counts handles, not files: one table opened twice uses up two.
    if (e.openTables >= e.defaults.tableHandles) return PXERR_OUTOFTABLEHANDLES;
    TableFile* f = nullptr;
    if (PXCODE err = AttachFile(path, f)) return err;
    // AttachFile may return a file that other handles already share, and such a file must stay
    // attached when this open fails.
    auto dropUnused = [&] {
        if (f->handles.empty()) DetachFile(f);
    };
    if (indexId > 0 && !f->schema.secondary.count(indexId)) {
        dropUnused();
        return PXERR_SINDEXNOTFOUND;
    }
    if (indexId > 0) {
        // A bulk load through another handle may have dropped the secondary indexes; they must
        // exist again before this handle reads in the order of one.
        if (PXCODE err = EndBulk(*f)) return err;
    }
    auto t = std::make_unique<Table>();
    // The slot stays empty until the table is moved in at the end, so a failed open uses up no
    // handle.
    std::size_t slot = FreeSlot(e.tables);
    t->handle = static_cast<TABLEHANDLE>(slot);
    t->file = f;
    t->indexId = indexId;
    t->saveEveryChange = saveEveryChange != 0;
    InitCursor(*t);
    f->handles.push_back(t.get());
    PXCODE err = MoveFirst(*t);
    // An empty table opens normally. After another error the open is undone; pop_back removes this
    // very handle, as the lock has been held since it was pushed.
    if (err && err != PXERR_TABLEEMPTY) {
        StopLive(t->cur);
        f->handles.pop_back();
        dropUnused();
        return err;
    }
    *th = t->handle;
    e.tables[slot] = std::move(t);
    ++e.openTables;
    return PXSUCCESS;
}

PXCODE PXTblClose(TABLEHANDLE th) {
    // With closing set, a failure that sticks to the table does not prevent the close; it becomes
    // the close's result instead.
    TableCall c(th, true);
    if (c.err) return c.err;
    Engine& e = TheState();
    for (auto& b : e.bufs)
        if (b && b->table == c.t) {
            b.reset();
            --e.openBufs;
        }
    TableFile* f = c.t->file;
    StopLive(c.t->cur);
    c.t->cur.reader.reset();
    std::erase(f->handles, c.t);
    // Read before DetachFile, after which f must not be used. Only the last handle's close commits
    // here; an earlier one leaves gathered changes pending.
    PXCODE err = f->failure;
    if (f->handles.empty()) {
        if (!err) err = CommitDurable(*f);
        DetachFile(f);
    }
    e.tables[th].reset();
    // The destructor of c runs on return and must not look at the table just destroyed.
    c.t = nullptr;
    --e.openTables;
    return err;
}

PXCODE PXTblNRecs(TABLEHANDLE th, RECORDNUMBER* n) {
    TableCall c(th);
    if (c.err) return c.err;
    if (!n) return PXERR_INVARG;
    std::int64_t count = 0;
    if (PXCODE err = c.t->file->store->Count(count)) return err;
    *n = static_cast<RECORDNUMBER>(count);
    return PXSUCCESS;
}

PXCODE PXRecNFlds(TABLEHANDLE th, int* n) {
    TableCall c(th);
    if (c.err) return c.err;
    if (!n) return PXERR_INVARG;
    *n = static_cast<int>(c.t->file->schema.fields.size());
    return PXSUCCESS;
}

PXCODE PXKeyNFlds(TABLEHANDLE th, int* n) {
    TableCall c(th);
    if (c.err) return c.err;
    if (!n) return PXERR_INVARG;
    *n = c.t->file->schema.keyFields;
    return PXSUCCESS;
}

PXCODE PXFldHandle(TABLEHANDLE th, const char* name, FIELDHANDLE* fh) {
    TableCall c(th);
    if (c.err) return c.err;
    if (!name || !fh) return PXERR_INVARG;
    auto& fields = c.t->file->schema.fields;
    // Field handles count from 1, so a match at index 0 gives handle 1; FieldText subtracts the 1
    // again.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameFieldName(fields[i].name, name)) {
            *fh = static_cast<FIELDHANDLE>(i + 1);
            return PXSUCCESS;
        }
    return PXERR_INVFIELDNAME;
}

namespace {
PXCODE FieldText(TABLEHANDLE th, FIELDHANDLE fh, int bufSize, char* buf, bool type) {
    TableCall c(th);
    if (c.err) return c.err;
    auto& fields = c.t->file->schema.fields;
    // Handle 0 has to be refused here, since fh - 1u would wrap round to a huge index.
    if (fh < 1 || fh > fields.size()) return PXERR_INVFIELDHANDLE;
    const FieldDef& f = fields[fh - 1u];
    return CopyOut(type ? f.type : f.name, bufSize, buf);
}
} // namespace

PXCODE PXFldName(TABLEHANDLE th, FIELDHANDLE fh, int bufSize, char* buf) {
    return FieldText(th, fh, bufSize, buf, false);
}

PXCODE PXFldType(TABLEHANDLE th, FIELDHANDLE fh, int bufSize, char* buf) {
    return FieldText(th, fh, bufSize, buf, true);
}
