// Cursors: moving through the open index, record numbers, searches and the
// changes (add, update, delete) made through a handle.
//
// A cursor keeps one statement running while nothing has changed, so a scan
// costs one step per row. After a change, or when the statement has run for a
// second (a running read keeps the write-ahead log from being checkpointed and
// sees no one else's changes), it starts again from the current row's key.
#include "pxengine/internal.h"

#include <sqlite3.h>

namespace pxengine {

namespace {

const Schema& SchemaOf(const Table& t) {
    return t.file->schema;
}

// Slot of the k-th primary key field among the order values.
int KeySlot(const Table& t, int k) {
    return (t.indexId > 0 ? 1 : 0) + k;
}

SqlValue ColumnValue(sqlite3_stmt* s, int col) {
    SqlValue v;
    v.type = sqlite3_column_type(s, col);
    switch (v.type) {
    case SQLITE_INTEGER:
        v.i = sqlite3_column_int64(s, col);
        break;
    case SQLITE_FLOAT:
        v.d = sqlite3_column_double(s, col);
        break;
    case SQLITE_NULL:
        break;
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(s, col);
        v.s.assign(p ? static_cast<const char*>(p) : "",
                   static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
        break;
    }
    default:
        v.type = SQLITE_TEXT;
        v.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                   static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    }
    return v;
}

// Reads a column into v, reusing its storage.
void ReadColumn(sqlite3_stmt* s, int col, SqlValue& v) {
    int type = sqlite3_column_type(s, col);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        // Bytes stay a BLOB: SQLite orders every BLOB after every TEXT.
        const char* p = type == SQLITE_BLOB
                            ? static_cast<const char*>(sqlite3_column_blob(s, col))
                            : reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        v.type = type;
        v.s.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
        v.i = 0;
        v.d = 0;
    } else {
        v = ColumnValue(s, col);
    }
}

int Bind(sqlite3_stmt* s, int idx, const SqlValue& v) {
    switch (v.type) {
    case SQLITE_INTEGER:
        return sqlite3_bind_int64(s, idx, v.i);
    case SQLITE_FLOAT:
        return sqlite3_bind_double(s, idx, v.d);
    case SQLITE_TEXT:
        return sqlite3_bind_text(s, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
    case SQLITE_BLOB:
        return sqlite3_bind_blob(s, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
    default:
        return sqlite3_bind_null(s, idx);
    }
}

// The value of a record buffer field as SQLite stores it.
SqlValue FromBuffer(const FieldDef& f, const Value& v) {
    SqlValue out;
    if (v.blank) return out;
    switch (StoredAs(f.kind)) {
    case Stored::Text:
        out.type = SQLITE_TEXT;
        AnsiToUtf8Into(out.s, v.text.data(), v.text.size());
        break;
    case Stored::Real:
        out.type = SQLITE_FLOAT;
        out.d = v.num;
        break;
    case Stored::Integer:
        out.type = SQLITE_INTEGER;
        out.i = v.i;
        break;
    case Stored::Decimal:
    case Stored::Binary:
        out.type = StoredAs(f.kind) == Stored::Binary ? SQLITE_BLOB : SQLITE_TEXT;
        out.s = v.text;
        break;
    }
    return out;
}

// Copies the row of statement s (rowid first, then every field) into a buffer.
// (The value interface skips the per-call error bookkeeping of the column
// interface; the connection is only ever used under the engine lock.)
void CopyRow(sqlite3_stmt* s, const Schema& schema, RecBuf& b) {
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        Value& v = b.values[i];
        sqlite3_value* val = sqlite3_column_value(s, static_cast<int>(i) + 1);
        const int type = sqlite3_value_type(val);
        v.blank = type == SQLITE_NULL;
        v.bad = false;
        if (v.blank) continue;
        const Kind kind = schema.fields[i].kind;
        switch (StoredAs(kind)) {
        case Stored::Text: {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(val));
            Utf8ToAnsiInto(v.text, p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(val)));
            // An empty memo is a value; an empty alpha field is blank.
            if (kind == Kind::Alpha)
                v.blank = v.text.empty();
            else
                v.bad = type != SQLITE_TEXT;
            break;
        }
        case Stored::Real:
            v.num = sqlite3_value_double(val);
            break;
        case Stored::Integer:
            v.i = sqlite3_value_int64(val);
            v.bad = type != SQLITE_INTEGER && NeedsFormat2(kind);
            break;
        case Stored::Decimal:
        case Stored::Binary: {
            const bool binary = StoredAs(kind) == Stored::Binary;
            const void* p = binary ? sqlite3_value_blob(val) : sqlite3_value_text(val);
            v.text.assign(p ? static_cast<const char*>(p) : "",
                          static_cast<std::size_t>(sqlite3_value_bytes(val)));
            v.bad = type != (binary ? SQLITE_BLOB : SQLITE_TEXT);
            break;
        }
        }
    }
}

sqlite3_stmt* CursorStmt(Table& t, const std::string& sql, PXCODE& err) {
    auto& m = t.cur.stmts;
    auto it = m.find(sql);
    if (it != m.end()) return it->second.get();
    sqlite3_stmt* s = nullptr;
    int rc =
        sqlite3_prepare_v3(t.file->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        err = MapDb(t.file->db);
        if (!err) err = PXERR_GENERALFAILURE;
        return nullptr;
    }
    m.emplace(sql, Stmt(s));
    return s;
}

std::string Col(const Table& t, int slot) {
    const Cursor& c = t.cur;
    if (slot >= static_cast<int>(c.order.size())) return "rowid";
    return SchemaOf(t)
        .fields[static_cast<std::size_t>(c.order[static_cast<std::size_t>(slot)])]
        .quoted;
}

const SqlValue& SlotValue(const Position& p, int slot, SqlValue& scratch) {
    if (slot < static_cast<int>(p.key.size())) return p.key[static_cast<std::size_t>(slot)];
    scratch.type = SQLITE_INTEGER;
    scratch.i = p.rowid;
    return scratch;
}

// The range conditions that together give the rows after (forward) or before
// the anchor, in the order of the open index. Each entry: condition and the
// slots whose anchor values it binds.
std::vector<std::pair<std::string, std::vector<int>>> Segments(const Table& t, const Position& a,
                                                               bool forward) {
    std::vector<std::pair<std::string, std::vector<int>>> out;
    int m = static_cast<int>(t.cur.order.size()) + 1;
    SqlValue scratch;
    for (int level = m - 1; level >= 0; --level) {
        std::string prefix;
        std::vector<int> binds;
        for (int k = 0; k < level; ++k) {
            prefix += Col(t, k) + " IS ? AND ";
            binds.push_back(k);
        }
        bool null = SlotValue(a, level, scratch).type == SQLITE_NULL;
        std::string c = Col(t, level);
        if (forward) {
            // Blank sorts first: everything non-blank follows a blank.
            if (null)
                out.push_back({prefix + c + " IS NOT NULL", binds});
            else {
                auto b = binds;
                b.push_back(level);
                out.push_back({prefix + c + ">?", b});
            }
        } else if (!null) {
            auto b = binds;
            b.push_back(level);
            out.push_back({prefix + c + "<?", b});
            if (level < m - 1) out.push_back({prefix + c + " IS NULL", binds});
        }
    }
    return out;
}

void CapturePos(Cursor& c, sqlite3_stmt* s) {
    c.pos.valid = true;
    c.pos.rowid = sqlite3_column_int64(s, 0);
    c.pos.key.resize(c.order.size());
    for (std::size_t k = 0; k < c.order.size(); ++k) ReadColumn(s, c.order[k] + 1, c.pos.key[k]);
}

PXCODE BindSegment(Table& t) {
    Cursor& c = t.cur;
    PXCODE err = PXSUCCESS;
    auto& [cond, slots] = c.segments[c.segment];
    std::string sql = c.selNav + " WHERE " + cond + (c.forward ? c.asc : c.desc);
    sqlite3_stmt* s = CursorStmt(t, sql, err);
    if (!s) return err;
    SqlValue scratch;
    int idx = 1;
    for (int slot : slots) {
        const SqlValue& v = SlotValue(c.anchor, slot, scratch);
        if (slot >= static_cast<int>(c.order.size()))
            sqlite3_bind_int64(s, idx++, c.anchor.rowid);
        else
            Bind(s, idx++, v);
    }
    c.live = s;
    return PXSUCCESS;
}

// Other processes' commits, as seen by the connection now.
std::int64_t DataVersion(Table& t) {
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* s = t.file->Cached("PRAGMA data_version", err);
    if (!s) return -1;
    ResetOnExit r{s};
    return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
}

// Forgets the record number when anything else changed the table.
void CheckRecNo(Table& t) {
    Cursor& c = t.cur;
    std::int64_t v = DataVersion(t);
    if (c.recSeq != t.file->changeSeq || v != c.dataVersion) c.recNo = 0;
    c.recSeq = t.file->changeSeq;
    c.dataVersion = v;
}

// Steps the running stream; got tells whether a row came.
PXCODE StreamStep(Table& t, bool& got) {
    Cursor& c = t.cur;
    got = false;
    for (;;) {
        int rc = sqlite3_step(c.live);
        if (rc == SQLITE_ROW) {
            CapturePos(c, c.live);
            c.liveOnRow = true;
            got = true;
            return PXSUCCESS;
        }
        c.liveOnRow = false;
        sqlite3_reset(c.live);
        c.live = nullptr;
        if (rc != SQLITE_DONE) return MapDb(t.file->db);
        if (++c.segment >= c.segments.size()) return PXSUCCESS;
        if (PXCODE err = BindSegment(t)) return err;
    }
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
    c.segments.clear();
    c.segment = 0;
    if (anchor) {
        c.anchor = *anchor;
        c.segments = Segments(t, c.anchor, forward);
    } else {
        c.anchor = Position();
        c.segments.push_back({"", {}});
    }
    got = false;
    if (c.segments.empty()) return PXSUCCESS;
    PXCODE err = PXSUCCESS;
    if (anchor) {
        err = BindSegment(t);
    } else {
        sqlite3_stmt* s = CursorStmt(t, c.selNav + (forward ? c.asc : c.desc), err);
        c.live = s;
    }
    if (err || !c.live) return err;
    c.liveSeq = t.file->changeSeq;
    c.liveStart = Clock::now();
    TheState().Wake(c.liveStart + kReadMax);
    err = StreamStep(t, got);
    if (err) return err;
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
    return c.live && c.liveOnRow && c.forward == forward && c.liveSeq == t.file->changeSeq;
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

// Fetches the current row by its identity (primary key, else rowid). Gives
// PXERR_RECDELETED when it is gone.
PXCODE FetchCurrent(Table& t, sqlite3_stmt*& out) {
    Cursor& c = t.cur;
    const Schema& s = SchemaOf(t);
    std::string sql = c.selPlain + " WHERE ";
    if (s.keyFields > 0) {
        for (int k = 0; k < s.keyFields; ++k)
            sql += (k ? " AND " : "") + s.fields[static_cast<std::size_t>(k)].quoted + " IS ?";
    } else {
        sql += "rowid=?";
    }
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = t.file->Cached(sql, err);
    if (!st) return err;
    if (s.keyFields > 0)
        for (int k = 0; k < s.keyFields; ++k)
            Bind(st, k + 1, c.pos.key[static_cast<std::size_t>(KeySlot(t, k))]);
    else
        sqlite3_bind_int64(st, 1, c.pos.rowid);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        return rc == SQLITE_DONE ? PXERR_RECDELETED : MapDb(t.file->db);
    }
    // Another process may have moved the row in the open order.
    Position now;
    now.valid = true;
    now.rowid = sqlite3_column_int64(st, 0);
    now.key.resize(c.order.size());
    for (std::size_t k = 0; k < c.order.size(); ++k) ReadColumn(st, c.order[k] + 1, now.key[k]);
    if (!(now.key == c.pos.key)) c.recNo = 0;
    c.pos = std::move(now);
    out = st;
    return PXSUCCESS;
}

// Makes sure there is a current row: 105 when the table is empty.
PXCODE NeedRow(Table& t) {
    if (t.cur.pos.valid) return PXSUCCESS;
    return MoveFirst(t);
}

PXCODE CountRows(Table& t, RECORDNUMBER& n) {
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* s = t.file->Cached("SELECT count(*) FROM records", err);
    if (!s) return err;
    ResetOnExit r{s};
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return MapDb(t.file->db);
    n = static_cast<RECORDNUMBER>(sqlite3_column_int64(s, 0));
    return PXSUCCESS;
}

// Sets the position from a row of statement s that holds rowid and all fields.
void PositionAt(Table& t, sqlite3_stmt* s, RECORDNUMBER recNo) {
    Cursor& c = t.cur;
    StopLive(c);
    CapturePos(c, s);
    c.liveOnRow = false;
    c.recNo = recNo;
    c.recSeq = t.file->changeSeq;
    c.dataVersion = DataVersion(t);
}

RecBuf* BufOf(Table* t, RECORDHANDLE rh, PXCODE& err) {
    RecBuf* b = FindBuf(rh);
    if (!b || b->table != t) {
        err = PXERR_INVRECHANDLE;
        return nullptr;
    }
    return b;
}

// Finds a row of another key among the given key values (blank keys are not
// caught by SQLite's unique index). exceptRowid: the row being updated.
PXCODE CheckBlankKey(Table& t, const std::vector<SqlValue>& values, std::int64_t exceptRowid,
                     bool update) {
    const Schema& s = SchemaOf(t);
    bool blank = false;
    for (int k = 0; k < s.keyFields; ++k)
        blank |= values[static_cast<std::size_t>(k)].type == SQLITE_NULL;
    if (!blank) return PXSUCCESS;
    std::string sql = "SELECT 1 FROM records WHERE ";
    for (int k = 0; k < s.keyFields; ++k)
        sql += (k ? " AND " : "") + s.fields[static_cast<std::size_t>(k)].quoted + " IS ?";
    if (update) sql += " AND rowid<>?";
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = t.file->Cached(sql, err);
    if (!st) return err;
    ResetOnExit r{st};
    for (int k = 0; k < s.keyFields; ++k) Bind(st, k + 1, values[static_cast<std::size_t>(k)]);
    if (update) sqlite3_bind_int64(st, s.keyFields + 1, exceptRowid);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return PXERR_KEYVIOL;
    return rc == SQLITE_DONE ? PXSUCCESS : MapDb(t.file->db);
}

// Binds a buffer value; text that is not plain ASCII is converted into scratch.
int BindField(sqlite3_stmt* st, int idx, const FieldDef& f, const Value& v, std::string& scratch) {
    if (v.blank) return sqlite3_bind_null(st, idx);
    // std::string's data() is never null: an empty memo or blob stays a value.
    switch (StoredAs(f.kind)) {
    case Stored::Text: {
        const std::string* text = &v.text;
        if (!IsAscii(v.text.data(), v.text.size())) {
            AnsiToUtf8Into(scratch, v.text.data(), v.text.size());
            text = &scratch;
        }
        return sqlite3_bind_text64(st, idx, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case Stored::Real:
        return sqlite3_bind_double(st, idx, v.num);
    case Stored::Integer:
        return sqlite3_bind_int64(st, idx, v.i);
    case Stored::Decimal:
        return sqlite3_bind_text(st, idx, v.text.data(), static_cast<int>(v.text.size()),
                                 SQLITE_STATIC);
    case Stored::Binary:
        return sqlite3_bind_blob64(st, idx, v.text.data(), v.text.size(), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
}

const std::string& WriteSql(TableFile& f, bool update) {
    const Schema& s = f.schema;
    std::string& sql = update ? f.updateSql : f.insertSql;
    if (!sql.empty()) return sql;
    if (update) {
        sql = "UPDATE records SET ";
        for (std::size_t i = 0; i < s.fields.size(); ++i)
            sql += (i ? "," : "") + s.fields[i].quoted + "=?";
        sql += " WHERE rowid=?";
    } else {
        sql = "INSERT INTO records(";
        for (std::size_t i = 0; i < s.fields.size(); ++i)
            sql += (i ? "," : "") + s.fields[i].quoted;
        sql += ") VALUES(";
        for (std::size_t i = 0; i < s.fields.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
    }
    return sql;
}

// Writes the buffer as a new row or over the current row.
PXCODE WriteRow(Table& t, RecBuf& b, bool update) {
    TableFile& f = *t.file;
    const Schema& s = f.schema;
    Cursor& c = t.cur;
    std::int64_t rowid = 0;
    if (update) {
        if (PXCODE err = NeedRow(t)) return err;
        sqlite3_stmt* cur = nullptr;
        if (PXCODE err = FetchCurrent(t, cur)) return err;
        sqlite3_reset(cur);
        rowid = c.pos.rowid;
    }
    if (PXCODE err = BeginWrite(f)) return err;

    PXCODE err = PXSUCCESS;
    // Auto-increment fields: a blank one takes the next number on append. The
    // counter follows every number written, so no number is given twice.
    std::vector<std::size_t> given;
    for (std::size_t i = 0; !err && i < s.fields.size(); ++i) {
        if (s.fields[i].kind != Kind::AutoInc) continue;
        Value& v = b.values[i];
        std::int64_t last = 0;
        if ((err = ReadAutoInc(f, static_cast<int>(i), last))) break;
        if (v.blank && !update) {
            if (last >= kMaxLong) {
                err = PXERR_OUTOFRANGE;
                break;
            }
            v.blank = v.bad = false;
            v.i = last + 1;
            given.push_back(i);
        }
        if (!v.blank && v.i > last) err = WriteAutoInc(f, static_cast<int>(i), v.i);
    }
    bool blankKey = false;
    for (int k = 0; k < s.keyFields; ++k) blankKey |= b.values[static_cast<std::size_t>(k)].blank;
    if (blankKey && !err) {
        std::vector<SqlValue> key;
        for (int k = 0; k < s.keyFields; ++k)
            key.push_back(FromBuffer(s.fields[static_cast<std::size_t>(k)],
                                     b.values[static_cast<std::size_t>(k)]));
        err = CheckBlankKey(t, key, rowid, update);
    }
    if (!err) {
        sqlite3_stmt* st = f.Cached(WriteSql(f, update), err);
        if (st) {
            ResetOnExit r{st};
            f.bindScratch.resize(s.fields.size());
            int rc = SQLITE_OK;
            for (std::size_t i = 0; rc == SQLITE_OK && i < s.fields.size(); ++i)
                rc = BindField(st, static_cast<int>(i) + 1, s.fields[i], b.values[i],
                               f.bindScratch[i]);
            if (update) sqlite3_bind_int64(st, static_cast<int>(s.fields.size()) + 1, rowid);
            if (rc != SQLITE_OK)
                err = MapSqlite(rc);
            else if ((rc = sqlite3_step(st)) != SQLITE_DONE)
                err = MapDb(f.db);
            else if (update && sqlite3_changes(f.db) == 0)
                err = PXERR_RECDELETED;
        }
    }
    if (!err && !update && !t.saveEveryChange) MaybeStartBulk(f);
    if (!err) {
        ++f.changeSeq;
        Position p;
        p.valid = true;
        p.rowid = update ? rowid : sqlite3_last_insert_rowid(f.db);
        for (int col : c.order)
            p.key.push_back(FromBuffer(s.fields[static_cast<std::size_t>(col)],
                                       b.values[static_cast<std::size_t>(col)]));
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
// whose columns equal the values.
PXCODE Search(Table& t, const std::vector<int>& fields, const std::vector<SqlValue>& values,
              int mode) {
    Cursor& c = t.cur;
    const Schema& s = SchemaOf(t);
    std::string match;
    std::vector<const SqlValue*> binds;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string& col = s.fields[static_cast<std::size_t>(fields[k])].quoted;
        if (mode == PXCLOSESTRECORD) {
            if (values[k].type != SQLITE_NULL) {
                match += col + ">=?";
                binds.push_back(&values[k]);
            }
        } else if (values[k].type == SQLITE_NULL) {
            match += (k ? " AND " : "") + col + " IS NULL";
        } else {
            match += (k ? " AND " : "") + col + "=?";
            binds.push_back(&values[k]);
        }
    }
    // A search wants its index.
    if (PXCODE err = EndBulk(*t.file)) return err;
    std::vector<std::pair<std::string, std::vector<int>>> segs;
    Position anchor = c.pos;
    if (mode == PXSEARCHNEXT && anchor.valid)
        segs = Segments(t, anchor, true);
    else
        segs.push_back({"", {}});
    StopLive(c);
    PXCODE err = PXSUCCESS;
    SqlValue scratch;
    for (auto& [cond, slots] : segs) {
        std::string where = cond;
        if (!match.empty()) where += (where.empty() ? "" : " AND ") + match;
        std::string sql =
            c.selPlain + (where.empty() ? "" : " WHERE " + where) + c.asc + " LIMIT 1";
        sqlite3_stmt* st = CursorStmt(t, sql, err);
        if (!st) return err;
        ResetOnExit r{st};
        int idx = 1;
        for (int slot : slots) {
            if (slot >= static_cast<int>(c.order.size()))
                sqlite3_bind_int64(st, idx++, anchor.rowid);
            else
                Bind(st, idx++, SlotValue(anchor, slot, scratch));
        }
        for (const SqlValue* v : binds) Bind(st, idx++, *v);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            PositionAt(t, st, 0);
            if (mode != PXCLOSESTRECORD) return PXSUCCESS;
            for (std::size_t k = 0; k < fields.size(); ++k)
                if (!(ColumnValue(st, fields[k] + 1) == values[k])) return PXERR_RECNOTFOUND;
            return PXSUCCESS;
        }
        if (rc != SQLITE_DONE) return MapDb(t.file->db);
    }
    return mode == PXCLOSESTRECORD ? PXERR_ENDOFTABLE : PXERR_RECNOTFOUND;
}

} // namespace

std::string AutoIncName(int field) {
    return "autoinc:" + std::to_string(field + 1);
}

PXCODE ReadAutoInc(TableFile& f, int field, std::int64_t& last) {
    last = 0;
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = f.Cached("SELECT value FROM px_info WHERE name=?", err);
    if (!st) return err;
    ResetOnExit r{st};
    const std::string name = AutoIncName(field);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return PXSUCCESS;
    if (rc != SQLITE_ROW) return MapDb(f.db);
    if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return PXERR_TABLECORRUPT;
    last = sqlite3_column_int64(st, 0);
    return last < 0 || last > kMaxLong ? PXERR_TABLECORRUPT : PXSUCCESS;
}

PXCODE WriteAutoInc(TableFile& f, int field, std::int64_t last) {
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = f.Cached("INSERT OR REPLACE INTO px_info VALUES(?,?)", err);
    if (!st) return err;
    ResetOnExit r{st};
    const std::string name = AutoIncName(field);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, last);
    return sqlite3_step(st) == SQLITE_DONE ? PXSUCCESS : MapDb(f.db);
}

void StopLive(Cursor& c) {
    if (c.live) sqlite3_reset(c.live);
    c.live = nullptr;
    c.liveOnRow = false;
}

void InitCursor(Table& t) {
    Cursor& c = t.cur;
    const Schema& s = SchemaOf(t);
    c.order.clear();
    std::string index;
    if (t.indexId > 0) {
        c.order.push_back(t.indexId - 1);
        index = "px_sec_" + std::to_string(t.indexId);
    } else if (s.keyFields > 0) {
        index = "px_primary";
    }
    for (int k = 0; k < s.keyFields; ++k) c.order.push_back(k);
    std::string cols = "SELECT rowid";
    for (auto& f : s.fields) cols += "," + f.quoted;
    c.selPlain = cols + " FROM records";
    c.selNav = c.selPlain + (index.empty() ? "" : " INDEXED BY " + index);
    c.asc = " ORDER BY ";
    c.desc = " ORDER BY ";
    for (int col : c.order) {
        c.asc += s.fields[static_cast<std::size_t>(col)].quoted + ",";
        c.desc += s.fields[static_cast<std::size_t>(col)].quoted + " DESC,";
    }
    c.asc += "rowid";
    c.desc += "rowid DESC";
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
    std::string sql = cur.selNav + (fromStart ? cur.asc : cur.desc) + " LIMIT 1 OFFSET ?";
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = CursorStmt(t, sql, err);
    if (!st) return err;
    ResetOnExit r{st};
    sqlite3_bind_int64(st, 1, fromStart ? recNo - 1 : n - recNo);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return PXERR_OUTOFRANGE;
    if (rc != SQLITE_ROW) return MapDb(t.file->db);
    PositionAt(t, st, recNo);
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
        // A running statement holds its snapshot; others' commits do not count yet.
        if (!LiveUsable(t, cur.forward)) CheckRecNo(t);
        if (cur.recNo) {
            *recNo = cur.recNo;
            return PXSUCCESS;
        }
    }
    sqlite3_stmt* row = nullptr;
    if (PXCODE err = FetchCurrent(t, row)) return err;
    sqlite3_reset(row);
    // Count the rows before the current one in the open order.
    StopLive(cur);
    RECORDNUMBER before = 0;
    SqlValue scratch;
    for (auto& [cond, slots] : Segments(t, cur.pos, false)) {
        std::string sql = "SELECT count(*) FROM records" + cur.selNav.substr(cur.selPlain.size()) +
                          " WHERE " + cond;
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = CursorStmt(t, sql, err);
        if (!st) return err;
        ResetOnExit r{st};
        int idx = 1;
        for (int slot : slots) {
            if (slot >= static_cast<int>(cur.order.size()))
                sqlite3_bind_int64(st, idx++, cur.pos.rowid);
            else
                Bind(st, idx++, SlotValue(cur.pos, slot, scratch));
        }
        int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) return MapDb(t.file->db);
        before += static_cast<RECORDNUMBER>(sqlite3_column_int64(st, 0));
    }
    cur.recNo = before + 1;
    cur.recSeq = t.file->changeSeq;
    cur.dataVersion = DataVersion(t);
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
    sqlite3_stmt* row = nullptr;
    if (PXCODE err = FetchCurrent(t, row)) return err;
    sqlite3_reset(row);
    if (PXCODE err = BeginWrite(f)) return err;
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = f.Cached("DELETE FROM records WHERE rowid=?", err);
    if (st) {
        ResetOnExit r{st};
        sqlite3_bind_int64(st, 1, cur.pos.rowid);
        if (sqlite3_step(st) != SQLITE_DONE)
            err = MapDb(f.db);
        else if (sqlite3_changes(f.db) == 0)
            err = PXERR_RECDELETED;
    }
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
    if (t.cur.liveOnRow && t.cur.live && t.cur.liveSeq == t.file->changeSeq) {
        CopyRow(t.cur.live, SchemaOf(t), *b);
        return PXSUCCESS;
    }
    sqlite3_stmt* row = nullptr;
    if (PXCODE err = FetchCurrent(t, row)) return err;
    ResetOnExit r{row};
    CopyRow(row, SchemaOf(t), *b);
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
    return Search(
        t, {f},
        {FromBuffer(s.fields[static_cast<std::size_t>(f)], b->values[static_cast<std::size_t>(f)])},
        mode);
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
    std::vector<SqlValue> values;
    for (int k = 0; k < nFields; ++k) {
        fields.push_back(k);
        values.push_back(FromBuffer(s.fields[static_cast<std::size_t>(k)],
                                    b->values[static_cast<std::size_t>(k)]));
    }
    return Search(t, fields, values, mode);
}

PXCODE PXGetAutoInc(TABLEHANDLE th, FIELDHANDLE fh, long* last) {
    TableCall c(th);
    if (c.err) return c.err;
    const Schema& s = SchemaOf(*c.t);
    if (fh < 1 || fh > s.fields.size()) return PXERR_INVFIELDHANDLE;
    if (s.fields[fh - 1u].kind != Kind::AutoInc) return PXERR_TYPEMISMATCH;
    if (!last) return PXERR_INVARG;
    std::int64_t v = 0;
    PXCODE err = ReadAutoInc(*c.t->file, fh - 1, v);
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
    PXCODE err = ReadAutoInc(f, fh - 1, now);
    if (!err && last > now) err = WriteAutoInc(f, fh - 1, last);
    PXCODE end = EndWrite(f, t.saveEveryChange);
    if (!err && !end && f.inTxn) ++f.txnConfirmed;
    return err ? err : end;
}
