// Tables on a PostgreSQL server.
//
// Each table is a server table of its own name (a quoted identifier) with
//   px_rowid   the row id (identity, primary key of the server table)
//   f<n>       the value of field n (blank = NULL): alpha text; "N", "$"
//              float8; "S", "D", "I", "+", "L", "T", "@" int8 (as in the
//              files); "#n" numeric (the canonical decimal, read back as
//              text); bytes, memos and blobs bytea (a memo as UTF-8; an empty
//              one is a value, unlike NULL)
//   k<n>       for alpha fields in an index: the sort key (sortkey.h), ''
//              when blank; added and filled when an index first needs it
// and its description in the catalog tables px_tables (format, key fields,
// a change counter), px_fields, px_indexes and px_counters (the last number
// of each auto-increment field), shared by all tables of the database.
// Orders compare one expression per field that is never NULL -- the sort key,
// or the value with blank as the lowest value of its type -- so a blank sorts
// first, blank keys collide in the unique primary index like any other key,
// and a position in an order is one row comparison the index answers. Bytes
// compare bytewise, decimals by value. Indexes are named after the table's
// object id, so that a rename keeps them.
//
// Locks. The table lock, the waiting mark and the write lock are advisory
// locks of the server on a key drawn from the table name; the server drops
// them with the connection (a process that dies). Writers take the table's
// catalog row for their transaction, so one writes at a time and the others
// wait for it (lock_timeout: the engine's lock wait, then 137); its change
// counter tells others that the table changed, and the counters of
// auto-increment fields are read and raised under it, so that two
// workstations never give one number twice.
//
// Rebuilding the indexes drops and builds them in one transaction of the
// server; a failure or a lost connection leaves the ones the table had. The
// server keeps its own pages whole, so there is no damaged file to build
// again from its rows here.
#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/sortkey.h"
#include "pxengine/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace pxengine::pg {
namespace {

constexpr int kFormat = 2; // 2: a field of a type after "D" (as in the files)
constexpr const char* kCatalog[] = {"px_tables", "px_fields", "px_indexes", "px_counters"};
// An arbitrary key for the transaction that creates the catalog.
constexpr std::int64_t kCatalogLock = 0x7A6F6C616E; // "zolan"
constexpr int kFirstBatch = 16, kMaxBatch = 4096;
// Appends gathered before they go to the server in one COPY, and row ids
// fetched at once.
constexpr int kAppendBatch = 2048, kIdBlock = 1024, kIdBlockMax = 65536;
// Memory for gathered appends and for one batch of rows read: rows with
// large memos and blobs go in smaller batches.
constexpr std::size_t kPendingBytes = 8u << 20, kBatchBytes = 16u << 20;
// A row as a whole, as in the files (SQLite's limit): beyond it the server
// could not take the row in one message.
constexpr std::size_t kMaxRowBytes = 1000000000;

// How a field is kept in its column(s).
enum class Col : std::uint8_t {
    Plain, // alpha: text
    Text,  // alpha: text, and its sort key beside it (k<n>; fields that are indexed)
    Real,  // float8
    Int,   // int8
    Dec,   // numeric
    Bin,   // bytea: bytes and blobs
    Memo,  // bytea: the memo in UTF-8 (text cannot hold a zero byte)
};

// The column of a new field (alpha fields get their sort key with an index).
Col ColOf(Kind k) {
    switch (StoredAs(k)) {
    case Stored::Text:
        return k == Kind::Alpha ? Col::Plain : Col::Memo;
    case Stored::Real:
        return Col::Real;
    case Stored::Integer:
        return Col::Int;
    case Stored::Decimal:
        return Col::Dec;
    case Stored::Binary:
        break;
    }
    return Col::Bin;
}

bool IsAlpha(Col c) {
    return c == Col::Plain || c == Col::Text;
}

// The column type, and the type the server reports for it (its oid).
const char* SqlType(Col c) {
    switch (c) {
    case Col::Plain:
    case Col::Text:
        return "text";
    case Col::Real:
        return "float8";
    case Col::Int:
        return "int8";
    case Col::Dec:
        return "numeric";
    case Col::Bin:
    case Col::Memo:
        break;
    }
    return "bytea";
}
constexpr unsigned kOidBytea = 17, kOidInt8 = 20;
unsigned TypeOid(Col c) {
    switch (c) {
    case Col::Plain:
    case Col::Text:
        return 25;
    case Col::Real:
        return 701;
    case Col::Int:
        return kOidInt8;
    case Col::Dec:
        return 1700;
    case Col::Bin:
    case Col::Memo:
        break;
    }
    return kOidBytea;
}

std::string N(int i) {
    return std::to_string(i + 1);
}

// The expression field i (0-based) is ordered and compared by.
std::string OrderExpr(Col c, int i) {
    switch (c) {
    case Col::Text:
        return "k" + N(i);
    case Col::Plain: // searched only: equal sort keys are equal texts
        return "coalesce(f" + N(i) + ",'')";
    case Col::Real:
        return "coalesce(f" + N(i) + ",'-Infinity'::float8)";
    case Col::Int:
        return "coalesce(f" + N(i) + ",'-9223372036854775808'::int8)";
    case Col::Dec:
        return "coalesce(f" + N(i) + ",'-Infinity'::numeric)";
    case Col::Bin:
    case Col::Memo:
        break;
    }
    return "coalesce(f" + N(i) + ",''::bytea)";
}

// How field i is selected: decimals as their text.
std::string SelectExpr(Col c, int i) {
    return c == Col::Dec ? "f" + N(i) + "::text" : "f" + N(i);
}

// A decimal in the server's binary form of numeric: the canonical text
// ("-1234.50"), or "-Infinity" (the place of a blank). The server drops
// leading and trailing zero digits itself.
void EncodeNumeric(std::string_view text, std::string& out) {
    auto put16 = [&out](unsigned v) {
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    };
    out.clear();
    if (text == "-Infinity" || text == "Infinity" || text == "NaN") {
        put16(0);
        put16(0);
        put16(text == "NaN" ? 0xC000 : text[0] == '-' ? 0xF000 : 0xD000);
        put16(0);
        return;
    }
    bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) text.remove_prefix(1);
    std::size_t point = text.find('.');
    std::string whole(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? "" : text.substr(point + 1));
    const std::size_t scale = fraction.size();
    whole.insert(0, (4 - whole.size() % 4) % 4, '0');
    fraction.append((4 - fraction.size() % 4) % 4, '0');
    const std::string digits = whole + fraction;
    put16(static_cast<unsigned>(digits.size() / 4));
    put16(static_cast<unsigned>(static_cast<int>(whole.size() / 4) - 1) & 0xFFFF);
    put16(negative ? 0x4000 : 0);
    put16(static_cast<unsigned>(scale));
    for (std::size_t i = 0; i < digits.size(); i += 4) {
        unsigned group = 0;
        for (std::size_t j = i; j < i + 4; ++j)
            group = group * 10 + static_cast<unsigned>(
                                     digits[j] >= '0' && digits[j] <= '9' ? digits[j] - '0' : 0);
        put16(group);
    }
}

// The bytes a value takes on the server, for the limit of a row.
std::size_t StoredBytes(Col c, const Value& v) {
    if (v.blank) return 0;
    switch (c) {
    case Col::Text:
        return v.text.size() * 8; // its sort key beside it
    case Col::Plain:
    case Col::Bin:
        return v.text.size();
    case Col::Memo: {
        std::size_t n = 0;
        for (unsigned char ch : v.text) n += ch < 0x80 ? 1 : ch < 0xA0 ? 3 : 2;
        return n;
    }
    default:
        return 16;
    }
}

// A field value into parameters or a COPY row (both take the same calls);
// scratch and key are reused between calls.
template <class Sink>
void PutValue(Sink& out, Col c, const Value& v, std::string& scratch, std::string& key) {
    if (IsAlpha(c) && (v.blank || v.text.empty())) {
        out.Null();
        if (c == Col::Text) out.Bytes({});
        return;
    }
    if (v.blank) {
        out.Null();
        return;
    }
    switch (c) {
    case Col::Plain:
    case Col::Text:
    case Col::Memo:
        if (IsAscii(v.text.data(), v.text.size())) {
            out.Bytes(v.text);
            if (c == Col::Text) IntlSortKey(v.text.data(), v.text.size(), key);
        } else {
            AnsiToUtf8Into(scratch, v.text.data(), v.text.size());
            out.Bytes(scratch);
            if (c == Col::Text) IntlSortKey(scratch.data(), scratch.size(), key);
        }
        if (c == Col::Text) out.Bytes(key);
        break;
    case Col::Real:
        out.Float8(v.num);
        break;
    case Col::Int:
        out.Int8(v.i);
        break;
    case Col::Dec:
        EncodeNumeric(v.text, scratch);
        out.Bytes(scratch);
        break;
    case Col::Bin:
        out.Bytes(v.text);
        break;
    }
}

// Reads a selected column (SelectExpr) into a buffer value.
void ReadValue(Col c, const Result& r, int row, int col, Value& v) {
    v.bad = false;
    v.blank = r.IsNull(row, col);
    if (v.blank) return;
    switch (c) {
    case Col::Plain:
    case Col::Text:
    case Col::Memo:
        Utf8ToAnsiInto(v.text, r.Value(row, col), static_cast<std::size_t>(r.Length(row, col)));
        v.blank = v.text.empty() && c != Col::Memo; // an empty memo is a value
        break;
    case Col::Real:
        v.num = r.Float(row, col);
        break;
    case Col::Int:
        v.i = r.Int(row, col);
        break;
    case Col::Dec:
    case Col::Bin:
        v.text = r.Bytes(row, col);
        break;
    }
}

// The cell of a value (UTF-8 text for alpha, null for blank) as OrderExpr
// gives it.
void CellOfText(Col c, const char* p, std::size_t n, bool null, SqlValue& cell) {
    cell.s.clear();
    switch (c) {
    case Col::Text:
        cell.type = kCellBlob;
        if (!null && n > 0) IntlSortKey(p, n, cell.s);
        break;
    case Col::Real:
    case Col::Int:
        break; // by number
    case Col::Dec:
        cell.type = kCellText;
        if (null)
            cell.s = "-Infinity";
        else
            cell.s.assign(p, n);
        break;
    case Col::Plain:
    case Col::Bin:
    case Col::Memo:
        cell.type = kCellBlob;
        if (!null) cell.s.assign(p, n);
        break;
    }
}

// The cell of a buffer value.
void CellOf(Col c, const Value& v, SqlValue& cell) {
    if (c == Col::Real) {
        cell.type = kCellReal;
        cell.d = v.blank ? -std::numeric_limits<double>::infinity() : v.num;
    } else if (c == Col::Int) {
        cell.type = kCellInt;
        cell.i = v.blank ? std::numeric_limits<std::int64_t>::min() : v.i;
    } else if ((IsAlpha(c) || c == Col::Memo) && !v.blank &&
               !IsAscii(v.text.data(), v.text.size())) {
        std::string utf8;
        AnsiToUtf8Into(utf8, v.text.data(), v.text.size());
        CellOfText(c, utf8.data(), utf8.size(), false, cell);
    } else {
        CellOfText(c, v.text.data(), v.text.size(), v.blank, cell);
    }
}

// The cell of a selected column (SelectExpr), as CellOf gives it.
void CellOfColumn(Col c, const Result& r, int row, int col, SqlValue& cell) {
    const bool null = r.IsNull(row, col);
    if (c == Col::Real) {
        cell.type = kCellReal;
        cell.d = null ? -std::numeric_limits<double>::infinity() : r.Float(row, col);
    } else if (c == Col::Int) {
        cell.type = kCellInt;
        cell.i = null ? std::numeric_limits<std::int64_t>::min() : r.Int(row, col);
    } else {
        CellOfText(c, r.Value(row, col), static_cast<std::size_t>(r.Length(row, col)), null, cell);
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
    case kCellText: {
        std::string numeric;
        EncodeNumeric(c.s, numeric);
        p.Bytes(numeric);
        break;
    }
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
        if (x.type == kCellInt) {
            c = x.i < y.i ? -1 : x.i > y.i;
        } else if (x.type == kCellReal) {
            c = x.d < y.d ? -1 : x.d > y.d;
        } else if (x.type == kCellText) { // decimals, blank ("-Infinity") first
            const bool bx = x.s == "-Infinity", by = y.s == "-Infinity";
            c = bx || by ? by - bx
                         : DecimalCompare(x.s.data(), static_cast<int>(x.s.size()), y.s.data(),
                                          static_cast<int>(y.s.size()));
        } else {
            c = x.s.compare(y.s) < 0 ? -1 : x.s.compare(y.s) > 0;
        }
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
    if (c.Exec("SELECT to_regclass('px_counters') IS NOT NULL", &r) == 0 && r.Rows() == 1 &&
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
        "CREATE TABLE IF NOT EXISTS px_counters(tbl text NOT NULL REFERENCES px_tables "
        "ON UPDATE CASCADE ON DELETE CASCADE, field int4 NOT NULL, last int8 NOT NULL, "
        "PRIMARY KEY(tbl, field));"
        "COMMIT";
    PXCODE err = c.Simple(sql);
    if (err && c.InTransaction()) c.Simple("ROLLBACK");
    return err;
}

// Reads and checks the description of a table; 120 when the catalog has
// none, 6 when it is damaged or the server table does not match it; cols: how
// each field is kept.
PXCODE ReadSchema(Connection& c, const std::string& table, Schema& schema, std::vector<Col>& cols) {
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
    // The server table must have every column, of its type; alpha fields
    // that are indexed have their sort keys.
    Params q;
    q.Bytes(QuoteIdent(table));
    if ((err = c.Run("SELECT attname::text, atttypid::int8 FROM pg_attribute WHERE "
                     "attrelid=to_regclass($1) AND attnum>0 AND NOT attisdropped",
                     q, &r)))
        return err;
    std::map<std::string, unsigned, std::less<>> columns;
    for (int i = 0; i < r.Rows(); ++i)
        columns[std::string(r.Bytes(i, 0))] = static_cast<unsigned>(r.Int(i, 1));
    auto type = [&](const std::string& name) {
        auto it = columns.find(name);
        return it == columns.end() ? 0u : it->second;
    };
    if (type("px_rowid") != kOidInt8) return PXERR_TABLECORRUPT;
    cols.assign(schema.fields.size(), Col::Plain);
    for (int i = 0; i < n; ++i) {
        Col col = ColOf(schema.fields[static_cast<std::size_t>(i)].kind);
        if (type("f" + N(i)) != TypeOid(col)) return PXERR_TABLECORRUPT;
        const unsigned key = type("k" + N(i));
        const bool indexed = i < schema.keyFields || schema.secondary.count(i + 1);
        if (col == Col::Plain && key == kOidBytea)
            col = Col::Text;
        else if (key != 0 || (indexed && col == Col::Plain))
            return PXERR_TABLECORRUPT;
        cols[static_cast<std::size_t>(i)] = col;
    }
    return PXSUCCESS;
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

// Lets go of every lock of the connection before it closes: the server
// would drop them a moment after the close, and another program's open or
// structural operation right after ours would find them still held.
void ReleaseAll(Connection& c) {
    if (!c.IsOpen()) return;
    if (c.InTransaction()) c.Simple("ROLLBACK");
    c.Simple("SELECT pg_advisory_unlock_all()");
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
    std::vector<Col> cols;         // how each field is kept
    std::vector<std::string> expr; // order expression per field
    std::int64_t lockBase = 0;
    LockMode held[3] = {LockMode::None, LockMode::None, LockMode::None};
    bool bumped = false;   // our open transaction counted itself in the change counter
    bool hasBlobs = false; // memos or blobs: rows may be large
    long lockTimeoutMs = -1;
    // Appends that cannot collide -- a key above every key of the table, while
    // our transaction keeps other writers out, or a table without keys -- wait
    // here and go in one COPY before anything else reads or writes.
    std::string pending;
    int pendingRows = 0;
    std::string copySql;
    bool topKnown = false;
    std::vector<SqlValue> top; // the highest key (empty: no rows)
    std::int64_t nextId = 0, lastId = -1, idBlock = kIdBlock;
    Connection::CopyRow copyRow;
    std::string scratch, keyScratch;
    // The counters of auto-increment fields as our open write transaction has
    // read or raised them; nobody else changes them while it holds the
    // table's catalog row. Raised ones are written before it commits.
    struct Counter {
        std::int64_t last = 0;
        bool raised = false;
    };
    std::map<int, Counter> counters;
    // The definitions of the secondary indexes a load dropped in the open
    // transaction.
    std::vector<std::string> dropped;
    // The last count outside our transactions, and the change counter it
    // belongs to (-1: none).
    std::int64_t countVersion = -1, countKept = 0;

    ~PgStore() override { ReleaseAll(conn); }

    PXCODE Init() {
        quoted = QuoteIdent(path.table);
        select = "SELECT px_rowid";
        insertSql = "INSERT INTO " + quoted + "(";
        std::string values, sets;
        int next = 1;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            const FieldDef& f = schema.fields[i];
            int n = static_cast<int>(i);
            const Col col = cols[i];
            select += "," + SelectExpr(col, n);
            insertSql += (i ? ",f" : "f") + N(n);
            values += (i ? ",$" : "$") + std::to_string(next);
            sets += (i ? ",f" : "f") + N(n) + "=$" + std::to_string(next++);
            if (col == Col::Text) {
                insertSql += ",k" + N(n);
                values += ",$" + std::to_string(next);
                sets += ",k" + N(n) + "=$" + std::to_string(next++);
            }
            expr.push_back(OrderExpr(col, n));
            hasBlobs |= IsBlob(f.kind);
        }
        select += " FROM " + quoted;
        copySql = "COPY " + quoted + "(px_rowid," + insertSql.substr(insertSql.find('(') + 1) +
                  ") FROM STDIN (FORMAT binary)";
        insertSql += ") VALUES(" + values + ") ON CONFLICT DO NOTHING RETURNING px_rowid";
        updateSql =
            "UPDATE " + quoted + " SET " + sets + " WHERE px_rowid=$" + std::to_string(next);
        return PXSUCCESS;
    }

    void AddValues(Params& p, const std::vector<Value>& values) {
        for (std::size_t i = 0; i < schema.fields.size(); ++i)
            PutValue(p, cols[i], values[i], scratch, keyScratch);
    }

    // 54 for a row larger than a row may be (nothing is sent).
    PXCODE CheckRowSize(const std::vector<Value>& values) const {
        if (!hasBlobs) return PXSUCCESS;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < schema.fields.size(); ++i)
            bytes += StoredBytes(cols[i], values[i]);
        return bytes > kMaxRowBytes ? 54 : PXSUCCESS; // "Invalid size for Blob"
    }

    // Sends the gathered appends into a COPY left open, so that the server
    // stores them while more are gathered here.
    PXCODE Send() {
        if (pendingRows == 0) return PXSUCCESS;
        PXCODE err = conn.CopyOpen() ? PXSUCCESS : conn.CopyBegin(copySql);
        if (!err) err = conn.CopyPut(pending);
        if (err && conn.CopyOpen()) conn.CopyEnd(true);
        pending.clear();
        pendingRows = 0;
        return err;
    }

    // Every gathered append is stored (or the failure is known).
    PXCODE Flush() {
        if (PXCODE err = Send()) return err;
        return conn.CopyOpen() ? conn.CopyEnd() : PXSUCCESS;
    }

    // Row ids for gathered appends, taken from the table's sequence a block at
    // a time. Only a write transaction takes them, and it holds the table's
    // catalog row, so nobody draws from the sequence between our nextval and
    // setval: the block is one run, taken in one step however large.
    PXCODE NextRowId(std::int64_t& id) {
        if (nextId > lastId) {
            // A load takes ever larger blocks: each one ends the open COPY.
            if (conn.CopyOpen() || pendingRows > 0)
                idBlock = std::min<std::int64_t>(idBlock * 2, kIdBlockMax);
            Params p;
            p.Bytes(quoted);
            p.Int8(idBlock);
            Result r;
            if (PXCODE err = conn.Run("SELECT setval(s::regclass, nextval(s::regclass) + $2::int8 "
                                      "- 1) FROM pg_get_serial_sequence($1, 'px_rowid') AS s",
                                      p, &r))
                return err;
            if (r.Rows() != 1 || r.IsNull(0, 0)) return PXERR_GENERALFAILURE;
            lastId = r.Int(0, 0);
            nextId = lastId - idBlock + 1;
        }
        id = nextId++;
        return PXSUCCESS;
    }

    // Whether an append of these values may wait: its key is above every key.
    PXCODE MayGather(const std::vector<Value>& values, bool& may) {
        may = true;
        if (schema.keyFields == 0) return PXSUCCESS;
        const std::size_t nk = static_cast<std::size_t>(schema.keyFields);
        if (!topKnown) {
            std::string sql = "SELECT ", desc = " ORDER BY ";
            for (std::size_t k = 0; k < nk; ++k) {
                sql += (k ? "," : "") + SelectExpr(cols[k], static_cast<int>(k));
                desc += (k ? "," : "") + expr[k] + " DESC";
            }
            Result r;
            if (PXCODE err = conn.Run(sql + " FROM " + quoted + desc + " LIMIT 1", Params(), &r))
                return err;
            top.assign(r.Rows() == 1 ? nk : 0, SqlValue());
            for (std::size_t k = 0; k < top.size(); ++k)
                CellOfColumn(cols[k], r, 0, static_cast<int>(k), top[k]);
            topKnown = true;
        }
        std::vector<SqlValue> key(nk);
        for (std::size_t k = 0; k < nk; ++k) CellOf(cols[k], values[k], key[k]);
        may = top.empty() || ComparePlace(key, top) > 0;
        if (may) top = std::move(key);
        return PXSUCCESS;
    }

    void Gather(std::int64_t rowid, const std::vector<Value>& values) {
        Connection::CopyRow& row = copyRow;
        int n = 1;
        for (Col c : cols) n += c == Col::Text ? 2 : 1;
        row.Start(n);
        row.Int8(rowid);
        for (std::size_t i = 0; i < schema.fields.size(); ++i)
            PutValue(row, cols[i], values[i], scratch, keyScratch);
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
            CellOf(cols[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)], c);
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

    // Counting a large table takes the server a pass over it, so a count
    // outside our transactions is kept until the table's change counter
    // moves. The counter is read first: a change committed between the two
    // reads leaves a count newer than its counter, which the next call
    // replaces.
    PXCODE Count(std::int64_t& n) override {
        if (PXCODE err = Flush()) return err;
        const std::int64_t version = InOurTxn() ? -1 : DataVersion();
        if (version >= 0 && version == countVersion) {
            n = countKept;
            return PXSUCCESS;
        }
        Result r;
        if (PXCODE err = conn.Run("SELECT count(*) FROM " + quoted, Params(), &r)) return err;
        n = r.Int(0, 0);
        countVersion = version;
        countKept = n;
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
        if (PXCODE err = CheckRowSize(values)) return err;
        bool may = false;
        if (PXCODE err = MayGather(values, may)) return err;
        if (may) {
            if (PXCODE err = NextRowId(rowid)) return err;
            Gather(rowid, values);
            return pendingRows >= kAppendBatch || pending.size() >= kPendingBytes ? Send()
                                                                                  : PXSUCCESS;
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
        if (PXCODE err = CheckRowSize(values)) return err;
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

    bool InOurTxn() const { return bumped && conn.InTransaction(); }

    PXCODE ReadCounter(int field, std::int64_t& last) override {
        last = 0;
        const bool txn = InOurTxn();
        if (auto it = counters.find(field); txn && it != counters.end()) {
            last = it->second.last;
            return PXSUCCESS;
        }
        Params p;
        p.Bytes(path.table);
        p.Int4(field + 1);
        Result r;
        if (PXCODE err = conn.Run("SELECT last FROM px_counters WHERE tbl=$1 AND field=$2", p, &r))
            return err;
        if (r.Rows() == 1) last = r.Int(0, 0);
        if (last < 0 || last > kMaxLong) return PXERR_TABLECORRUPT;
        if (txn) counters[field].last = last;
        return PXSUCCESS;
    }

    PXCODE SaveCounter(int field, std::int64_t last) {
        Params p;
        p.Bytes(path.table);
        p.Int4(field + 1);
        p.Int8(last);
        return conn.Run("INSERT INTO px_counters VALUES($1, $2, $3) ON CONFLICT(tbl, field) "
                        "DO UPDATE SET last=greatest(px_counters.last, EXCLUDED.last)",
                        p);
    }

    PXCODE WriteCounter(int field, std::int64_t last) override {
        if (!InOurTxn()) return SaveCounter(field, last);
        std::int64_t now = 0;
        if (PXCODE err = ReadCounter(field, now)) return err;
        if (last > now) counters[field] = Counter{last, true};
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
        counters.clear();
        return PXSUCCESS;
    }

    // What belongs to one transaction only.
    // (Row ids taken from the sequence stay ours after the transaction: the
    // server never hands them out again.)
    void TxnGone() {
        bumped = false;
        topKnown = false;
        counters.clear();
    }

    PXCODE Commit() override {
        PXCODE err = Flush();
        for (auto& [field, c] : counters)
            if (!err && c.raised) err = SaveCounter(field, c.last);
        TxnGone();
        if (!TxnOpen()) return err ? err : PXERR_GENERALFAILURE;
        if (err) {
            conn.Simple("ROLLBACK");
            return err;
        }
        Result r;
        err = conn.Exec("COMMIT", &r);
        if (err) {
            if (conn.InTransaction()) conn.Simple("ROLLBACK");
            return err;
        }
        // The server answers an aborted transaction's COMMIT with a rollback.
        return std::strcmp(r.Status(), "COMMIT") == 0 ? PXSUCCESS : PXERR_GENERALFAILURE;
    }

    void Rollback() override {
        TxnGone();
        dropped.clear();
        pending.clear();
        pendingRows = 0;
        if (conn.CopyOpen()) conn.CopyEnd(true);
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

    // Dropping an index keeps every other session off the table until the
    // load commits, so a load drops them only while nobody else may have the
    // table open (our table lock exclusive: a full lock, an exclusive
    // session). A drop that fails (a lock wait that ran out) leaves the load
    // as it was.
    bool DropSecondary() override {
        if (held[static_cast<int>(LockSlot::Table)] != LockMode::Exclusive || !InOurTxn() ||
            Flush())
            return false;
        Params p;
        p.Bytes(quoted);
        Result r;
        if (conn.Run("SELECT c.relname, pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN "
                     "pg_class c ON c.oid=i.indexrelid WHERE i.indrelid=to_regclass($1) AND "
                     "NOT i.indisunique ORDER BY c.relname",
                     p, &r) ||
            r.Rows() == 0)
            return false;
        if (conn.Simple("SAVEPOINT px_load")) return false;
        PXCODE err = PXSUCCESS;
        std::vector<std::string> defs;
        for (int i = 0; !err && i < r.Rows(); ++i) {
            err = conn.Exec("DROP INDEX " + QuoteIdent(std::string(r.Bytes(i, 0))));
            defs.emplace_back(r.Bytes(i, 1));
        }
        if (err) {
            conn.Simple("ROLLBACK TO SAVEPOINT px_load; RELEASE SAVEPOINT px_load");
            return false;
        }
        if (conn.Simple("RELEASE SAVEPOINT px_load")) return false;
        dropped = std::move(defs);
        return true;
    }
    PXCODE BuildSecondary() override {
        if (PXCODE err = Flush()) return err;
        // The sorts of the builds may use more memory than a statement.
        if (!dropped.empty())
            if (PXCODE err = conn.Simple("SET LOCAL maintenance_work_mem='256MB'")) return err;
        for (const std::string& def : dropped)
            if (PXCODE err = conn.Exec(def)) return err;
        dropped.clear();
        return PXSUCCESS;
    }
    void LoadEnded() override { dropped.clear(); } // a rollback has brought them back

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
    const int rows = batch_.Rows();
    full_ = rows == size_;
    int grown = std::min(size_ * 4, kMaxBatch);
    if (s_.hasBlobs && rows > 0) { // as many rows as fit in the memory of a batch
        std::size_t bytes = 0;
        const int cols = batch_.Columns();
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c) bytes += static_cast<std::size_t>(batch_.Length(i, c));
        const std::size_t perRow = bytes / static_cast<std::size_t>(rows) + 1;
        grown = static_cast<int>(
            std::clamp<std::size_t>(kBatchBytes / perRow, 1, static_cast<std::size_t>(grown)));
    }
    size_ = grown;
    got = rows > 0;
    running_ = got;
    return PXSUCCESS;
}

PXCODE PgReader::Start(bool forward, const Position* anchor, bool& got) {
    forward_ = forward;
    size_ = s_.hasBlobs ? 1 : kFirstBatch;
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
    for (std::size_t k = 0; k < order_.size(); ++k) {
        int f = order_[k];
        CellOfColumn(s_.cols[static_cast<std::size_t>(f)], r, row, f + 1, p.key[k]);
    }
}

void PgReader::Read(std::vector<Value>& out) const {
    const Result& r = Landed();
    int row = LandedRow();
    const auto& fields = s_.schema.fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
        ReadValue(s_.cols[i], r, row, static_cast<int>(i) + 1, out[i]);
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
        CellOf(s_.cols[f], values[f], want[k]);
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
            CellOf(s_.cols[f], row[f], c);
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
        CellOf(s_.cols[f], values[f], p.key[k]);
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
    std::vector<Col> cols;

    ~Exclusive() { ReleaseAll(conn); }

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
        PXCODE err = ReadSchema(conn, sp.table, schema, cols);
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
    // Sort keys beside the alpha fields among `fields` (0-based) that have
    // none, for an index on them: the columns are added and filled from the
    // rows inside the open transaction.
    PXCODE Sort(const std::vector<int>& fields) {
        std::vector<int> add;
        for (int f : fields)
            if (cols[static_cast<std::size_t>(f)] == Col::Plain &&
                std::find(add.begin(), add.end(), f) == add.end())
                add.push_back(f);
        if (add.empty()) return PXSUCCESS;
        const std::string q = Quoted();
        std::string sel = "SELECT px_rowid", any, keys = "CREATE TEMP TABLE px_keys(px_rowid int8",
                    set;
        for (int f : add) {
            if (PXCODE err = conn.Exec("ALTER TABLE " + q + " ADD COLUMN k" + N(f) +
                                       " bytea NOT NULL DEFAULT ''"))
                return err;
            sel += ",f" + N(f);
            any += (any.empty() ? "f" : " OR f") + N(f) + " IS NOT NULL";
            keys += ",k" + N(f) + " bytea";
            set += (set.empty() ? "k" : ",k") + N(f) + "=t.k" + N(f);
        }
        if (PXCODE err = conn.Exec(keys + ") ON COMMIT DROP")) return err;
        sel += " FROM " + q + " WHERE px_rowid>$1 AND (" + any + ") ORDER BY px_rowid LIMIT $2";
        constexpr int kRows = 10000;
        std::int64_t after = std::numeric_limits<std::int64_t>::min();
        Connection::CopyRow row;
        std::string key;
        for (int got = kRows; got == kRows;) {
            Params p;
            p.Int8(after);
            p.Int8(kRows);
            Result r;
            if (PXCODE err = conn.Exec(sel, p, &r)) return err;
            if ((got = r.Rows()) == 0) break;
            PXCODE err = conn.CopyBegin("COPY px_keys FROM STDIN (FORMAT binary)");
            for (int i = 0; !err && i < got; ++i) {
                row.Start(1 + static_cast<int>(add.size()));
                row.Int8(r.Int(i, 0));
                for (std::size_t j = 1; j <= add.size(); ++j) {
                    const int c = static_cast<int>(j);
                    key.clear();
                    if (!r.IsNull(i, c))
                        IntlSortKey(r.Value(i, c), static_cast<std::size_t>(r.Length(i, c)), key);
                    row.Bytes(key);
                }
                err = conn.CopyPut(row);
            }
            PXCODE end = conn.CopyEnd(err != PXSUCCESS);
            if (err || end) return err ? err : end;
            after = r.Int(got - 1, 0);
        }
        if (PXCODE err = conn.Exec("UPDATE " + q + " SET " + set + " FROM px_keys t WHERE " + q +
                                   ".px_rowid=t.px_rowid"))
            return err;
        for (int f : add) cols[static_cast<std::size_t>(f)] = Col::Text;
        return PXSUCCESS;
    }
    // Statements in one transaction, after `first` (sort keys); rolled back
    // on failure.
    PXCODE InTransaction(const std::vector<std::pair<std::string, Params>>& steps,
                         const std::vector<int>& sorted = {}) {
        if (PXCODE err = conn.Simple("BEGIN")) return err;
        if (PXCODE err = Sort(sorted)) {
            conn.Simple("ROLLBACK");
            return err;
        }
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

// An index on a field orders it by its sort key (Exclusive::Sort adds it).
Col Indexed(Col c) {
    return c == Col::Plain ? Col::Text : c;
}

std::string PrimaryColumns(const Schema& s, const std::vector<Col>& cols) {
    std::string list;
    for (int k = 0; k < s.keyFields; ++k) {
        if (k) list += ',';
        list += OrderExpr(Indexed(cols[static_cast<std::size_t>(k)]), k);
    }
    return list;
}

// The columns of the secondary index on field f (1-based): the field, then the key.
std::string SecondaryColumns(const Schema& s, const std::vector<Col>& cols, int f) {
    return OrderExpr(Indexed(cols[static_cast<std::size_t>(f - 1)]), f - 1) + "," +
           PrimaryColumns(s, cols);
}

// The fields (0-based) an index on the key and on field f (1-based, 0: none) orders.
std::vector<int> IndexFields(const Schema& s, int f) {
    std::vector<int> fields;
    for (int k = 0; k < s.keyFields; ++k) fields.push_back(k);
    if (f > 0) fields.push_back(f - 1);
    return fields;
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
        int format = 1;
        for (std::size_t i = 0; i < defs.size(); ++i) {
            int n = static_cast<int>(i);
            Col col = ColOf(defs[i].kind);
            create += ",f" + N(n) + " " + SqlType(col);
            if (NeedsFormat2(defs[i].kind)) format = 2;
        }
        steps.push_back({create + ")", Params()});
        Params info;
        info.Bytes(x.sp.table);
        info.Int4(format);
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
                                     "(" + PrimaryColumns(s, x.cols) + ")",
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
                                 SecondaryColumns(s, x.cols, f) + ")",
                             Params()});
            Params p;
            p.Bytes(x.sp.table);
            p.Int4(f);
            p.Int4(mode);
            steps.push_back({"INSERT INTO px_indexes VALUES($1, $2, $3) ON CONFLICT(tbl, field) "
                             "DO UPDATE SET mode=EXCLUDED.mode",
                             std::move(p)});
        }
        return x.InTransaction(steps, IndexFields(s, mode == PXPRIMARY ? 0 : fields[0]));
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

    PXCODE KeyRebuild(const char* path, int nKeyFields, int nSec, const FIELDHANDLE* secFields,
                      int secMode, PXSTEPFN progress, void* ctx, PXREBUILDINFO* info) override {
        PXREBUILDINFO scratch;
        *(info ? info : &scratch) = PXREBUILDINFO(); // nothing is ever built from rows here
        RebuildSteps r(nKeyFields, nSec, secFields, secMode, progress, ctx);
        if (nKeyFields < 1 || nSec < 0 || (nSec > 0 && !secFields) ||
            (secMode != PXSECONDARY && secMode != PXINCSECONDARY))
            return r.Fail(0, PXERR_INVARG);
        // Held exclusively from here to the end: nobody opens the table between
        // the drop and the last index.
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return r.Fail(0, err);
        if (PXCODE err = CheckRebuild(x.schema, r)) return r.Fail(0, err);
        r.Begin(0);
        std::string primary;
        std::vector<std::string> secondary(static_cast<std::size_t>(nSec));
        if (PXCODE err = x.IndexName("p", primary)) return r.Fail(0, err);
        for (int i = 0; i < nSec; ++i)
            if (PXCODE err = x.IndexName("s" + std::to_string(secFields[i]),
                                         secondary[static_cast<std::size_t>(i)]))
                return r.Fail(0, err);
        if (x.schema.keyFields == 0) r.Report(0, PXERR_TABLENOTINDEXED); // as PXKeyDrop
        int step = 0;
        PXCODE err = RebuildInTransaction(x, r, primary, secondary, step);
        if (err && x.conn.InTransaction()) x.conn.Simple("ROLLBACK");
        return err ? r.Fail(step, err) : PXSUCCESS;
    }

    // Drops every index of the table but its row ids' and builds the wanted
    // ones, in one transaction that the caller rolls back on failure; step
    // tells where a failure came.
    static PXCODE RebuildInTransaction(Exclusive& x, RebuildSteps& r, const std::string& primary,
                                       const std::vector<std::string>& secondary, int& step) {
        Connection& c = x.conn;
        Schema& s = x.schema;
        const Params table = TextParam(x.sp.table);
        step = 0;
        long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(LockWait()).count());
        if (PXCODE err =
                c.Simple("BEGIN;SET LOCAL lock_timeout=" + std::to_string(std::max(ms, 1L)) +
                         ";SET LOCAL maintenance_work_mem='128MB';LOCK TABLE " + x.Quoted() +
                         " IN ACCESS EXCLUSIVE MODE"))
            return err;
        Result list;
        if (PXCODE err = c.Exec("SELECT i.indexrelid::regclass::text FROM pg_index i WHERE "
                                "i.indrelid=to_regclass($1) AND NOT i.indisprimary",
                                TextParam(x.Quoted()), &list))
            return err;
        for (int i = 0; i < list.Rows(); ++i)
            if (PXCODE err = c.Exec("DROP INDEX " + std::string(list.Bytes(i, 0)))) return err;
        if (PXCODE err = c.Exec("DELETE FROM px_indexes WHERE tbl=$1", table)) return err;
        if (PXCODE err = c.Exec("UPDATE px_tables SET keyfields=0 WHERE tbl=$1", table)) return err;
        step = 1;
        r.Begin(step);
        s.keyFields = r.nKey;
        s.secondary.clear();
        std::vector<int> wanted = IndexFields(s, 0);
        for (int i = 0; i < r.nSec; ++i) wanted.push_back(r.sec[i] - 1);
        if (PXCODE err = x.Sort(wanted)) return err;
        Params keys;
        keys.Int4(r.nKey);
        keys.Bytes(x.sp.table);
        if (PXCODE err = c.Exec("CREATE UNIQUE INDEX " + QuoteIdent(primary) + " ON " + x.Quoted() +
                                "(" + PrimaryColumns(s, x.cols) + ")"))
            return err;
        if (PXCODE err = c.Exec("UPDATE px_tables SET keyfields=$1 WHERE tbl=$2", keys)) return err;
        for (int i = 0; i < r.nSec; ++i) {
            step = 2 + i;
            r.Begin(step);
            const int f = r.sec[i];
            if (s.secondary.count(f)) continue;
            if (PXCODE err =
                    c.Exec("CREATE INDEX " + QuoteIdent(secondary[static_cast<std::size_t>(i)]) +
                           " ON " + x.Quoted() + "(" + SecondaryColumns(s, x.cols, f) + ")"))
                return err;
            Params reg;
            reg.Bytes(x.sp.table);
            reg.Int4(f);
            reg.Int4(r.secMode);
            if (PXCODE err = c.Exec("INSERT INTO px_indexes VALUES($1, $2, $3)", reg)) return err;
            s.secondary[f] = r.secMode;
        }
        step = r.LastStep();
        Result done;
        if (PXCODE err = c.Exec("COMMIT", &done)) return err;
        return std::strcmp(done.Status(), "COMMIT") == 0 ? PXSUCCESS : PXERR_GENERALFAILURE;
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
        if ((err = ReadSchema(s->conn, s->path.table, s->schema, s->cols))) return err;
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
