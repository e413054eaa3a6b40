// Cursors: moving through the open index, record numbers, searches and the
// changes (add, update, delete) made through a handle.
//
// A cursor keeps its reader's stream running while nothing has changed, so a
// scan costs one step per row. After a change, or when the stream has run for
// a second (a running read holds a snapshot and sees no one else's changes),
// it starts again from the current row's key.
#include "pxengine/internal.h"
#include "pxengine/storage/storage.h"

namespace pxengine {

namespace {

const Schema& SchemaOf(const Table& t) {
    return t.file->schema;
}

// Forgets the record number when anything else changed the table.
void CheckRecNo(Table& t) {
    Cursor& c = t.cur;
    std::int64_t v = t.file->store->DataVersion();
    if (c.recSeq != t.file->changeSeq || v != c.dataVersion) c.recNo = 0;
    c.recSeq = t.file->changeSeq;
    c.dataVersion = v;
}

// Steps the running stream; got tells whether a row came.
PXCODE StreamStep(Table& t, bool& got) {
    Cursor& c = t.cur;
    PXCODE err = c.reader->Step(got);
    c.liveOnRow = got;
    if (got) c.reader->Capture(c.pos);
    return err;
}

// Starts a stream in one direction: from the anchor, or from the first (last)
// row when there is none. The row after the anchor gets recBase + 1 (before
// it recBase - 1) when the cursor's record number (c.recNo != 0) is known.
PXCODE StartStream(Table& t, bool forward, const Position* anchor, RECORDNUMBER recBase,
                   bool& got) {
    Cursor& c = t.cur;
    bool known = anchor && c.recNo != 0;
    StopLive(c);
    c.forward = forward;
    got = false;
    PXCODE err = c.reader->Start(forward, anchor, got);
    if (err) return err;
    c.liveSeq = t.file->changeSeq;
    c.liveStart = Clock::now();
    if (c.reader->Running()) TheState().Wake(c.liveStart + kReadMax);
    c.liveOnRow = got;
    if (got) c.reader->Capture(c.pos);
    CheckRecNo(t);
    if (got) {
        if (!anchor)
            c.recNo = forward ? 1 : 0;
        else
            c.recNo = (known && c.recNo) ? recBase + (forward ? 1 : -1) : 0;
    }
    return PXSUCCESS;
}

bool LiveUsable(const Table& t, bool forward) {
    const Cursor& c = t.cur;
    return c.reader->Running() && c.liveOnRow && c.forward == forward &&
           c.liveSeq == t.file->changeSeq;
}

PXCODE Move(Table& t, bool forward) {
    Cursor& c = t.cur;
    if (!c.pos.valid) return MoveFirst(t);
    bool got = false;
    if (LiveUsable(t, forward)) {
        RECORDNUMBER before = c.recNo;
        if (PXCODE err = StreamStep(t, got)) return err;
        if (got) c.recNo = before ? before + (forward ? 1 : -1) : 0;
    } else {
        Position at = c.pos;
        if (PXCODE err = StartStream(t, forward, &at, c.recNo, got)) return err;
        if (!got) {
            c.pos = at; // the stream ended: the row stays current
            c.liveOnRow = false;
        }
    }
    if (!got) return forward ? PXERR_ENDOFTABLE : PXERR_STARTOFTABLE;
    return PXSUCCESS;
}

// Fetches the current row by its identity (primary key, else rowid), which
// the reader then holds. Gives PXERR_RECDELETED when it is gone.
PXCODE FetchCurrent(Table& t) {
    Cursor& c = t.cur;
    bool got = false;
    if (PXCODE err = c.reader->Fetch(c.pos, got)) return err;
    c.liveOnRow = false;
    if (!got) return PXERR_RECDELETED;
    // Another process may have moved the row in the open order.
    Position now;
    c.reader->Capture(now);
    if (!(now.key == c.pos.key)) c.recNo = 0;
    c.pos = std::move(now);
    return PXSUCCESS;
}

// Makes sure there is a current row: 105 when the table is empty.
PXCODE NeedRow(Table& t) {
    if (t.cur.pos.valid) return PXSUCCESS;
    return MoveFirst(t);
}

PXCODE CountRows(Table& t, RECORDNUMBER& n) {
    std::int64_t count = 0;
    if (PXCODE err = t.file->store->Count(count)) return err;
    n = static_cast<RECORDNUMBER>(count);
    return PXSUCCESS;
}

// Sets the position to the row the reader landed on.
void PositionAt(Table& t, RECORDNUMBER recNo) {
    Cursor& c = t.cur;
    c.reader->Capture(c.pos);
    c.liveOnRow = false;
    c.recNo = recNo;
    c.recSeq = t.file->changeSeq;
    c.dataVersion = t.file->store->DataVersion();
}

RecBuf* BufOf(Table* t, RECORDHANDLE rh, PXCODE& err) {
    RecBuf* b = FindBuf(rh);
    if (!b || b->table != t) {
        err = PXERR_INVRECHANDLE;
        return nullptr;
    }
    return b;
}

// Writes the buffer as a new row or over the current row.
PXCODE WriteRow(Table& t, RecBuf& b, bool update) {
    TableFile& f = *t.file;
    Cursor& c = t.cur;
    std::int64_t rowid = 0;
    if (update) {
        if (PXCODE err = NeedRow(t)) return err;
        if (PXCODE err = FetchCurrent(t)) return err;
        rowid = c.pos.rowid;
    }
    if (PXCODE err = BeginWrite(f)) return err;

    PXCODE err = PXSUCCESS;
    // Counter fields: a blank one takes the next number on append. The
    // counter follows every number written, so no number is given twice.
    std::vector<std::size_t> given;
    const Schema& s = SchemaOf(t);
    for (std::size_t i = 0; !err && i < s.fields.size(); ++i) {
        if (s.fields[i].kind != Kind::AutoInc) continue;
        Value& v = b.values[i];
        std::int64_t last = 0;
        if ((err = f.store->ReadCounter(static_cast<int>(i), last))) break;
        if (v.blank && !update) {
            if (last >= kMaxLong) {
                err = PXERR_OUTOFRANGE;
                break;
            }
            v.blank = v.bad = false;
            v.i = last + 1;
            given.push_back(i);
        }
        if (!v.blank && v.i > last) err = f.store->WriteCounter(static_cast<int>(i), v.i);
    }
    if (!err && update) {
        bool found = true;
        err = f.store->Update(rowid, b.values, found);
        if (!err && !found) err = PXERR_RECDELETED;
    } else if (!err) {
        err = f.store->Insert(b.values, rowid);
    }
    if (!err && !update && !t.saveEveryChange) MaybeStartBulk(f);
    if (!err) {
        ++f.changeSeq;
        Position p;
        c.reader->PositionOf(b.values, rowid, p);
        bool moved = !update || !(p.key == c.pos.key);
        StopLive(c);
        c.pos = std::move(p);
        if (moved) c.recNo = 0;
        c.recSeq = f.changeSeq;
    }
    if (err)
        for (std::size_t i : given) b.values[i].blank = true;
    PXCODE end = EndWrite(f, t.saveEveryChange);
    if (!err && !end && f.inTxn) ++f.txnConfirmed;
    return err ? err : end;
}

// Search: the first row in the open order, after the current one for mode 1,
// whose fields equal the buffer's.
PXCODE Search(Table& t, const std::vector<int>& fields, const RecBuf& b, int mode) {
    Cursor& c = t.cur;
    // A search wants its index.
    if (PXCODE err = EndBulk(*t.file)) return err;
    Position anchor = c.pos;
    const Position* after = mode == PXSEARCHNEXT && anchor.valid ? &anchor : nullptr;
    StopLive(c);
    bool got = false, exact = false;
    if (PXCODE err = c.reader->Find(after, fields, b.values, mode == PXCLOSESTRECORD, got, exact))
        return err;
    if (!got) return mode == PXCLOSESTRECORD ? PXERR_ENDOFTABLE : PXERR_RECNOTFOUND;
    PositionAt(t, 0);
    return exact ? PXSUCCESS : PXERR_RECNOTFOUND;
}

} // namespace

void StopLive(Cursor& c) {
    if (c.reader) c.reader->Stop();
    c.liveOnRow = false;
}

void InitCursor(Table& t) {
    Cursor& c = t.cur;
    const Schema& s = SchemaOf(t);
    c.order.clear();
    if (t.indexId > 0) c.order.push_back(t.indexId - 1);
    for (int k = 0; k < s.keyFields; ++k) c.order.push_back(k);
    c.reader = t.file->store->NewReader(t.indexId);
}

PXCODE MoveFirst(Table& t) {
    bool got = false;
    if (PXCODE err = StartStream(t, true, nullptr, 0, got)) return err;
    if (!got) {
        t.cur.pos = Position();
        t.cur.recNo = 0;
        return PXERR_TABLEEMPTY;
    }
    return PXSUCCESS;
}

} // namespace pxengine

using namespace pxengine;

PXCODE PXRecFirst(TABLEHANDLE th) {
    TableCall c(th);
    return c.err ? c.err : MoveFirst(*c.t);
}

PXCODE PXRecLast(TABLEHANDLE th) {
    TableCall c(th);
    if (c.err) return c.err;
    bool got = false;
    if (PXCODE err = StartStream(*c.t, false, nullptr, 0, got)) return err;
    if (!got) {
        c.t->cur.pos = Position();
        return PXERR_TABLEEMPTY;
    }
    return PXSUCCESS;
}

PXCODE PXRecNext(TABLEHANDLE th) {
    TableCall c(th);
    return c.err ? c.err : Move(*c.t, true);
}

PXCODE PXRecPrev(TABLEHANDLE th) {
    TableCall c(th);
    return c.err ? c.err : Move(*c.t, false);
}

PXCODE PXRecGoto(TABLEHANDLE th, RECORDNUMBER recNo) {
    TableCall c(th);
    if (c.err) return c.err;
    Table& t = *c.t;
    Cursor& cur = t.cur;
    RECORDNUMBER n = 0;
    if (PXCODE err = CountRows(t, n)) return err;
    if (n == 0) return PXERR_TABLEEMPTY;
    if (recNo < 1 || recNo > n) return PXERR_OUTOFRANGE;
    if (cur.pos.valid && cur.recNo) CheckRecNo(t);
    // Close ahead of a running scan: step there.
    if (cur.recNo && recNo >= cur.recNo && recNo - cur.recNo <= 64 && LiveUsable(t, true)) {
        while (cur.recNo < recNo)
            if (PXCODE err = Move(t, true)) return err;
        if (cur.recNo == recNo) return PXSUCCESS;
    }
    if (cur.recNo == recNo && cur.pos.valid) return PXSUCCESS;
    // Otherwise count along the open index from the nearer end.
    bool fromStart = recNo <= n / 2 + 1;
    bool got = false;
    StopLive(cur);
    if (PXCODE err = cur.reader->RowAt(fromStart, fromStart ? recNo - 1 : n - recNo, got))
        return err;
    if (!got) return PXERR_OUTOFRANGE;
    PositionAt(t, recNo);
    return PXSUCCESS;
}

PXCODE PXRecNum(TABLEHANDLE th, RECORDNUMBER* recNo) {
    TableCall c(th);
    if (c.err) return c.err;
    if (!recNo) return PXERR_INVARG;
    Table& t = *c.t;
    Cursor& cur = t.cur;
    if (PXCODE err = NeedRow(t)) return err;
    if (cur.recNo) {
        // A running read holds its snapshot; others' commits do not count yet.
        if (!LiveUsable(t, cur.forward)) CheckRecNo(t);
        if (cur.recNo) {
            *recNo = cur.recNo;
            return PXSUCCESS;
        }
    }
    if (PXCODE err = FetchCurrent(t)) return err;
    // Count the rows before the current one in the open order.
    StopLive(cur);
    std::int64_t before = 0;
    if (PXCODE err = cur.reader->CountBefore(cur.pos, before)) return err;
    cur.recNo = static_cast<RECORDNUMBER>(before) + 1;
    cur.recSeq = t.file->changeSeq;
    cur.dataVersion = t.file->store->DataVersion();
    *recNo = cur.recNo;
    return PXSUCCESS;
}

PXCODE PXRecDelete(TABLEHANDLE th) {
    TableCall c(th);
    if (c.err) return c.err;
    Table& t = *c.t;
    Cursor& cur = t.cur;
    TableFile& f = *t.file;
    if (PXCODE err = NeedRow(t)) return err;
    if (PXCODE err = FetchCurrent(t)) return err;
    if (PXCODE err = BeginWrite(f)) return err;
    bool found = true;
    PXCODE err = f.store->Delete(cur.pos.rowid, found);
    if (!err && !found) err = PXERR_RECDELETED;
    if (!err) {
        ++f.changeSeq;
        RECORDNUMBER old = cur.recNo;
        cur.recSeq = f.changeSeq;
        Position gone = cur.pos;
        bool got = false;
        cur.recNo = old; // the next row takes the deleted row's number
        err = StartStream(t, true, &gone, old - 1, got);
        if (!err && !got) {
            cur.recNo = old;
            err = StartStream(t, false, &gone, old, got);
            if (!err && !got) {
                cur.pos = Position();
                cur.recNo = 0;
            }
        }
    }
    PXCODE end = EndWrite(f, t.saveEveryChange);
    if (!err && !end && f.inTxn) ++f.txnConfirmed;
    return err ? err : end;
}

PXCODE PXRecGet(TABLEHANDLE th, RECORDHANDLE rh) {
    TableCall c(th);
    if (c.err) return c.err;
    RecBuf* b = BufOf(c.t, rh, c.err);
    if (!b) return c.err;
    Table& t = *c.t;
    if (PXCODE err = NeedRow(t)) return err;
    if (!(t.cur.liveOnRow && t.cur.reader->Running() && t.cur.liveSeq == t.file->changeSeq)) {
        if (PXCODE err = FetchCurrent(t)) return err;
    }
    t.cur.reader->Read(b->values);
    return PXSUCCESS;
}

PXCODE PXRecAppend(TABLEHANDLE th, RECORDHANDLE rh) {
    TableCall c(th);
    if (c.err) return c.err;
    RecBuf* b = BufOf(c.t, rh, c.err);
    return b ? WriteRow(*c.t, *b, false) : c.err;
}

PXCODE PXRecInsert(TABLEHANDLE th, RECORDHANDLE rh) {
    return PXRecAppend(th, rh);
}

PXCODE PXRecUpdate(TABLEHANDLE th, RECORDHANDLE rh) {
    TableCall c(th);
    if (c.err) return c.err;
    RecBuf* b = BufOf(c.t, rh, c.err);
    return b ? WriteRow(*c.t, *b, true) : c.err;
}

PXCODE PXSrchFld(TABLEHANDLE th, RECORDHANDLE rh, FIELDHANDLE fh, int mode) {
    TableCall c(th);
    if (c.err) return c.err;
    RecBuf* b = BufOf(c.t, rh, c.err);
    if (!b) return c.err;
    Table& t = *c.t;
    const Schema& s = SchemaOf(t);
    if (fh < 1 || fh > s.fields.size()) return PXERR_INVFIELDHANDLE;
    if (mode < PXSEARCHFIRST || mode > PXCLOSESTRECORD) return PXERR_INVARG;
    int f = fh - 1;
    if (IsBlob(s.fields[static_cast<std::size_t>(f)].kind))
        return 60; // "Cannot search on a Blob field"
    if (mode == PXCLOSESTRECORD && (t.cur.order.empty() || t.cur.order[0] != f))
        return PXERR_INVARG;
    return Search(t, {f}, *b, mode);
}

PXCODE PXSrchKey(TABLEHANDLE th, RECORDHANDLE rh, int nFields, int mode) {
    TableCall c(th);
    if (c.err) return c.err;
    RecBuf* b = BufOf(c.t, rh, c.err);
    if (!b) return c.err;
    Table& t = *c.t;
    const Schema& s = SchemaOf(t);
    if (s.keyFields == 0) return PXERR_TABLENOTINDEXED;
    if (nFields < 1 || nFields > s.keyFields || mode < PXSEARCHFIRST || mode > PXCLOSESTRECORD)
        return PXERR_INVARG;
    if (mode == PXCLOSESTRECORD && (nFields != 1 || t.indexId != 0)) return PXERR_INVARG;
    std::vector<int> fields;
    for (int k = 0; k < nFields; ++k) fields.push_back(k);
    return Search(t, fields, *b, mode);
}

PXCODE PXGetAutoInc(TABLEHANDLE th, FIELDHANDLE fh, long* last) {
    TableCall c(th);
    if (c.err) return c.err;
    const Schema& s = SchemaOf(*c.t);
    if (fh < 1 || fh > s.fields.size()) return PXERR_INVFIELDHANDLE;
    if (s.fields[fh - 1u].kind != Kind::AutoInc) return PXERR_TYPEMISMATCH;
    if (!last) return PXERR_INVARG;
    std::int64_t v = 0;
    PXCODE err = c.t->file->store->ReadCounter(fh - 1, v);
    *last = err ? 0 : static_cast<long>(v);
    return err;
}

PXCODE PXRaiseAutoInc(TABLEHANDLE th, FIELDHANDLE fh, long last) {
    TableCall c(th);
    if (c.err) return c.err;
    Table& t = *c.t;
    TableFile& f = *t.file;
    if (fh < 1 || fh > f.schema.fields.size()) return PXERR_INVFIELDHANDLE;
    if (f.schema.fields[fh - 1u].kind != Kind::AutoInc) return PXERR_TYPEMISMATCH;
    if (last < 0 || last > kMaxLong) return PXERR_OUTOFRANGE;
    if (PXCODE err = BeginWrite(f)) return err;
    std::int64_t now = 0;
    PXCODE err = f.store->ReadCounter(fh - 1, now);
    if (!err && last > now) err = f.store->WriteCounter(fh - 1, last);
    PXCODE end = EndWrite(f, t.saveEveryChange);
    if (!err && !end && f.inTxn) ++f.txnConfirmed;
    return err ? err : end;
}
