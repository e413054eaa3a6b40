// Tables on a PostgreSQL server.
//
// Each table is a server table of its own name (a quoted identifier) with
//   px_rowid   the row id (identity, primary key of the server table)
//   f<n>       the value of field n (blank = NULL): text, float8 or int8
//   k<n>       for alpha fields: the sort key (sortkey.h), '' when blank
// and its description in the catalog tables px_tables (format, key fields,
// a change counter), px_fields and px_indexes, shared by all tables of the
// database. Orders compare one expression per field that is never NULL --
// the sort key, or the value with blank as the lowest value of its type -- so
// a blank sorts first, blank keys collide in the unique primary index like
// any other key, and a position in an order is one row comparison the index
// answers. Indexes are named after the table's object id, so that a rename
// keeps them.
//
// Locks. The table lock, the waiting mark and the write lock are advisory
// locks of the server on a key drawn from the table name; the server drops
// them with the connection (a process that dies). Writers take the table's
// catalog row for their transaction, so one writes at a time and the others
// wait for it (lock_timeout: the engine's lock wait, then 137); its change
// counter tells others that the table changed.
#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/sortkey.h"
#include "pxengine/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pxengine::pg {
namespace {

constexpr int kFormat = 1;
constexpr const char* kCatalog[] = {"px_tables", "px_fields", "px_indexes"};
// An arbitrary key for the transaction that creates the catalog.
constexpr std::int64_t kCatalogLock = 0x7A6F6C616E; // "zolan"
constexpr int kFirstBatch = 16, kMaxBatch = 4096;
// Appends gathered before they go to the server in one COPY, and row ids
// fetched at once.
constexpr int kAppendBatch = 2048, kIdBlock = 1024;

enum class Col : std::uint8_t { Text, Real, Int };

Col ColOf(Kind k) {
    switch (k) {
    case Kind::Alpha:
        return Col::Text;
    case Kind::Number:
    case Kind::Currency:
        return Col::Real;
    default:
        return Col::Int;
    }
}

std::string N(int i) {
    return std::to_string(i + 1);
}

// The expression field i (0-based) is ordered and compared by.
std::string OrderExpr(const FieldDef& f, int i) {
    switch (ColOf(f.kind)) {
    case Col::Text:
        return "k" + N(i);
    case Col::Real:
        return "coalesce(f" + N(i) + ",'-Infinity'::float8)";
    case Col::Int:
        break;
    }
    return "coalesce(f" + N(i) + ",'-9223372036854775808'::int8)";
}

// The cell of a buffer value as OrderExpr gives it.
void CellOf(const FieldDef& f, const Value& v, SqlValue& c) {
    c.s.clear();
    switch (ColOf(f.kind)) {
    case Col::Text: {
        c.type = kCellBlob;
        if (!v.blank && !v.text.empty()) {
            std::string utf8;
            AnsiToUtf8Into(utf8, v.text.data(), v.text.size());
            IntlSortKey(utf8.data(), utf8.size(), c.s);
        }
        break;
    }
    case Col::Real:
        c.type = kCellReal;
        c.d = v.blank ? -std::numeric_limits<double>::infinity() : v.num;
        break;
    case Col::Int:
        c.type = kCellInt;
        c.i = v.blank ? std::numeric_limits<std::int64_t>::min() : v.i;
        break;
    }
}

void AddCell(Params& p, const SqlValue& c) {
    switch (c.type) {
    case kCellInt:
        p.Int8(c.i);
        break;
    case kCellReal:
        p.Float8(c.d);
        break;
    default:
        p.Bytes(c.s);
    }
}

// The order of two places (cells of the same order expressions).
int ComparePlace(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const SqlValue& x = a[i];
        const SqlValue& y = b[i];
        int c = 0;
        if (x.type == kCellInt)
            c = x.i < y.i ? -1 : x.i > y.i;
        else if (x.type == kCellReal)
            c = x.d < y.d ? -1 : x.d > y.d;
        else
            c = x.s.compare(y.s) < 0 ? -1 : x.s.compare(y.s) > 0;
        if (c) return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size();
}

// "(a,b,c)" and "($k,$k+1,...)".
std::string Tuple(const std::vector<std::string>& exprs) {
    std::string t = "(";
    for (std::size_t i = 0; i < exprs.size(); ++i) t += (i ? "," : "") + exprs[i];
    return t + ")";
}
std::string Placeholders(std::size_t n, int& next) {
    std::string t = "(";
    for (std::size_t i = 0; i < n; ++i) t += (i ? ",$" : "$") + std::to_string(next++);
    return t + ")";
}

bool ReservedName(const std::string& table) {
    for (const char* c : kCatalog)
        if (table == c) return true;
    return false;
}

// The identity of a server table: its server and its name.
std::string IdentityOf(const ServerPath& sp) {
    return sp.uri + "\n" + sp.table;
}

PXCODE CheckPath(const char* path, ServerPath& sp) {
    if (!path || !*path) return PXERR_INVTABLENAME;
    if (PXCODE err = SplitServerPath(path, sp)) return err;
    return ReservedName(sp.table) ? PXERR_INVTABLENAME : PXSUCCESS;
}

// The catalog, made once per database (the lock keeps two first users apart).
PXCODE EnsureCatalog(Connection& c) {
    Result r;
    if (c.Exec("SELECT to_regclass('px_indexes') IS NOT NULL", &r) == 0 && r.Rows() == 1 &&
        r.Length(0, 0) == 1 && *r.Value(0, 0))
        return PXSUCCESS;
    std::string sql =
        "BEGIN;"
        "SELECT pg_advisory_xact_lock(" +
        std::to_string(kCatalogLock) +
        ");"
        "CREATE TABLE IF NOT EXISTS px_tables(tbl text PRIMARY KEY, format int4 NOT NULL, "
        "keyfields int4 NOT NULL, version int8 NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS px_fields(tbl text NOT NULL REFERENCES px_tables "
        "ON UPDATE CASCADE ON DELETE CASCADE, no int4 NOT NULL, name text NOT NULL, "
        "type text NOT NULL, PRIMARY KEY(tbl, no));"
        "CREATE TABLE IF NOT EXISTS px_indexes(tbl text NOT NULL REFERENCES px_tables "
        "ON UPDATE CASCADE ON DELETE CASCADE, field int4 NOT NULL, mode int4 NOT NULL, "
        "PRIMARY KEY(tbl, field));"
        "COMMIT";
    PXCODE err = c.Simple(sql);
    if (err && c.InTransaction()) c.Simple("ROLLBACK");
    return err;
}

// Reads and checks the description of a table; 120 when the catalog has
// none, 6 when it is damaged or the server table does not match it.
PXCODE ReadSchema(Connection& c, const std::string& table, Schema& schema) {
    schema = Schema();
    Params p;
    p.Bytes(table);
    Result r;
    PXCODE err = c.Run("SELECT format, keyfields FROM px_tables WHERE tbl=$1", p, &r);
    if (err == PXERR_TABLENOTFOUND) return PXERR_TABLENOTFOUND; // no catalog yet
    if (err) return err;
    if (r.Rows() != 1) return PXERR_TABLENOTFOUND;
    std::int64_t format = r.Int(0, 0), keyFields = r.Int(0, 1);
    if (format < 1) return PXERR_TABLECORRUPT;
    if (format > kFormat) return PXERR_BADVERSION;
    if ((err = c.Run("SELECT no, name, type FROM px_fields WHERE tbl=$1 ORDER BY no", p, &r)))
        return err;
    for (int i = 0; i < r.Rows(); ++i) {
        FieldDef fd;
        std::string_view name = r.Bytes(i, 1);
        if (r.Int(i, 0) != i + 1 || i >= PXMAXFIELDS ||
            !ParseType(r.Bytes(i, 2), fd.kind, fd.width, fd.type))
            return PXERR_TABLECORRUPT;
        Utf8ToAnsiInto(fd.name, name.data(), name.size());
        if (!ValidFieldName(fd.name)) return PXERR_TABLECORRUPT;
        for (const FieldDef& other : schema.fields)
            if (SameFieldName(other.name, fd.name)) return PXERR_TABLECORRUPT;
        fd.quoted = "f" + N(i);
        schema.fields.push_back(std::move(fd));
    }
    int n = static_cast<int>(schema.fields.size());
    if (n < 1 || keyFields < 0 || keyFields > n) return PXERR_TABLECORRUPT;
    schema.keyFields = static_cast<int>(keyFields);
    if ((err = c.Run("SELECT field, mode FROM px_indexes WHERE tbl=$1", p, &r))) return err;
    for (int i = 0; i < r.Rows(); ++i) {
        std::int64_t fld = r.Int(i, 0), mode = r.Int(i, 1);
        if (fld < 1 || fld > n || (mode != PXSECONDARY && mode != PXINCSECONDARY))
            return PXERR_TABLECORRUPT;
        schema.secondary[static_cast<int>(fld)] = static_cast<int>(mode);
    }
    if (!schema.secondary.empty() && schema.keyFields == 0) return PXERR_TABLECORRUPT;
    // The server table must have every column.
    std::string sql = "SELECT px_rowid";
    for (int i = 0; i < n; ++i) {
        sql += ",f" + N(i);
        if (ColOf(schema.fields[static_cast<std::size_t>(i)].kind) == Col::Text) sql += ",k" + N(i);
    }
    sql += " FROM " + QuoteIdent(table) + " LIMIT 0";
    err = c.Exec(sql);
    return err == PXERR_TABLENOTFOUND || err == PXERR_GENERALFAILURE ? PXERR_TABLECORRUPT : err;
}

// The base of the advisory lock keys of a table name (two low bits: the slot).
PXCODE LockBase(Connection& c, const std::string& table, std::int64_t& base) {
    Params p;
    p.Bytes(table);
    Result r;
    if (PXCODE err = c.Run("SELECT hashtextextended($1, 0)", p, &r)) return err;
    base = static_cast<std::int64_t>(static_cast<std::uint64_t>(r.Int(0, 0)) & ~std::uint64_t{3});
    return PXSUCCESS;
}

std::int64_t SlotKey(std::int64_t base, LockSlot slot) {
    return base | static_cast<int>(slot);
}

PXCODE TryAdvisory(Connection& c, std::int64_t key, LockMode mode, bool& got) {
    Params p;
    p.Int8(key);
    Result r;
    const char* sql = mode == LockMode::Exclusive ? "SELECT pg_try_advisory_lock($1)"
                                                  : "SELECT pg_try_advisory_lock_shared($1)";
    if (PXCODE err = c.Run(sql, p, &r)) return err;
    got = r.Rows() == 1 && r.Length(0, 0) == 1 && *r.Value(0, 0);
    return PXSUCCESS;
}

void ReleaseAdvisory(Connection& c, std::int64_t key, LockMode mode) {
    Params p;
    p.Int8(key);
    c.Run(mode == LockMode::Exclusive ? "SELECT pg_advisory_unlock($1)"
                                      : "SELECT pg_advisory_unlock_shared($1)",
          p);
}

// ---- The store of one open table ------------------------------------------------

class PgStore;

class PgReader final : public Reader {
public:
    PgReader(PgStore& s, int indexId);
    PXCODE Start(bool forward, const Position* anchor, bool& got) override;
    PXCODE Step(bool& got) override;
    void Stop() override {
        running_ = false;
        batch_ = Result();
    }
    bool Running() const override { return running_; }
    void Capture(Position& p) const override;
    void Read(std::vector<Value>& out) const override;
    PXCODE Fetch(const Position& p, bool& got) override;
    PXCODE RowAt(bool fromStart, std::int64_t offset, bool& got) override;
    PXCODE CountBefore(const Position& p, std::int64_t& n) override;
    PXCODE Find(const Position* after, const std::vector<int>& fields,
                const std::vector<Value>& values, bool closest, bool& got, bool& exact) override;
    void PositionOf(const std::vector<Value>& values, std::int64_t rowid,
                    Position& p) const override;

private:
    // Adds the cells of p's place in the order (its key, or its row id).
    void AddPlace(Params& params, const Position& p) const;
    PXCODE Batch(const Position* anchor, bool& got);
    const Result& Landed() const { return onOne_ ? one_ : batch_; }
    int LandedRow() const { return onOne_ ? 0 : row_; }

    PgStore& s_;
    std::vector<int> order_;         // fields of the order
    std::vector<std::string> place_; // the expressions a place compares (unique together)
    std::string asc_, desc_;         // ORDER BY clauses
    Result batch_, one_;
    int row_ = 0, size_ = kFirstBatch;
    bool forward_ = true, running_ = false, full_ = false, onOne_ = false;
};

class PgStore final : public TableStore {
public:
    Connection conn;
    ServerPath path;
    std::string quoted, select; // the table; SELECT px_rowid, f1.. FROM it
    std::string insertSql, updateSql;
    std::vector<std::string> expr; // order expression per field
    std::int64_t lockBase = 0;
    LockMode held[3] = {LockMode::None, LockMode::None, LockMode::None};
    bool bumped = false; // our open transaction counted itself in the change counter
    long lockTimeoutMs = -1;
    // Appends that cannot collide -- a key above every key of the table, while
    // our transaction keeps other writers out, or a table without keys -- wait
    // here and go in one COPY before anything else reads or writes.
    std::string pending;
    int pendingRows = 0;
    std::string copySql;
    bool topKnown = false;
    std::vector<SqlValue> top; // the highest key (empty: no rows)
    std::int64_t nextId = 0, lastId = -1;
    Connection::CopyRow copyRow;

    PXCODE Init() {
        quoted = QuoteIdent(path.table);
        select = "SELECT px_rowid";
        insertSql = "INSERT INTO " + quoted + "(";
        std::string values, sets;
        int next = 1;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            const FieldDef& f = schema.fields[i];
            int n = static_cast<int>(i);
            select += ",f" + N(n);
            insertSql += (i ? ",f" : "f") + N(n);
            values += (i ? ",$" : "$") + std::to_string(next);
            sets += (i ? ",f" : "f") + N(n) + "=$" + std::to_string(next++);
            if (ColOf(f.kind) == Col::Text) {
                insertSql += ",k" + N(n);
                values += ",$" + std::to_string(next);
                sets += ",k" + N(n) + "=$" + std::to_string(next++);
            }
            expr.push_back(OrderExpr(f, n));
        }
        select += " FROM " + quoted;
        copySql = "COPY " + quoted + "(px_rowid," + insertSql.substr(insertSql.find('(') + 1) +
                  ") FROM STDIN (FORMAT binary)";
        insertSql += ") VALUES(" + values + ") ON CONFLICT DO NOTHING RETURNING px_rowid";
        updateSql =
            "UPDATE " + quoted + " SET " + sets + " WHERE px_rowid=$" + std::to_string(next);
        return PXSUCCESS;
    }

    void AddValues(Params& p, const std::vector<Value>& values) const {
        std::string utf8;
        SqlValue key;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            const FieldDef& f = schema.fields[i];
            const Value& v = values[i];
            switch (ColOf(f.kind)) {
            case Col::Text:
                if (v.blank || v.text.empty()) {
                    p.Null();
                    p.Bytes({});
                    break;
                }
                AnsiToUtf8Into(utf8, v.text.data(), v.text.size());
                p.Bytes(utf8);
                IntlSortKey(utf8.data(), utf8.size(), key.s);
                p.Bytes(key.s);
                break;
            case Col::Real:
                if (v.blank)
                    p.Null();
                else
                    p.Float8(v.num);
                break;
            case Col::Int:
                if (v.blank)
                    p.Null();
                else
                    p.Int8(v.i);
                break;
            }
        }
    }

    // Sends the gathered appends.
    PXCODE Flush() {
        if (pendingRows == 0) return PXSUCCESS;
        PXCODE err = conn.CopyBegin(copySql);
        if (!err) err = conn.CopyPut(pending);
        PXCODE end = conn.CopyEnd(err != PXSUCCESS);
        pending.clear();
        pendingRows = 0;
        return err ? err : end;
    }

    PXCODE NextRowId(std::int64_t& id) {
        if (nextId > lastId) {
            Params p;
            p.Bytes(quoted);
            p.Int8(kIdBlock);
            Result r;
            if (PXCODE err = conn.Run("SELECT nextval(pg_get_serial_sequence($1, 'px_rowid')) "
                                      "FROM generate_series(1, $2::int8)",
                                      p, &r))
                return err;
            if (r.Rows() < 1) return PXERR_GENERALFAILURE;
            nextId = r.Int(0, 0);
            lastId = r.Int(r.Rows() - 1, 0);
            if (lastId - nextId + 1 != r.Rows()) lastId = nextId; // not one run: use one
        }
        id = nextId++;
        return PXSUCCESS;
    }

    // Whether an append of these values may wait: its key is above every key.
    PXCODE MayGather(const std::vector<Value>& values, bool& may) {
        may = true;
        if (schema.keyFields == 0) return PXSUCCESS;
        if (!topKnown) {
            std::vector<std::string> keys(expr.begin(), expr.begin() + schema.keyFields);
            std::string sql = "SELECT ";
            for (std::size_t k = 0; k < keys.size(); ++k) sql += (k ? "," : "") + keys[k];
            std::string desc = " ORDER BY ";
            for (std::size_t k = 0; k < keys.size(); ++k)
                desc += (k ? "," : "") + keys[k] + " DESC";
            Result r;
            if (PXCODE err = conn.Run(sql + " FROM " + quoted + desc + " LIMIT 1", Params(), &r))
                return err;
            top.clear();
            for (int k = 0; r.Rows() == 1 && k < schema.keyFields; ++k) {
                SqlValue c;
                switch (ColOf(schema.fields[static_cast<std::size_t>(k)].kind)) {
                case Col::Text:
                    c.type = kCellBlob;
                    c.s.assign(r.Value(0, k), static_cast<std::size_t>(r.Length(0, k)));
                    break;
                case Col::Real:
                    c.type = kCellReal;
                    c.d = r.Float(0, k);
                    break;
                case Col::Int:
                    c.type = kCellInt;
                    c.i = r.Int(0, k);
                    break;
                }
                top.push_back(std::move(c));
            }
            topKnown = true;
        }
        std::vector<SqlValue> key(static_cast<std::size_t>(schema.keyFields));
        for (int k = 0; k < schema.keyFields; ++k)
            CellOf(schema.fields[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)],
                   key[static_cast<std::size_t>(k)]);
        may = top.empty() || ComparePlace(key, top) > 0;
        if (may) top = std::move(key);
        return PXSUCCESS;
    }

    void Gather(std::int64_t rowid, const std::vector<Value>& values) {
        Connection::CopyRow& row = copyRow;
        int cols = 1;
        for (const FieldDef& f : schema.fields) cols += ColOf(f.kind) == Col::Text ? 2 : 1;
        row.Start(cols);
        row.Int8(rowid);
        std::string utf8, key;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            const Value& v = values[i];
            switch (ColOf(schema.fields[i].kind)) {
            case Col::Text:
                if (v.blank || v.text.empty()) {
                    row.Null();
                    row.Bytes({});
                    break;
                }
                AnsiToUtf8Into(utf8, v.text.data(), v.text.size());
                row.Bytes(utf8);
                IntlSortKey(utf8.data(), utf8.size(), key);
                row.Bytes(key);
                break;
            case Col::Real:
                if (v.blank)
                    row.Null();
                else
                    row.Float8(v.num);
                break;
            case Col::Int:
                if (v.blank)
                    row.Null();
                else
                    row.Int8(v.i);
                break;
            }
        }
        pending += row.Data();
        ++pendingRows;
    }

    // The key place of a buffer: whether another row holds its primary key.
    PXCODE KeyTakenByOther(const std::vector<Value>& values, std::int64_t rowid, bool& taken) {
        taken = false;
        if (schema.keyFields == 0) return PXSUCCESS;
        std::vector<std::string> keys(expr.begin(), expr.begin() + schema.keyFields);
        int next = 1;
        std::string sql = "SELECT 1 FROM " + quoted + " WHERE " + Tuple(keys) + "=";
        sql += Placeholders(keys.size(), next);
        sql += " AND px_rowid<>$" + std::to_string(next) + " LIMIT 1";
        Params p;
        SqlValue c;
        for (int k = 0; k < schema.keyFields; ++k) {
            CellOf(schema.fields[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)],
                   c);
            AddCell(p, c);
        }
        p.Int8(rowid);
        Result r;
        if (PXCODE err = conn.Run(sql, p, &r)) return err;
        taken = r.Rows() > 0;
        return PXSUCCESS;
    }

    std::unique_ptr<Reader> NewReader(int indexId) override {
        return std::make_unique<PgReader>(*this, indexId);
    }

    PXCODE Count(std::int64_t& n) override {
        if (PXCODE err = Flush()) return err;
        Result r;
        if (PXCODE err = conn.Run("SELECT count(*) FROM " + quoted, Params(), &r)) return err;
        n = r.Int(0, 0);
        return PXSUCCESS;
    }

    std::int64_t DataVersion() override {
        Params p;
        p.Bytes(path.table);
        Result r;
        if (conn.Run("SELECT version FROM px_tables WHERE tbl=$1", p, &r) || r.Rows() != 1)
            return -1;
        return r.Int(0, 0) - (bumped && conn.InTransaction() ? 1 : 0);
    }

    PXCODE Insert(const std::vector<Value>& values, std::int64_t& rowid) override {
        bool may = false;
        if (PXCODE err = MayGather(values, may)) return err;
        if (may) {
            if (PXCODE err = NextRowId(rowid)) return err;
            Gather(rowid, values);
            return pendingRows >= kAppendBatch ? Flush() : PXSUCCESS;
        }
        if (PXCODE err = Flush()) return err;
        Params p;
        AddValues(p, values);
        Result r;
        if (PXCODE err = conn.Run(insertSql, p, &r)) return err;
        if (r.Rows() != 1) return PXERR_KEYVIOL;
        rowid = r.Int(0, 0);
        return PXSUCCESS;
    }

    PXCODE Update(std::int64_t rowid, const std::vector<Value>& values, bool& found) override {
        found = true;
        topKnown = false; // the key may grow
        if (PXCODE err = Flush()) return err;
        // One writer at a time: no other transaction can take the key meanwhile.
        bool taken = false;
        if (PXCODE err = KeyTakenByOther(values, rowid, taken)) return err;
        if (taken) return PXERR_KEYVIOL;
        Params p;
        AddValues(p, values);
        p.Int8(rowid);
        Result r;
        if (PXCODE err = conn.Run(updateSql, p, &r)) return err;
        found = r.Affected() > 0;
        return PXSUCCESS;
    }

    PXCODE Delete(std::int64_t rowid, bool& found) override {
        if (PXCODE err = Flush()) return err;
        Params p;
        p.Int8(rowid);
        Result r;
        if (PXCODE err = conn.Run("DELETE FROM " + quoted + " WHERE px_rowid=$1", p, &r))
            return err;
        found = r.Affected() > 0;
        return PXSUCCESS;
    }

    PXCODE Begin() override {
        long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(LockWait()).count());
        if (ms < 1) ms = 1;
        if (ms != lockTimeoutMs) {
            if (PXCODE err = conn.Simple("SET lock_timeout=" + std::to_string(ms))) return err;
            lockTimeoutMs = ms;
        }
        if (PXCODE err = conn.Simple("BEGIN")) return err;
        Params p;
        p.Bytes(path.table);
        Result r;
        PXCODE err = conn.Run("UPDATE px_tables SET version=version+1 WHERE tbl=$1", p, &r);
        if (!err && r.Affected() != 1) err = PXERR_TABLENOTFOUND;
        if (err) {
            conn.Simple("ROLLBACK");
            return err;
        }
        bumped = true;
        return PXSUCCESS;
    }

    PXCODE Commit() override {
        bumped = false;
        topKnown = false;
        nextId = 0;
        lastId = -1;
        PXCODE flushed = Flush();
        if (!TxnOpen()) return flushed ? flushed : PXERR_GENERALFAILURE;
        Result r;
        PXCODE err = conn.Exec("COMMIT", &r);
        if (err) {
            if (conn.InTransaction()) conn.Simple("ROLLBACK");
            return err;
        }
        // The server answers an aborted transaction's COMMIT with a rollback.
        return std::strcmp(r.Status(), "COMMIT") == 0 ? PXSUCCESS : PXERR_GENERALFAILURE;
    }

    void Rollback() override {
        bumped = false;
        topKnown = false;
        nextId = 0;
        lastId = -1;
        pending.clear();
        pendingRows = 0;
        if (conn.InTransaction()) conn.Simple("ROLLBACK");
    }

    bool TxnOpen() override {
        if (conn.InFailedTransaction()) {
            conn.Simple("ROLLBACK");
            return false;
        }
        return conn.InTransaction();
    }

    PXCODE Sync() override { return PXSUCCESS; } // a commit is durable on the server

    // Dropping an index would keep every reader of other processes out until
    // the load commits.
    bool DropSecondary() override { return false; }
    PXCODE BuildSecondary() override { return PXSUCCESS; }
    // Counters and the rebuild come with the server store's new field types.
    PXCODE ReadCounter(int, std::int64_t& last) override {
        last = 0;
        return PXERR_TYPEMISMATCH;
    }
    PXCODE WriteCounter(int, std::int64_t) override { return PXERR_TYPEMISMATCH; }

    bool TryLock(LockSlot slot, LockMode mode, PXCODE& err) override {
        err = PXSUCCESS;
        LockMode& have = held[static_cast<int>(slot)];
        if (have == mode) return true;
        std::int64_t key = SlotKey(lockBase, slot);
        if (mode != LockMode::None) {
            bool got = false;
            if ((err = TryAdvisory(conn, key, mode, got))) return false;
            if (!got) return false;
        }
        if (have != LockMode::None) ReleaseAdvisory(conn, key, have);
        have = mode;
        return true;
    }

    LockMode Held(LockSlot slot) const override { return held[static_cast<int>(slot)]; }

    bool OthersHold(LockSlot slot) override {
        std::int64_t key = SlotKey(lockBase, slot);
        Params p;
        p.Int8(static_cast<std::int64_t>(static_cast<std::uint64_t>(key) >> 32));
        p.Int8(key & 0xFFFFFFFF);
        Result r;
        if (conn.Run("SELECT EXISTS(SELECT 1 FROM pg_locks WHERE locktype='advisory' AND "
                     "database=(SELECT oid FROM pg_database WHERE datname=current_database()) "
                     "AND classid::int8=$1 AND objid::int8=$2 AND objsubid=1 AND "
                     "pid<>pg_backend_pid())",
                     p, &r) ||
            r.Rows() != 1)
            return false;
        return r.Length(0, 0) == 1 && *r.Value(0, 0);
    }
};

PgReader::PgReader(PgStore& s, int indexId) : s_(s) {
    const Schema& sc = s.schema;
    if (indexId > 0) order_.push_back(indexId - 1);
    for (int k = 0; k < sc.keyFields; ++k) order_.push_back(k);
    if (sc.keyFields > 0)
        for (int f : order_) place_.push_back(s.expr[static_cast<std::size_t>(f)]);
    else
        place_.push_back("px_rowid");
    asc_ = " ORDER BY ";
    desc_ = " ORDER BY ";
    for (std::size_t i = 0; i < place_.size(); ++i) {
        asc_ += (i ? "," : "") + place_[i];
        desc_ += (i ? "," : "") + place_[i] + " DESC";
    }
}

void PgReader::AddPlace(Params& params, const Position& p) const {
    if (s_.schema.keyFields == 0) {
        params.Int8(p.rowid);
        return;
    }
    for (const SqlValue& c : p.key) AddCell(params, c);
}

PXCODE PgReader::Batch(const Position* anchor, bool& got) {
    if (PXCODE err = s_.Flush()) return err;
    Params p;
    int next = 1;
    std::string sql = s_.select;
    if (anchor) {
        sql +=
            " WHERE " + Tuple(place_) + (forward_ ? ">" : "<") + Placeholders(place_.size(), next);
        AddPlace(p, *anchor);
    }
    sql += (forward_ ? asc_ : desc_) + " LIMIT $" + std::to_string(next);
    p.Int8(size_);
    onOne_ = false;
    running_ = false;
    if (PXCODE err = s_.conn.Run(sql, p, &batch_)) return err;
    row_ = 0;
    full_ = batch_.Rows() == size_;
    size_ = std::min(size_ * 4, kMaxBatch);
    got = batch_.Rows() > 0;
    running_ = got;
    return PXSUCCESS;
}

PXCODE PgReader::Start(bool forward, const Position* anchor, bool& got) {
    forward_ = forward;
    size_ = kFirstBatch;
    return Batch(anchor, got);
}

PXCODE PgReader::Step(bool& got) {
    got = false;
    if (!running_) return PXSUCCESS;
    onOne_ = false;
    if (row_ + 1 < batch_.Rows()) {
        ++row_;
        got = true;
        return PXSUCCESS;
    }
    if (!full_) {
        Stop();
        return PXSUCCESS;
    }
    // The batch is used up: the next one follows its last row.
    Position last;
    Capture(last);
    return Batch(&last, got);
}

void PgReader::Capture(Position& p) const {
    const Result& r = Landed();
    int row = LandedRow();
    p.valid = true;
    p.rowid = r.Int(row, 0);
    p.key.resize(order_.size());
    std::string scratch;
    for (std::size_t k = 0; k < order_.size(); ++k) {
        int f = order_[k];
        const FieldDef& fd = s_.schema.fields[static_cast<std::size_t>(f)];
        SqlValue& c = p.key[k];
        int col = f + 1;
        bool null = r.IsNull(row, col);
        c.s.clear();
        switch (ColOf(fd.kind)) {
        case Col::Text:
            c.type = kCellBlob;
            if (!null && r.Length(row, col) > 0)
                IntlSortKey(r.Value(row, col), static_cast<std::size_t>(r.Length(row, col)), c.s);
            break;
        case Col::Real:
            c.type = kCellReal;
            c.d = null ? -std::numeric_limits<double>::infinity() : r.Float(row, col);
            break;
        case Col::Int:
            c.type = kCellInt;
            c.i = null ? std::numeric_limits<std::int64_t>::min() : r.Int(row, col);
            break;
        }
    }
}

void PgReader::Read(std::vector<Value>& out) const {
    const Result& r = Landed();
    int row = LandedRow();
    const auto& fields = s_.schema.fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Value& v = out[i];
        int col = static_cast<int>(i) + 1;
        v.blank = r.IsNull(row, col);
        if (v.blank) continue;
        switch (ColOf(fields[i].kind)) {
        case Col::Text:
            Utf8ToAnsiInto(v.text, r.Value(row, col), static_cast<std::size_t>(r.Length(row, col)));
            v.blank = v.text.empty();
            break;
        case Col::Real:
            v.num = r.Float(row, col);
            break;
        case Col::Int:
            v.i = r.Int(row, col);
            break;
        }
    }
}

PXCODE PgReader::Fetch(const Position& p, bool& got) {
    if (PXCODE err = s_.Flush()) return err;
    const Schema& sc = s_.schema;
    Params params;
    int next = 1;
    std::string sql = s_.select + " WHERE ";
    if (sc.keyFields > 0) {
        std::vector<std::string> keys(s_.expr.begin(), s_.expr.begin() + sc.keyFields);
        sql += Tuple(keys) + "=" + Placeholders(keys.size(), next);
        std::size_t first = order_.size() - static_cast<std::size_t>(sc.keyFields);
        for (std::size_t k = first; k < p.key.size(); ++k) AddCell(params, p.key[k]);
    } else {
        sql += "px_rowid=$1";
        params.Int8(p.rowid);
    }
    Stop();
    if (PXCODE err = s_.conn.Run(sql, params, &one_)) return err;
    onOne_ = true;
    got = one_.Rows() > 0;
    return PXSUCCESS;
}

PXCODE PgReader::RowAt(bool fromStart, std::int64_t offset, bool& got) {
    if (PXCODE err = s_.Flush()) return err;
    Params p;
    p.Int8(offset);
    Stop();
    if (PXCODE err =
            s_.conn.Run(s_.select + (fromStart ? asc_ : desc_) + " OFFSET $1 LIMIT 1", p, &one_))
        return err;
    onOne_ = true;
    got = one_.Rows() > 0;
    return PXSUCCESS;
}

PXCODE PgReader::CountBefore(const Position& p, std::int64_t& n) {
    if (PXCODE err = s_.Flush()) return err;
    Params params;
    int next = 1;
    std::string sql = "SELECT count(*) FROM " + s_.quoted + " WHERE " + Tuple(place_) + "<" +
                      Placeholders(place_.size(), next);
    AddPlace(params, p);
    Result r;
    Stop();
    if (PXCODE err = s_.conn.Run(sql, params, &r)) return err;
    n = r.Int(0, 0);
    return PXSUCCESS;
}

PXCODE PgReader::Find(const Position* after, const std::vector<int>& fields,
                      const std::vector<Value>& values, bool closest, bool& got, bool& exact) {
    if (PXCODE err = s_.Flush()) return err;
    Params params;
    int next = 1;
    std::string where;
    if (after) {
        where = Tuple(place_) + ">" + Placeholders(place_.size(), next);
        AddPlace(params, *after);
    }
    std::vector<SqlValue> want(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        std::size_t f = static_cast<std::size_t>(fields[k]);
        CellOf(s_.schema.fields[f], values[f], want[k]);
        if (closest && k > 0) continue;
        where += (where.empty() ? "" : " AND ") + s_.expr[f] + (closest ? ">=$" : "=$") +
                 std::to_string(next++);
        AddCell(params, want[k]);
    }
    std::string sql = s_.select + (where.empty() ? "" : " WHERE " + where) + asc_ + " LIMIT 1";
    Stop();
    if (PXCODE err = s_.conn.Run(sql, params, &one_)) return err;
    onOne_ = true;
    got = one_.Rows() > 0;
    exact = got;
    if (got && closest) {
        std::vector<Value> row(s_.schema.fields.size());
        Read(row);
        SqlValue c;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            std::size_t f = static_cast<std::size_t>(fields[k]);
            CellOf(s_.schema.fields[f], row[f], c);
            if (!(c == want[k])) exact = false;
        }
    }
    return PXSUCCESS;
}

void PgReader::PositionOf(const std::vector<Value>& values, std::int64_t rowid, Position& p) const {
    p.valid = true;
    p.rowid = rowid;
    p.key.resize(order_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) {
        std::size_t f = static_cast<std::size_t>(order_[k]);
        CellOf(s_.schema.fields[f], values[f], p.key[k]);
    }
}

// ---- Structural operations ------------------------------------------------------

// A structural operation's hold on a server table: not open in this process,
// the table lock held exclusively (on a connection of its own, which drops it
// when the hold ends).
struct Exclusive {
    ServerPath sp;
    Connection conn;
    bool exists = false;
    Schema schema;

    PXCODE Acquire(const char* path, bool mustExist) {
        if (PXCODE err = CheckPath(path, sp)) return err;
        if (OpenHere(IdentityOf(sp))) return PXERR_TABLEOPEN;
        if (PXCODE err = conn.Open(sp.uri)) return err;
        return Lock(mustExist);
    }
    // A second table on the same connection (a rename).
    PXCODE AcquireBeside(const char* path, Exclusive& first) {
        if (PXCODE err = CheckPath(path, sp)) return err;
        if (sp.uri != first.sp.uri) return PXERR_INVTABLENAME; // no rename between servers
        if (OpenHere(IdentityOf(sp))) return PXERR_TABLEOPEN;
        if (PXCODE err = conn.Open(sp.uri)) return err;
        return Lock(false);
    }
    PXCODE Lock(bool mustExist) {
        std::int64_t base = 0;
        if (PXCODE err = LockBase(conn, sp.table, base)) return err;
        bool got = false;
        if (PXCODE err =
                TryAdvisory(conn, SlotKey(base, LockSlot::Table), LockMode::Exclusive, got))
            return err;
        if (!got) return PXERR_TABLEBUSY;
        PXCODE err = ReadSchema(conn, sp.table, schema);
        exists = err != PXERR_TABLENOTFOUND;
        if (mustExist) return err;
        return err == PXERR_TABLENOTFOUND ? PXSUCCESS : PXSUCCESS;
    }
    std::string Quoted() const { return QuoteIdent(sp.table); }
    // The name of an index of the table: by its object id, which a rename keeps.
    PXCODE IndexName(const std::string& suffix, std::string& name) {
        Params p;
        p.Bytes(Quoted());
        Result r;
        if (PXCODE err = conn.Run("SELECT to_regclass($1)::oid::int8", p, &r)) return err;
        if (r.Rows() != 1 || r.IsNull(0, 0)) return PXERR_TABLECORRUPT;
        name = "px_" + std::to_string(r.Int(0, 0)) + "_" + suffix;
        return PXSUCCESS;
    }
    // Statements in one transaction; rolled back on failure.
    PXCODE InTransaction(const std::vector<std::pair<std::string, Params>>& steps) {
        if (PXCODE err = conn.Simple("BEGIN")) return err;
        for (auto& [sql, p] : steps)
            if (PXCODE err = conn.Exec(sql, p)) {
                conn.Simple("ROLLBACK");
                return err;
            }
        if (PXCODE err = conn.Simple("COMMIT")) {
            if (conn.InTransaction()) conn.Simple("ROLLBACK");
            return err;
        }
        return PXSUCCESS;
    }
};

Params TextParam(const std::string& s) {
    Params p;
    p.Bytes(s);
    return p;
}

std::string PrimaryColumns(const Schema& s) {
    std::string cols;
    for (int k = 0; k < s.keyFields; ++k) {
        if (k) cols += ',';
        cols += OrderExpr(s.fields[static_cast<std::size_t>(k)], k);
    }
    return cols;
}

class PgStorage final : public Storage {
public:
    PXCODE Exists(const char* path, int& flag) override {
        flag = 0;
        ServerPath sp;
        if (PXCODE err = CheckPath(path, sp)) return err;
        Connection c;
        if (PXCODE err = c.Open(sp.uri)) return err;
        Result r;
        PXCODE err = c.Run("SELECT 1 FROM px_tables WHERE tbl=$1", TextParam(sp.table), &r);
        if (err == PXERR_TABLENOTFOUND) return PXSUCCESS; // no catalog: no tables yet
        if (err) return err;
        flag = r.Rows() > 0 ? 1 : 0;
        return PXSUCCESS;
    }

    PXCODE Create(const char* path, std::vector<FieldDef>& defs) override {
        Exclusive x;
        if (PXCODE err = x.Acquire(path, false)) return err;
        if (PXCODE err = EnsureCatalog(x.conn)) return err;
        std::string q = x.Quoted();
        std::vector<std::pair<std::string, Params>> steps;
        if (x.exists) {
            steps.push_back({"DROP TABLE IF EXISTS " + q, Params()});
            steps.push_back({"DELETE FROM px_tables WHERE tbl=$1", TextParam(x.sp.table)});
        }
        std::string create =
            "CREATE TABLE " + q + "(px_rowid int8 GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
        for (std::size_t i = 0; i < defs.size(); ++i) {
            int n = static_cast<int>(i);
            switch (ColOf(defs[i].kind)) {
            case Col::Text:
                create += ",f" + N(n) + " text,k" + N(n) + " bytea NOT NULL DEFAULT ''";
                break;
            case Col::Real:
                create += ",f" + N(n) + " float8";
                break;
            case Col::Int:
                create += ",f" + N(n) + " int8";
                break;
            }
        }
        steps.push_back({create + ")", Params()});
        Params info;
        info.Bytes(x.sp.table);
        info.Int4(kFormat);
        steps.push_back(
            {"INSERT INTO px_tables(tbl, format, keyfields) VALUES($1, $2, 0)", std::move(info)});
        for (std::size_t i = 0; i < defs.size(); ++i) {
            Params f;
            f.Bytes(x.sp.table);
            f.Int4(static_cast<std::int32_t>(i + 1));
            std::string utf8;
            AnsiToUtf8Into(utf8, defs[i].name.data(), defs[i].name.size());
            f.Bytes(utf8);
            f.Bytes(defs[i].type);
            steps.push_back({"INSERT INTO px_fields VALUES($1, $2, $3, $4)", std::move(f)});
        }
        PXCODE err = x.InTransaction(steps);
        // A server table of that name that is none of ours stays untouched.
        return err == PXERR_INVFILENAME ? PXERR_NOACCESS : err;
    }

    PXCODE Delete(const char* path) override {
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return err;
        return x.InTransaction({{"DROP TABLE " + x.Quoted(), Params()},
                                {"DELETE FROM px_tables WHERE tbl=$1", TextParam(x.sp.table)}});
    }

    PXCODE Rename(const char* from, const char* to) override {
        Exclusive src, dst;
        if (PXCODE err = src.Acquire(from, true)) return err;
        if (PXCODE err = dst.AcquireBeside(to, src)) return err;
        if (dst.exists || src.sp.table == dst.sp.table) return PXERR_INVFILENAME;
        Params p;
        p.Bytes(dst.sp.table);
        p.Bytes(src.sp.table);
        PXCODE err = src.InTransaction(
            {{"ALTER TABLE " + src.Quoted() + " RENAME TO " + dst.Quoted(), Params()},
             {"UPDATE px_tables SET tbl=$1 WHERE tbl=$2", std::move(p)}});
        return err;
    }

    PXCODE KeyAdd(const char* path, int n, const FIELDHANDLE* fields, int mode) override {
        if (n < 1 || !fields || mode < PXPRIMARY || mode > PXINCSECONDARY) return PXERR_INVARG;
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return err;
        Schema& s = x.schema;
        if (PXCODE err = CheckKeyAdd(s, n, fields, mode)) return err;
        std::vector<std::pair<std::string, Params>> steps;
        std::string name;
        if (mode == PXPRIMARY) {
            if (PXCODE err = x.IndexName("p", name)) return err;
            if (s.keyFields == n) {
                steps.push_back({"REINDEX INDEX " + QuoteIdent(name), Params()});
            } else {
                s.keyFields = n;
                steps.push_back({"CREATE UNIQUE INDEX " + QuoteIdent(name) + " ON " + x.Quoted() +
                                     "(" + PrimaryColumns(s) + ")",
                                 Params()});
                Params p;
                p.Int4(n);
                p.Bytes(x.sp.table);
                steps.push_back({"UPDATE px_tables SET keyfields=$1 WHERE tbl=$2", std::move(p)});
            }
        } else {
            int f = fields[0];
            if (PXCODE err = x.IndexName("s" + std::to_string(f), name)) return err;
            steps.push_back({"DROP INDEX IF EXISTS " + QuoteIdent(name), Params()});
            steps.push_back({"CREATE INDEX " + QuoteIdent(name) + " ON " + x.Quoted() + "(" +
                                 OrderExpr(s.fields[static_cast<std::size_t>(f - 1)], f - 1) + "," +
                                 PrimaryColumns(s) + ")",
                             Params()});
            Params p;
            p.Bytes(x.sp.table);
            p.Int4(f);
            p.Int4(mode);
            steps.push_back({"INSERT INTO px_indexes VALUES($1, $2, $3) ON CONFLICT(tbl, field) "
                             "DO UPDATE SET mode=EXCLUDED.mode",
                             std::move(p)});
        }
        return x.InTransaction(steps);
    }

    PXCODE KeyDrop(const char* path, int indexId) override {
        if (indexId < 0) return PXERR_INVARG;
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return err;
        Schema& s = x.schema;
        if (PXCODE err = CheckKeyDrop(s, indexId)) return err;
        std::vector<std::pair<std::string, Params>> steps;
        std::string name;
        auto dropSecondary = [&](int f) -> PXCODE {
            if (PXCODE err = x.IndexName("s" + std::to_string(f), name)) return err;
            steps.push_back({"DROP INDEX IF EXISTS " + QuoteIdent(name), Params()});
            return PXSUCCESS;
        };
        if (indexId == 0) {
            for (auto& [f, mode] : s.secondary)
                if (PXCODE err = dropSecondary(f)) return err;
            if (PXCODE err = x.IndexName("p", name)) return err;
            steps.push_back({"DROP INDEX IF EXISTS " + QuoteIdent(name), Params()});
            steps.push_back({"DELETE FROM px_indexes WHERE tbl=$1", TextParam(x.sp.table)});
            steps.push_back(
                {"UPDATE px_tables SET keyfields=0 WHERE tbl=$1", TextParam(x.sp.table)});
        } else {
            if (PXCODE err = dropSecondary(indexId)) return err;
            Params p;
            p.Bytes(x.sp.table);
            p.Int4(indexId);
            steps.push_back({"DELETE FROM px_indexes WHERE tbl=$1 AND field=$2", std::move(p)});
        }
        return x.InTransaction(steps);
    }

    PXCODE KeyRebuild(const char*, int, int, const FIELDHANDLE*, int, PXSTEPFN progress, void* ctx,
                      PXREBUILDINFO*) override {
        RebuildSteps r(0, 0, nullptr, 0, progress, ctx);
        return r.Fail(0, PXERR_GENERALFAILURE);
    }

    PXCODE Replace(const char* from, const char* to) override {
        Exclusive src, dst;
        if (PXCODE err = src.Acquire(from, true)) return err;
        ServerPath same;
        if (PXCODE err = CheckPath(to, same)) return err;
        if (same.table == src.sp.table) return PXERR_INVFILENAME;
        if (PXCODE err = dst.AcquireBeside(to, src)) return err;
        // One transaction: others find the old table or the new one.
        std::vector<std::pair<std::string, Params>> steps;
        if (dst.exists) {
            steps.push_back({"DROP TABLE " + dst.Quoted(), Params()});
            steps.push_back({"DELETE FROM px_tables WHERE tbl=$1", TextParam(dst.sp.table)});
        }
        Params p;
        p.Bytes(dst.sp.table);
        p.Bytes(src.sp.table);
        steps.push_back({"ALTER TABLE " + src.Quoted() + " RENAME TO " + dst.Quoted(), Params()});
        steps.push_back({"UPDATE px_tables SET tbl=$1 WHERE tbl=$2", std::move(p)});
        return src.InTransaction(steps);
    }

    PXCODE List(const char* dir, std::vector<std::string>& names) override {
        names.clear();
        std::string uri;
        if (PXCODE err = ServerDirectory(dir, uri)) return err;
        Connection c;
        if (PXCODE err = c.Open(uri)) return err;
        Result r;
        PXCODE err = c.Exec("SELECT tbl FROM px_tables", &r);
        if (err == PXERR_TABLENOTFOUND) return PXSUCCESS; // no catalog: no tables yet
        if (err) return err;
        for (int i = 0; i < r.Rows(); ++i) {
            std::string_view utf8 = r.Bytes(i, 0);
            std::string ansi;
            Utf8ToAnsiInto(ansi, utf8.data(), utf8.size());
            names.push_back(std::move(ansi));
        }
        std::sort(names.begin(), names.end());
        return PXSUCCESS;
    }

    PXCODE Identify(const char* path, std::string& identity) override {
        ServerPath sp;
        if (PXCODE err = CheckPath(path, sp)) return err;
        identity = IdentityOf(sp);
        return PXSUCCESS;
    }

    PXCODE Attach(const char* path, bool shared, std::string& identity,
                  std::unique_ptr<TableStore>& out) override {
        auto s = std::make_unique<PgStore>();
        if (PXCODE err = CheckPath(path, s->path)) return err;
        identity = IdentityOf(s->path);
        if (PXCODE err = s->conn.Open(s->path.uri)) return err;
        if (PXCODE err = LockBase(s->conn, s->path.table, s->lockBase)) return err;
        PXCODE err = PXSUCCESS;
        if (!s->TryLock(LockSlot::Table, shared ? LockMode::Shared : LockMode::Exclusive, err))
            return err ? err : shared ? PXERR_TABLELOCKED : PXERR_TABLEBUSY;
        if ((err = ReadSchema(s->conn, s->path.table, s->schema))) return err;
        s->Init();
        out = std::move(s);
        return PXSUCCESS;
    }
};

} // namespace
} // namespace pxengine::pg

namespace pxengine {

Storage& ServerStorage() {
    static pg::PgStorage storage;
    return storage;
}

} // namespace pxengine
