// Tables as SQLite files. A table at path P is the file P.DB:
//   records      one column per field, named like the field ("A" and memos
//                as TEXT, "N" and "$" as REAL, "S", "D", "I", "+", "L", "T",
//                "@" as INTEGER, BCD as TEXT, bytes and blobs as BLOB;
//                blank = NULL)
//   px_fields    field number, name and type text
//   px_info      format version, number of primary key fields, the last
//                number of each counter field ("autoinc:<field>")
//   px_indexes   the secondary indexes (field, mode)
//   px_primary   unique index over the first n fields (the primary index)
//   px_sec_<f>   secondary index on field f, ties broken by the primary key
// Alpha columns compare in the international order (collation PX_INTL), BCD
// columns numerically (PX_DEC). Any SQLite tool can read the file; writing it
// needs the collations. Tables with a type of the old side tables are of
// format 2, which older engines refuse as newer (92) rather than as damaged.
//
// The locks between processes are byte locks on the lock file P.LCK (one
// byte per lock slot), opened without following links. In a folder on a
// network file system the table keeps a rollback journal instead of the
// write-ahead log, which needs memory shared on one machine.
#include "pxengine/storage/netfs.h"
#include "pxengine/storage/storage.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pxengine {

namespace {

constexpr int kFormat2 = 2; // a table with a type of the old side tables

// ---- Statements ----------------------------------------------------------------

// A prepared statement, finalized when the holder goes.
class Stmt {
public:
    Stmt() = default;
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    ~Stmt() {
        if (s_) sqlite3_finalize(s_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept {
        if (this != &o) {
            if (s_) sqlite3_finalize(s_);
            s_ = o.s_;
            o.s_ = nullptr;
        }
        return *this;
    }
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_ = nullptr;
};

// Resets a statement on scope exit (for the cached ones).
struct ResetOnExit {
    sqlite3_stmt* s;
    ~ResetOnExit() {
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
};

PXCODE MapCode(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return PXSUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return PXERR_LOCKTIMEOUT;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return PXERR_TABLECORRUPT;
    case SQLITE_CONSTRAINT:
        return (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                   ? PXERR_KEYVIOL
                   : PXERR_GENERALFAILURE;
    case SQLITE_FULL:
        return PXERR_OUTOFDISK;
    case SQLITE_NOMEM:
        return PXERR_OUTOFMEMORY;
    case SQLITE_TOOBIG: // a row of memos and blobs over SQLite's limit of 10^9 bytes
        return 54;      // "Invalid size for Blob"
    case SQLITE_READONLY:
        return PXERR_TABLEWRITEPROT;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return PXERR_NOACCESS;
    case SQLITE_CANTOPEN:
        return PXERR_FILENOTFOUND;
    case SQLITE_IOERR:
        return rc == SQLITE_IOERR_SHORT_READ ? PXERR_TABLECORRUPT : PXERR_GENERALFAILURE;
    default:
        return PXERR_GENERALFAILURE;
    }
}

PXCODE MapSqlite(int rc) {
    return Noted(MapCode(rc));
}

// The errno of the last failed call on a file of the connection.
int FileErrno(sqlite3* db, int pointerOp) {
    sqlite3_file* file = nullptr;
    int e = 0;
    if (sqlite3_file_control(db, "main", pointerOp, &file) == SQLITE_OK && file && file->pMethods &&
        file->pMethods->xFileControl)
        file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &e);
    return e;
}

// The connection's last error, with the system's reason.
PXCODE MapDb(sqlite3* db) {
    int rc = sqlite3_extended_errcode(db);
    if (rc != SQLITE_IOERR_SHORT_READ &&
        ((rc & 0xFF) == SQLITE_IOERR || (rc & 0xFF) == SQLITE_FULL)) {
        // What the system said tells a full disk from a file-size limit. The
        // connection's errno may be stale; the file that failed keeps its own.
        for (int e : {FileErrno(db, SQLITE_FCNTL_JOURNAL_POINTER),
                      FileErrno(db, SQLITE_FCNTL_FILE_POINTER), sqlite3_system_errno(db)}) {
            switch (e) {
            case EFBIG:
                return Noted(PXERR_TABLEFULL);
            case ENOSPC:
            case EDQUOT:
                return Noted(PXERR_OUTOFDISK);
            case EROFS:
                return Noted(PXERR_DISKWRITEPROT);
            default:
                break;
            }
        }
    }
    return MapSqlite(rc);
}

PXCODE MapErrno(int e) {
    switch (e) {
    case ENOENT:
        return PXERR_TABLENOTFOUND;
    case ENOTDIR:
        return PXERR_DIRNOTFOUND;
    case EACCES:
    case EPERM:
        return PXERR_NOACCESS;
    case EROFS:
        return PXERR_DISKWRITEPROT;
    case ENOSPC:
    case EDQUOT:
        return PXERR_OUTOFDISK;
    case ENAMETOOLONG:
        return PXERR_INVTABLENAME;
    case EBUSY:
        return 3; // "File is busy"
    case ENOMEM:
        return PXERR_OUTOFMEMORY;
    default:
        return PXERR_GENERALFAILURE;
    }
}

struct Paths {
    std::string base, db, lck;
};

PXCODE MakePaths(const char* path, Paths& p) {
    if (!path || !*path) return PXERR_INVTABLENAME;
    std::string_view v(path);
    if (v.back() == '/') return PXERR_INVTABLENAME;
    p.base = platform::NativePath(v);
    if (p.base.size() + 8 >= platform::kMaxPath) return PXERR_INVTABLENAME;
    p.db = p.base + ".DB";
    p.lck = p.base + ".LCK";
    return PXSUCCESS;
}

std::string DirOf(const std::string& path) {
    std::size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return path.substr(0, s);
}

bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a table file is missing: its directory, or only the file.
PXCODE MissingCode(const std::string& db) {
    return IsDir(DirOf(db)) ? PXERR_TABLENOTFOUND : PXERR_DIRNOTFOUND;
}

// ---- Lock file P.LCK, one byte per slot (LockSlot: table, waiting, write).

off_t ByteOf(LockSlot slot) {
    return static_cast<off_t>(slot);
}

short FcntlType(LockMode m) {
    return m == LockMode::Exclusive ? F_WRLCK : m == LockMode::Shared ? F_RDLCK : F_UNLCK;
}

bool SetLock(int fd, short type, off_t start) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Opens the lock file without following a link; anything but a plain file
// there (a link, a folder, a pipe) is refused, so that a planted link never
// makes the engine create or lock a file elsewhere.
int OpenLockFile(const std::string& lck, bool readOnlyOk, PXCODE& err) {
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(lck.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (fd < 0 && readOnlyOk && (errno == EACCES || errno == EROFS))
        fd = ::open(lck.c_str(), O_RDONLY | kFlags);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
            err = PXERR_LOCKFILE;
        else
            err = errno == ENOENT ? MissingCode(lck) : MapErrno(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        err = PXERR_LOCKFILE;
        return -1;
    }
    return fd;
}

// Locks the table byte of the lock file; -1 with err set when that fails.
// Re-checks that the file locked is still the one under that name (a delete
// may have removed it in between).
int LockTable(const std::string& lck, short type, PXCODE conflict, PXCODE& err) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = OpenLockFile(lck, type == F_RDLCK, err);
        if (fd < 0) return -1;
        if (!SetLock(fd, type, ByteOf(LockSlot::Table))) {
            int e = errno;
            ::close(fd);
            err = (e == EAGAIN || e == EACCES) ? conflict : MapErrno(e);
            return -1;
        }
        struct stat a, b;
        if (::fstat(fd, &a) == 0 && ::lstat(lck.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino)
            return fd;
        ::close(fd);
    }
    err = PXERR_GENERALFAILURE;
    return -1;
}

int Collate(void*, int na, const void* a, int nb, const void* b) {
    return IntlCompare(a, na, b, nb);
}
int CollateDecimal(void*, int na, const void* a, int nb, const void* b) {
    return DecimalCompare(a, na, b, nb);
}
void AddCollations(sqlite3* db) {
    sqlite3_create_collation_v2(db, kIntlCollation, SQLITE_UTF8, nullptr, Collate, nullptr);
    sqlite3_create_collation_v2(db, kDecimalCollation, SQLITE_UTF8, nullptr, CollateDecimal,
                                nullptr);
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The journal of a table file: the write-ahead log, or a rollback journal in
// a folder on a network file system.
const char* JournalMode(const std::string& db) {
    return NetworkFileSystem(DirOf(db)).empty() ? "PRAGMA journal_mode=WAL"
                                                : "PRAGMA journal_mode=DELETE";
}

// A file name as a URI (for the parameters of a read-only open).
std::string FileUri(const std::string& path) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char* const kHex = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[c & 15];
        } else {
            uri += c;
        }
    }
    return uri;
}

off_t FileSize(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

bool StepRow(sqlite3_stmt* s, int& rc) {
    rc = sqlite3_step(s);
    return rc == SQLITE_ROW;
}

// A text column as stored; false for anything else (NULL, a number) and for
// text with a zero byte in it.
bool ColumnText(sqlite3_stmt* s, int col, std::string& out) {
    if (sqlite3_column_type(s, col) != SQLITE_TEXT) return false;
    const unsigned char* p = sqlite3_column_text(s, col);
    int n = sqlite3_column_bytes(s, col);
    if (!p || n < 0) return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    return out.find('\0') == std::string::npos;
}

bool ColumnInt(sqlite3_stmt* s, int col, std::int64_t& out) {
    if (sqlite3_column_type(s, col) != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(s, col);
    return true;
}

PXCODE PrepareSchema(sqlite3* db, const char* sql, Stmt& out) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        PXCODE err = MapDb(db);
        // A missing table or column: not a table of ours, or a damaged one.
        return err == PXERR_GENERALFAILURE ? PXERR_TABLECORRUPT : err;
    }
    out = Stmt(s);
    return PXSUCCESS;
}

// The column numbers of an index in order, and whether it is unique; false
// when the index is missing.
bool IndexColumns(sqlite3* db, const std::string& name, std::vector<std::int64_t>& cols,
                  bool& unique) {
    Stmt list, info;
    if (PrepareSchema(db, "SELECT \"unique\" FROM pragma_index_list('records') WHERE name=?",
                      list) ||
        PrepareSchema(db, "SELECT cid FROM pragma_index_info(?) ORDER BY seqno", info))
        return false;
    sqlite3_bind_text(list.get(), 1, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(info.get(), 1, name.c_str(), -1, SQLITE_STATIC);
    std::int64_t u = 0;
    if (sqlite3_step(list.get()) != SQLITE_ROW || !ColumnInt(list.get(), 0, u)) return false;
    unique = u != 0;
    cols.clear();
    std::int64_t c = 0;
    while (sqlite3_step(info.get()) == SQLITE_ROW)
        if (ColumnInt(info.get(), 0, c)) cols.push_back(c);
    return true;
}

// A table file of the old engine (a Paradox table): its header, as far as it
// is the same in every version.
bool LooksLikeParadox(const std::string& db) {
    unsigned char h[0x58];
    int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = ::pread(fd, h, sizeof h, 0);
    off_t size = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof h)) return false;
    auto le16 = [&](int at) { return h[at] | h[at + 1] << 8; };
    int recordSize = le16(0x00), headerSize = le16(0x02), fileType = h[0x04], blockKb = h[0x05],
        version = h[0x39];
    bool block = blockKb == 1 || blockKb == 2 || blockKb == 3 || blockKb == 4 || blockKb == 8 ||
                 blockKb == 16 || blockKb == 32;
    return (fileType == 0 || fileType == 2) && block && version >= 3 && version <= 12 &&
           recordSize >= 1 && headerSize >= 0x58 && headerSize <= size;
}

// Reads and checks the description of the table. Every value read back is
// checked: a damaged or foreign file gives 6 (or 7, 122 for a missing or
// misshapen index), never a crash or a guess.
PXCODE ReadSchema(sqlite3* db, Schema& schema) {
    schema = Schema();
    // The first statement also reads the header (and the journal mode kept there).
    Stmt info;
    if (PXCODE err = PrepareSchema(db, "SELECT name, value FROM px_info", info)) return err;
    std::int64_t format = -1, keyFields = -1;
    int rc;
    std::string name, type;
    while (StepRow(info.get(), rc)) {
        if (!ColumnText(info.get(), 0, name)) return PXERR_TABLECORRUPT;
        std::int64_t* target = name == "format"      ? &format
                               : name == "keyfields" ? &keyFields
                                                     : nullptr;
        if (target && !ColumnInt(info.get(), 1, *target)) return PXERR_TABLECORRUPT;
    }
    if (rc != SQLITE_DONE) return MapDb(db);
    if (format < 1) return PXERR_TABLECORRUPT;
    if (format > kFormat2) return PXERR_BADVERSION;

    Stmt fields;
    if (PXCODE err = PrepareSchema(db, "SELECT no, name, type FROM px_fields ORDER BY no", fields))
        return err;
    while (StepRow(fields.get(), rc)) {
        FieldDef fd;
        std::int64_t no = 0;
        if (!ColumnInt(fields.get(), 0, no) || no != static_cast<int>(schema.fields.size()) + 1 ||
            no > PXMAXFIELDS || !ColumnText(fields.get(), 1, name) ||
            !ColumnText(fields.get(), 2, type) || !ParseType(type, fd.kind, fd.width, fd.type))
            return PXERR_TABLECORRUPT;
        Utf8ToAnsiInto(fd.name, name.data(), name.size());
        if (!ValidFieldName(fd.name)) return PXERR_TABLECORRUPT;
        for (const FieldDef& other : schema.fields)
            if (SameFieldName(other.name, fd.name)) return PXERR_TABLECORRUPT;
        fd.quoted = QuoteIdent(name);
        schema.fields.push_back(std::move(fd));
    }
    if (rc != SQLITE_DONE) return MapDb(db);
    int n = static_cast<int>(schema.fields.size());
    if (n < 1 || keyFields < 0 || keyFields > n) return PXERR_TABLECORRUPT;
    schema.keyFields = static_cast<int>(keyFields);

    Stmt idx;
    if (PXCODE err = PrepareSchema(db, "SELECT field, mode FROM px_indexes", idx)) return err;
    while (StepRow(idx.get(), rc)) {
        std::int64_t fld = 0, mode = 0;
        if (!ColumnInt(idx.get(), 0, fld) || !ColumnInt(idx.get(), 1, mode) || fld < 1 || fld > n ||
            (mode != PXSECONDARY && mode != PXINCSECONDARY))
            return PXERR_TABLECORRUPT;
        schema.secondary[static_cast<int>(fld)] = static_cast<int>(mode);
    }
    if (rc != SQLITE_DONE) return MapDb(db);
    if (!schema.secondary.empty() && schema.keyFields == 0) return PXERR_TABLECORRUPT;

    // Nothing in the file may run code of its own on our changes (triggers)
    // or stand in for the rows (a view, a virtual table).
    Stmt objects;
    if (PXCODE err = PrepareSchema(db, "SELECT type, name, sql FROM sqlite_schema", objects))
        return err;
    bool records = false;
    while (StepRow(objects.get(), rc)) {
        std::string sql;
        if (!ColumnText(objects.get(), 0, type) || !ColumnText(objects.get(), 1, name))
            return PXERR_TABLECORRUPT;
        if (type == "trigger" || type == "view") return PXERR_TABLECORRUPT;
        if (type == "table" && SameFieldName(name, "records")) {
            if (!ColumnText(objects.get(), 2, sql) || sql.rfind("CREATE TABLE", 0) != 0)
                return PXERR_TABLECORRUPT;
            records = true;
        }
    }
    if (rc != SQLITE_DONE) return MapDb(db);
    if (!records) return PXERR_TABLECORRUPT;

    // The indexes the description names must be there, over the right columns.
    std::vector<std::int64_t> cols, want;
    bool unique = false;
    for (int k = 0; k < schema.keyFields; ++k) want.push_back(k);
    if (schema.keyFields > 0 &&
        (!IndexColumns(db, "px_primary", cols, unique) || !unique || cols != want))
        return 7; // "Primary index is corrupted"
    for (auto& [fld, mode] : schema.secondary) {
        std::vector<std::int64_t> sec{fld - 1};
        sec.insert(sec.end(), want.begin(), want.end());
        if (!IndexColumns(db, "px_sec_" + std::to_string(fld), cols, unique) || cols != sec)
            return 122; // "Secondary index is corrupted"
    }

    // And the columns.
    std::string sql = "SELECT rowid";
    for (auto& f : schema.fields) sql += "," + f.quoted;
    sql += " FROM records LIMIT 0";
    Stmt columns;
    return PrepareSchema(db, sql.c_str(), columns);
}

// A file that SQLite cannot read as a table may be an old Paradox table.
PXCODE ForeignFileCode(const std::string& db, PXCODE err) {
    return err == PXERR_TABLECORRUPT && LooksLikeParadox(db) ? PXERR_OLDPARADOX : err;
}

// Temporary files of the engine for table file db (db.new-XXXXXX and their
// side files) are made only under the exclusive table lock: with the lock
// held, any that are there were left by a killed process.
void RemoveStaleTemps(const std::string& db) {
    std::string dir = DirOf(db);
    std::string prefix = db.substr(db.rfind('/') + 1) + ".new-";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name.size() < prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = name.substr(prefix.size() + 6);
        if (rest.empty() || rest == "-journal" || rest == "-wal" || rest == "-shm")
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

bool StatFile(const std::string& p, std::uint64_t& dev, std::uint64_t& ino) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

std::string FileIdentity(std::uint64_t dev, std::uint64_t ino) {
    return "file:" + std::to_string(dev) + ":" + std::to_string(ino);
}

void SyncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// ---- Values ----------------------------------------------------------------------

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

// Copies the row of statement s (rowid first, then every field) into buffer
// values. (The value interface skips the per-call error bookkeeping of the
// column interface; the connection is only ever used under the engine lock.)
void CopyRow(sqlite3_stmt* s, const Schema& schema, std::vector<Value>& values) {
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        Value& v = values[i];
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

std::string KeyColumns(const Schema& s) {
    std::string cols;
    for (int k = 0; k < s.keyFields; ++k) cols += (k ? "," : "") + s.fields[k].quoted;
    return cols;
}

const char* ColumnType(Kind k) {
    switch (StoredAs(k)) {
    case Stored::Text:
        return k == Kind::Alpha ? " TEXT COLLATE PX_INTL" : " TEXT";
    case Stored::Real:
        return " REAL";
    case Stored::Integer:
        return " INTEGER";
    case Stored::Decimal:
        return " TEXT COLLATE PX_DEC";
    case Stored::Binary:
        return " BLOB";
    }
    return " BLOB";
}

// The secondary index on field f, ties broken by the primary key.
std::string SecondaryIndexSql(const Schema& s, int f) {
    return "CREATE INDEX px_sec_" + std::to_string(f) + " ON records(" +
           s.fields[static_cast<std::size_t>(f - 1)].quoted + "," + KeyColumns(s) + ")";
}

// Blank keys do not collide in a SQLite unique index, but do here: 97 when
// two rows share a key with a blank in it (px_primary must exist).
PXCODE CheckBlankKeys(sqlite3* db, const Schema& s) {
    std::string cols = KeyColumns(s), anyNull;
    for (int k = 0; k < s.keyFields; ++k)
        anyNull += (k ? " OR " : "") + s.fields[static_cast<std::size_t>(k)].quoted + " IS NULL";
    std::string sql = "SELECT 1 FROM records INDEXED BY px_primary WHERE " + anyNull +
                      " GROUP BY " + cols + " HAVING count(*) > 1 LIMIT 1";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return MapDb(db);
    Stmt hold(st);
    int r = sqlite3_step(st);
    if (r == SQLITE_ROW) return PXERR_KEYVIOL;
    return r == SQLITE_DONE ? PXSUCCESS : MapDb(db);
}

// The name of a counter field's (0-based) last number in px_info.
std::string AutoIncName(int field) {
    return "autoinc:" + std::to_string(field + 1);
}

// ---- The store of one open table ---------------------------------------------------

class SqliteStore final : public TableStore {
public:
    std::string dbPath;
    sqlite3* db = nullptr;
    int lockFd = -1;
    std::map<std::string, Stmt> stmts; // point statements, reset after each use
    std::string insertSql, updateSql;
    std::vector<std::string> bindScratch;
    std::vector<std::string> bulkIndexSql;
    LockMode held[3] = {LockMode::None, LockMode::None, LockMode::None};
    Clock::time_point busySince;

    ~SqliteStore() override {
        stmts.clear();
        if (db) sqlite3_close_v2(db);
        if (lockFd >= 0) ::close(lockFd);
    }

    sqlite3_stmt* Cached(const std::string& sql, PXCODE& err) {
        auto it = stmts.find(sql);
        if (it != stmts.end()) return it->second.get();
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) {
            err = MapDb(db);
            if (!err) err = PXERR_GENERALFAILURE;
            return nullptr;
        }
        stmts.emplace(sql, Stmt(s));
        return s;
    }

    // Opens the SQLite connection on an existing table file; with readOnly
    // for a folder or file that cannot be written. Reading there needs no
    // side files: without a log to read the file is opened as unchanging.
    PXCODE OpenDb(const std::string& file, int cacheKb, bool readOnly = false) {
        int rc;
        if (!readOnly) {
            rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        } else {
            bool folderWritable = ::access(DirOf(file).c_str(), W_OK) == 0;
            bool log = FileSize(file + "-wal") > 0;
            // A log that nobody may index here cannot be read: say so rather
            // than show the table without its last changes.
            if (log && !folderWritable && FileSize(file + "-shm") < 0) return PXERR_DISKWRITEPROT;
            std::string uri = FileUri(file);
            if (!log && !folderWritable) uri += "?immutable=1";
            rc = sqlite3_open_v2(uri.c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        }
        if (rc != SQLITE_OK) return MapSqlite(rc);
        sqlite3_extended_result_codes(db, 1);
        // A table file comes from a shared folder: its schema runs nothing of
        // its own, and damaged pages are caught as early as SQLite can.
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        Exec(db, "PRAGMA cell_size_check=ON");
        AddCollations(db);
        sqlite3_busy_handler(db, BusyHandler, this);
        std::string cache = "PRAGMA cache_size=-" + std::to_string(cacheKb);
        Exec(db, cache.c_str());
        Exec(db, "PRAGMA synchronous=NORMAL");
        return PXSUCCESS;
    }

    // SQLite's own waiting is not fair: a writer that commits often keeps the
    // lock. A waiting writer marks itself on the lock file, and writers let
    // marked ones go first (see BeginWrite).
    static int BusyHandler(void* arg, int count) {
        auto* s = static_cast<SqliteStore*>(arg);
        Clock::time_point now = Clock::now();
        if (count == 0) s->busySince = now;
        if (now - s->busySince > LockWait()) return 0;
        PXCODE err;
        s->TryLock(LockSlot::Waiting, LockMode::Shared, err);
        ::usleep(count < 20 ? 500 : 2000);
        return 1;
    }

    const std::string& WriteSql(bool update) {
        std::string& sql = update ? updateSql : insertSql;
        if (!sql.empty()) return sql;
        if (update) {
            sql = "UPDATE records SET ";
            for (std::size_t i = 0; i < schema.fields.size(); ++i)
                sql += (i ? "," : "") + schema.fields[i].quoted + "=?";
            sql += " WHERE rowid=?";
        } else {
            sql = "INSERT INTO records(";
            for (std::size_t i = 0; i < schema.fields.size(); ++i)
                sql += (i ? "," : "") + schema.fields[i].quoted;
            sql += ") VALUES(";
            for (std::size_t i = 0; i < schema.fields.size(); ++i) sql += i ? ",?" : "?";
            sql += ")";
        }
        return sql;
    }

    // A key with a blank field: SQLite's unique index does not catch a second
    // one, the engine does. exceptRowid: the row being updated.
    PXCODE CheckBlankKey(const std::vector<Value>& values, std::int64_t exceptRowid, bool update) {
        bool blank = false;
        for (int k = 0; k < schema.keyFields; ++k)
            blank |= values[static_cast<std::size_t>(k)].blank;
        if (!blank) return PXSUCCESS;
        std::string sql = "SELECT 1 FROM records WHERE ";
        for (int k = 0; k < schema.keyFields; ++k)
            sql += (k ? " AND " : "") + schema.fields[static_cast<std::size_t>(k)].quoted + " IS ?";
        if (update) sql += " AND rowid<>?";
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = Cached(sql, err);
        if (!st) return err;
        ResetOnExit r{st};
        std::vector<SqlValue> key;
        for (int k = 0; k < schema.keyFields; ++k)
            key.push_back(FromBuffer(schema.fields[static_cast<std::size_t>(k)],
                                     values[static_cast<std::size_t>(k)]));
        for (int k = 0; k < schema.keyFields; ++k)
            Bind(st, k + 1, key[static_cast<std::size_t>(k)]);
        if (update) sqlite3_bind_int64(st, schema.keyFields + 1, exceptRowid);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) return PXERR_KEYVIOL;
        return rc == SQLITE_DONE ? PXSUCCESS : MapDb(db);
    }

    PXCODE Write(const std::vector<Value>& values, std::int64_t rowid, bool update, bool& found) {
        found = true;
        if (PXCODE err = CheckBlankKey(values, rowid, update)) return err;
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = Cached(WriteSql(update), err);
        if (!st) return err;
        ResetOnExit r{st};
        bindScratch.resize(schema.fields.size());
        int rc = SQLITE_OK;
        for (std::size_t i = 0; rc == SQLITE_OK && i < schema.fields.size(); ++i)
            rc =
                BindField(st, static_cast<int>(i) + 1, schema.fields[i], values[i], bindScratch[i]);
        if (rc != SQLITE_OK) return MapSqlite(rc);
        if (update) sqlite3_bind_int64(st, static_cast<int>(schema.fields.size()) + 1, rowid);
        if (sqlite3_step(st) != SQLITE_DONE) return MapDb(db);
        if (update) found = sqlite3_changes(db) > 0;
        return PXSUCCESS;
    }

    std::unique_ptr<Reader> NewReader(int indexId) override;

    PXCODE Count(std::int64_t& n) override {
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* s = Cached("SELECT count(*) FROM records", err);
        if (!s) return err;
        ResetOnExit r{s};
        if (sqlite3_step(s) != SQLITE_ROW) return MapDb(db);
        n = sqlite3_column_int64(s, 0);
        return PXSUCCESS;
    }

    std::int64_t DataVersion() override {
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* s = Cached("PRAGMA data_version", err);
        if (!s) return -1;
        ResetOnExit r{s};
        return sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    }

    PXCODE Insert(const std::vector<Value>& values, std::int64_t& rowid) override {
        bool found;
        if (PXCODE err = Write(values, 0, false, found)) return err;
        rowid = sqlite3_last_insert_rowid(db);
        return PXSUCCESS;
    }

    PXCODE Update(std::int64_t rowid, const std::vector<Value>& values, bool& found) override {
        return Write(values, rowid, true, found);
    }

    PXCODE Delete(std::int64_t rowid, bool& found) override {
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = Cached("DELETE FROM records WHERE rowid=?", err);
        if (!st) return err;
        ResetOnExit r{st};
        sqlite3_bind_int64(st, 1, rowid);
        if (sqlite3_step(st) != SQLITE_DONE) return MapDb(db);
        found = sqlite3_changes(db) > 0;
        return PXSUCCESS;
    }

    PXCODE Begin() override {
        return Exec(db, "BEGIN IMMEDIATE") == SQLITE_OK ? PXSUCCESS : MapDb(db);
    }

    PXCODE Commit() override {
        if (Exec(db, "COMMIT") == SQLITE_OK) return PXSUCCESS;
        PXCODE err = MapDb(db);
        if (!err) err = PXERR_GENERALFAILURE;
        if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
        return err;
    }

    void Rollback() override { Exec(db, "ROLLBACK"); }

    bool TxnOpen() override { return db && !sqlite3_get_autocommit(db); }

    // Syncs one file of the connection through SQLite's own handle (a
    // descriptor of our own would drop SQLite's locks on the file when closed).
    PXCODE SyncDbFile(int op) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
            return PXSUCCESS; // no such file open (no log yet)
        int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
        return rc == SQLITE_OK ? PXSUCCESS : MapDb(db);
    }

    PXCODE Sync() override {
        // The log holds every commit that no checkpoint has copied yet; the
        // file holds what checkpoints (of any process) copied.
        PXCODE err = SyncDbFile(SQLITE_FCNTL_JOURNAL_POINTER);
        if (!err) err = SyncDbFile(SQLITE_FCNTL_FILE_POINTER);
        if (err) return err;
        SyncDir(DirOf(dbPath));
        return PXSUCCESS;
    }

    bool DropSecondary() override {
        std::vector<std::string> sqls;
        for (auto& [fld, mode] : schema.secondary) {
            std::string name = "px_sec_" + std::to_string(fld);
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE name=?", -1, &s,
                                   nullptr) != SQLITE_OK)
                return false;
            Stmt hold(s);
            sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_ROW) return false;
            sqls.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        }
        if (Exec(db, "SAVEPOINT bulk") != SQLITE_OK) return false;
        for (auto& [fld, mode] : schema.secondary)
            if (Exec(db, ("DROP INDEX px_sec_" + std::to_string(fld)).c_str()) != SQLITE_OK) {
                Exec(db, "ROLLBACK TO bulk");
                Exec(db, "RELEASE bulk");
                return false;
            }
        Exec(db, "RELEASE bulk");
        bulkIndexSql = std::move(sqls);
        return true;
    }

    PXCODE BuildSecondary() override {
        // The small cache of index builds: faster, and memory stays bounded
        // however large the load (sorting spills to temporary files).
        std::string build = "PRAGMA cache_size=-" + std::to_string(kBuildCacheKb);
        Exec(db, build.c_str());
        PXCODE err = PXSUCCESS;
        for (auto& sql : bulkIndexSql)
            if (!err && Exec(db, sql.c_str()) != SQLITE_OK) err = MapDb(db);
        std::string normal = "PRAGMA cache_size=-" + std::to_string(CacheKb());
        Exec(db, normal.c_str());
        Exec(db, "PRAGMA shrink_memory");
        bulkIndexSql.clear();
        return err;
    }

    PXCODE ReadCounter(int field, std::int64_t& last) override {
        last = 0;
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = Cached("SELECT value FROM px_info WHERE name=?", err);
        if (!st) return err;
        ResetOnExit r{st};
        const std::string name = AutoIncName(field);
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) return PXSUCCESS;
        if (rc != SQLITE_ROW) return MapDb(db);
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return PXERR_TABLECORRUPT;
        last = sqlite3_column_int64(st, 0);
        return last < 0 || last > kMaxLong ? PXERR_TABLECORRUPT : PXSUCCESS;
    }

    PXCODE WriteCounter(int field, std::int64_t last) override {
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = Cached("INSERT INTO px_info VALUES(?,?) ON CONFLICT(name) DO UPDATE "
                                  "SET value=excluded.value WHERE excluded.value>value",
                                  err);
        if (!st) return err;
        ResetOnExit r{st};
        const std::string name = AutoIncName(field);
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, last);
        return sqlite3_step(st) == SQLITE_DONE ? PXSUCCESS : MapDb(db);
    }

    void LoadEnded() override {
        bulkIndexSql.clear();
        std::string normal = "PRAGMA cache_size=-" + std::to_string(CacheKb());
        Exec(db, normal.c_str());
    }

    bool TryLock(LockSlot slot, LockMode mode, PXCODE& err) override {
        err = PXSUCCESS;
        LockMode& have = held[static_cast<int>(slot)];
        if (have == mode) return true;
        if (lockFd < 0) {
            err = PXERR_TABLEWRITEPROT;
            return false;
        }
        if (!SetLock(lockFd, FcntlType(mode), ByteOf(slot))) {
            if (errno != EAGAIN && errno != EACCES)
                err = errno == EBADF ? PXERR_TABLEWRITEPROT : MapErrno(errno);
            return false;
        }
        have = mode;
        return true;
    }

    bool OthersHold(LockSlot slot) override {
        if (lockFd < 0) return false;
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = ByteOf(slot);
        fl.l_len = 1;
        if (::fcntl(lockFd, F_OFD_GETLK, &fl) != 0) return false;
        return fl.l_type != F_UNLCK;
    }

    LockMode Held(LockSlot slot) const override { return held[static_cast<int>(slot)]; }
};

// ---- Reading in the order of an index -------------------------------------------
//
// A stream keeps one statement running while nothing has changed, so a scan
// costs one step per row. It runs in one direction from an anchor row and is
// made of segments, simple range queries on the open index, each in index
// order.

class SqliteReader final : public Reader {
public:
    SqliteReader(SqliteStore& s, int indexId);
    ~SqliteReader() override { Stop(); }
    PXCODE Start(bool forward, const Position* anchor, bool& got) override;
    PXCODE Step(bool& got) override;
    void Stop() override {
        if (live_) sqlite3_reset(live_);
        if (landed_ && landed_ != live_) sqlite3_reset(landed_);
        live_ = landed_ = nullptr;
    }
    bool Running() const override { return live_ != nullptr; }
    void Capture(Position& p) const override;
    void Read(std::vector<Value>& out) const override { CopyRow(landed_, s_.schema, out); }
    PXCODE Fetch(const Position& p, bool& got) override;
    PXCODE RowAt(bool fromStart, std::int64_t offset, bool& got) override;
    PXCODE CountBefore(const Position& p, std::int64_t& n) override;
    PXCODE Find(const Position* after, const std::vector<int>& fields,
                const std::vector<Value>& values, bool closest, bool& got, bool& exact) override;
    void PositionOf(const std::vector<Value>& values, std::int64_t rowid,
                    Position& p) const override;

private:
    using Segments = std::vector<std::pair<std::string, std::vector<int>>>;
    sqlite3_stmt* Statement(const std::string& sql, PXCODE& err);
    std::string Col(int slot) const;
    Segments SegmentsFrom(const Position& a, bool forward) const;
    void BindSlots(sqlite3_stmt* s, int& idx, const Position& a, const std::vector<int>& slots);
    PXCODE BindSegment();
    // A one-off statement: the previous one is reset, the stream ended.
    void Land(sqlite3_stmt* s) {
        Stop();
        landed_ = s;
    }
    // Steps the one-off read landed on; without a row nothing stays landed.
    PXCODE StepLanded(sqlite3_stmt* st, bool& got) {
        int rc = sqlite3_step(st);
        got = rc == SQLITE_ROW;
        if (got) return PXSUCCESS;
        landed_ = nullptr;
        sqlite3_reset(st);
        return rc == SQLITE_DONE ? PXSUCCESS : MapDb(s_.db);
    }

    SqliteStore& s_;
    std::vector<int> order_; // field indexes (0-based) of the order; the rowid follows
    std::string selNav_;     // SELECT ... FROM records INDEXED BY <index>
    std::string selPlain_;   // SELECT ... FROM records
    std::string asc_, desc_; // ORDER BY clauses of the order
    std::map<std::string, Stmt> stmts_;
    sqlite3_stmt* live_ = nullptr;   // the running stream (owned by stmts_)
    sqlite3_stmt* landed_ = nullptr; // the statement on the row landed on
    bool forward_ = true;
    Position anchor_;
    std::size_t segment_ = 0;
    Segments segments_;
};

SqliteReader::SqliteReader(SqliteStore& s, int indexId) : s_(s) {
    const Schema& sc = s.schema;
    std::string index;
    if (indexId > 0) {
        order_.push_back(indexId - 1);
        index = "px_sec_" + std::to_string(indexId);
    } else if (sc.keyFields > 0) {
        index = "px_primary";
    }
    for (int k = 0; k < sc.keyFields; ++k) order_.push_back(k);
    std::string cols = "SELECT rowid";
    for (auto& f : sc.fields) cols += "," + f.quoted;
    selPlain_ = cols + " FROM records";
    selNav_ = selPlain_ + (index.empty() ? "" : " INDEXED BY " + index);
    asc_ = " ORDER BY ";
    desc_ = " ORDER BY ";
    for (int col : order_) {
        asc_ += sc.fields[static_cast<std::size_t>(col)].quoted + ",";
        desc_ += sc.fields[static_cast<std::size_t>(col)].quoted + " DESC,";
    }
    asc_ += "rowid";
    desc_ += "rowid DESC";
}

std::unique_ptr<Reader> SqliteStore::NewReader(int indexId) {
    return std::make_unique<SqliteReader>(*this, indexId);
}

sqlite3_stmt* SqliteReader::Statement(const std::string& sql, PXCODE& err) {
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) return it->second.get();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(s_.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        err = MapDb(s_.db);
        if (!err) err = PXERR_GENERALFAILURE;
        return nullptr;
    }
    stmts_.emplace(sql, Stmt(s));
    return s;
}

std::string SqliteReader::Col(int slot) const {
    if (slot >= static_cast<int>(order_.size())) return "rowid";
    return s_.schema.fields[static_cast<std::size_t>(order_[static_cast<std::size_t>(slot)])]
        .quoted;
}

namespace {
const SqlValue& SlotValue(const Position& p, int slot, SqlValue& scratch) {
    if (slot < static_cast<int>(p.key.size())) return p.key[static_cast<std::size_t>(slot)];
    scratch.type = SQLITE_INTEGER;
    scratch.i = p.rowid;
    return scratch;
}
} // namespace

// The range conditions that together give the rows after (forward) or before
// the anchor, in the order of the index. Each entry: condition and the slots
// whose anchor values it binds.
SqliteReader::Segments SqliteReader::SegmentsFrom(const Position& a, bool forward) const {
    Segments out;
    int m = static_cast<int>(order_.size()) + 1;
    SqlValue scratch;
    for (int level = m - 1; level >= 0; --level) {
        std::string prefix;
        std::vector<int> binds;
        for (int k = 0; k < level; ++k) {
            prefix += Col(k) + " IS ? AND ";
            binds.push_back(k);
        }
        bool null = SlotValue(a, level, scratch).type == SQLITE_NULL;
        std::string c = Col(level);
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

void SqliteReader::BindSlots(sqlite3_stmt* s, int& idx, const Position& a,
                             const std::vector<int>& slots) {
    SqlValue scratch;
    for (int slot : slots) {
        if (slot >= static_cast<int>(order_.size()))
            sqlite3_bind_int64(s, idx++, a.rowid);
        else
            Bind(s, idx++, SlotValue(a, slot, scratch));
    }
}

PXCODE SqliteReader::BindSegment() {
    PXCODE err = PXSUCCESS;
    auto& [cond, slots] = segments_[segment_];
    sqlite3_stmt* s = Statement(selNav_ + " WHERE " + cond + (forward_ ? asc_ : desc_), err);
    if (!s) return err;
    int idx = 1;
    BindSlots(s, idx, anchor_, slots);
    live_ = landed_ = s;
    return PXSUCCESS;
}

PXCODE SqliteReader::Start(bool forward, const Position* anchor, bool& got) {
    Stop();
    got = false;
    forward_ = forward;
    segments_.clear();
    segment_ = 0;
    PXCODE err = PXSUCCESS;
    if (anchor) {
        anchor_ = *anchor;
        segments_ = SegmentsFrom(anchor_, forward);
        if (segments_.empty()) return PXSUCCESS;
        err = BindSegment();
    } else {
        anchor_ = Position();
        segments_.push_back({"", {}});
        sqlite3_stmt* s = Statement(selNav_ + (forward ? asc_ : desc_), err);
        live_ = landed_ = s;
    }
    if (err || !live_) return err;
    return Step(got);
}

PXCODE SqliteReader::Step(bool& got) {
    got = false;
    while (live_) {
        int rc = sqlite3_step(live_);
        if (rc == SQLITE_ROW) {
            landed_ = live_;
            got = true;
            return PXSUCCESS;
        }
        sqlite3_reset(live_);
        live_ = landed_ = nullptr;
        if (rc != SQLITE_DONE) return MapDb(s_.db);
        if (++segment_ >= segments_.size()) return PXSUCCESS;
        if (PXCODE err = BindSegment()) return err;
    }
    return PXSUCCESS;
}

void SqliteReader::Capture(Position& p) const {
    p.valid = true;
    p.rowid = sqlite3_column_int64(landed_, 0);
    p.key.resize(order_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) ReadColumn(landed_, order_[k] + 1, p.key[k]);
}

PXCODE SqliteReader::Fetch(const Position& p, bool& got) {
    const Schema& s = s_.schema;
    std::string sql = selPlain_ + " WHERE ";
    if (s.keyFields > 0) {
        for (int k = 0; k < s.keyFields; ++k)
            sql += (k ? " AND " : "") + s.fields[static_cast<std::size_t>(k)].quoted + " IS ?";
    } else {
        sql += "rowid=?";
    }
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = Statement(sql, err);
    if (!st) return err;
    Land(st);
    std::size_t first = order_.size() - static_cast<std::size_t>(s.keyFields);
    if (s.keyFields > 0)
        for (int k = 0; k < s.keyFields; ++k)
            Bind(st, k + 1, p.key[first + static_cast<std::size_t>(k)]);
    else
        sqlite3_bind_int64(st, 1, p.rowid);
    return StepLanded(st, got);
}

PXCODE SqliteReader::RowAt(bool fromStart, std::int64_t offset, bool& got) {
    PXCODE err = PXSUCCESS;
    sqlite3_stmt* st = Statement(selNav_ + (fromStart ? asc_ : desc_) + " LIMIT 1 OFFSET ?", err);
    if (!st) return err;
    Land(st);
    sqlite3_bind_int64(st, 1, offset);
    return StepLanded(st, got);
}

PXCODE SqliteReader::CountBefore(const Position& p, std::int64_t& n) {
    Stop();
    n = 0;
    for (auto& [cond, slots] : SegmentsFrom(p, false)) {
        std::string sql =
            "SELECT count(*) FROM records" + selNav_.substr(selPlain_.size()) + " WHERE " + cond;
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* st = Statement(sql, err);
        if (!st) return err;
        ResetOnExit r{st};
        int idx = 1;
        BindSlots(st, idx, p, slots);
        if (sqlite3_step(st) != SQLITE_ROW) return MapDb(s_.db);
        n += sqlite3_column_int64(st, 0);
    }
    return PXSUCCESS;
}

PXCODE SqliteReader::Find(const Position* after, const std::vector<int>& fields,
                          const std::vector<Value>& buffer, bool closest, bool& got, bool& exact) {
    const Schema& s = s_.schema;
    std::vector<SqlValue> values;
    for (int f : fields)
        values.push_back(
            FromBuffer(s.fields[static_cast<std::size_t>(f)], buffer[static_cast<std::size_t>(f)]));
    std::string match;
    std::vector<const SqlValue*> binds;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string& col = s.fields[static_cast<std::size_t>(fields[k])].quoted;
        if (closest) {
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
    Segments segs;
    Position anchor = after ? *after : Position();
    if (after)
        segs = SegmentsFrom(anchor, true);
    else
        segs.push_back({"", {}});
    Stop();
    got = exact = false;
    PXCODE err = PXSUCCESS;
    for (auto& [cond, slots] : segs) {
        std::string where = cond;
        if (!match.empty()) where += (where.empty() ? "" : " AND ") + match;
        std::string sql = selPlain_ + (where.empty() ? "" : " WHERE " + where) + asc_ + " LIMIT 1";
        sqlite3_stmt* st = Statement(sql, err);
        if (!st) return err;
        Land(st);
        int idx = 1;
        BindSlots(st, idx, anchor, slots);
        for (const SqlValue* v : binds) Bind(st, idx++, *v);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            got = exact = true;
            if (closest)
                for (std::size_t k = 0; k < fields.size(); ++k)
                    if (!(ColumnValue(st, fields[k] + 1) == values[k])) exact = false;
            return PXSUCCESS;
        }
        landed_ = nullptr;
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return MapDb(s_.db);
    }
    return PXSUCCESS;
}

void SqliteReader::PositionOf(const std::vector<Value>& values, std::int64_t rowid,
                              Position& p) const {
    p.valid = true;
    p.rowid = rowid;
    p.key.clear();
    for (int col : order_)
        p.key.push_back(FromBuffer(s_.schema.fields[static_cast<std::size_t>(col)],
                                   values[static_cast<std::size_t>(col)]));
}

// ---- Structural operations ------------------------------------------------------

void RemoveSideFiles(const std::string& db) {
    ::unlink((db + "-wal").c_str());
    ::unlink((db + "-shm").c_str());
    ::unlink((db + "-journal").c_str());
}

// Runs a sequence of statements in one write transaction; rolls back on failure.
PXCODE RunInTransaction(sqlite3* db, const std::vector<std::string>& sqls) {
    int rc = Exec(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return MapDb(db);
    for (auto& sql : sqls) {
        rc = Exec(db, sql.c_str());
        if (rc != SQLITE_OK) {
            PXCODE err = MapDb(db);
            Exec(db, "ROLLBACK");
            return err;
        }
    }
    rc = Exec(db, "COMMIT");
    if (rc != SQLITE_OK) {
        PXCODE err = MapDb(db);
        Exec(db, "ROLLBACK");
        return err;
    }
    return PXSUCCESS;
}

// The statements that make an empty table file for the fields defs (their
// quoted names are set here).
std::vector<std::string> TableDdl(std::vector<FieldDef>& defs) {
    std::vector<std::string> sqls;
    sqls.push_back("CREATE TABLE px_info(name TEXT PRIMARY KEY, value) WITHOUT ROWID");
    // Tables with the side tables' types are of format 2, which older engines
    // refuse as newer (92) rather than as damaged.
    bool format2 = false;
    for (const FieldDef& d : defs) format2 = format2 || NeedsFormat2(d.kind);
    sqls.push_back("INSERT INTO px_info VALUES('format', " +
                   std::to_string(format2 ? kFormat2 : 1) + "), ('keyfields', 0)");
    sqls.push_back("CREATE TABLE px_fields(no INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                   "type TEXT NOT NULL)");
    sqls.push_back("CREATE TABLE px_indexes(field INTEGER PRIMARY KEY, mode INTEGER NOT NULL)");
    std::string create = "CREATE TABLE records(";
    for (std::size_t i = 0; i < defs.size(); ++i) {
        FieldDef& d = defs[i];
        std::string utf8;
        AnsiToUtf8Into(utf8, d.name.data(), d.name.size());
        d.quoted = QuoteIdent(utf8);
        create += (i ? "," : "") + d.quoted + ColumnType(d.kind);
    }
    create += ")";
    sqls.push_back(create);
    return sqls;
}

// Fills px_fields; a SQLite code.
int WriteFieldList(sqlite3* db, const std::vector<FieldDef>& defs) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "INSERT INTO px_fields VALUES(?,?,?)", -1, &s, nullptr);
    Stmt ins(s);
    for (std::size_t i = 0; rc == SQLITE_OK && i < defs.size(); ++i) {
        const FieldDef& d = defs[i];
        std::string utf8;
        AnsiToUtf8Into(utf8, d.name.data(), d.name.size());
        sqlite3_bind_int(s, 1, static_cast<int>(i) + 1);
        sqlite3_bind_text(s, 2, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, d.type.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
        sqlite3_reset(s);
    }
    return rc;
}

// A new empty file beside table file db (db.new-XXXXXX, made without
// following links) with the mode a new file gets.
PXCODE NewTableTemp(const std::string& db, std::string& tmp) {
    tmp = db + ".new-XXXXXX";
    int tfd = ::mkstemp(tmp.data());
    if (tfd < 0) return errno == ENOENT ? PXERR_DIRNOTFOUND : MapErrno(errno);
    mode_t um = ::umask(0);
    ::umask(um);
    ::fchmod(tfd, 0666 & ~um);
    ::close(tfd);
    return PXSUCCESS;
}

// Puts the finished temporary table file tmp in place of table file db, or
// after a failure (err) removes it.
PXCODE PutInPlace(const std::string& tmp, const std::string& db, PXCODE err) {
    if (!err) {
        RemoveSideFiles(db);
        if (::rename(tmp.c_str(), db.c_str()) != 0) err = MapErrno(errno);
    }
    if (err) {
        ::unlink(tmp.c_str());
        RemoveSideFiles(tmp);
        return err;
    }
    SyncDir(DirOf(db));
    return PXSUCCESS;
}

// A structural operation's hold on a table: no handle of this process open,
// the table locked exclusively, and a private connection when asked for.
struct Exclusive {
    Paths p;
    int fd = -1;
    SqliteStore conn; // its db stays null unless Connect succeeds
    // mustExist: the table file must be there (120 otherwise).
    PXCODE Acquire(const char* path, bool mustExist) {
        PXCODE err = MakePaths(path, p);
        if (err) return err;
        std::uint64_t dev, ino;
        bool exists = StatFile(p.db, dev, ino);
        if (!exists && mustExist) return MissingCode(p.db);
        if (!exists && !IsDir(DirOf(p.db))) return PXERR_DIRNOTFOUND;
        if (exists && OpenHere(FileIdentity(dev, ino))) return PXERR_TABLEOPEN;
        fd = LockTable(p.lck, F_WRLCK, PXERR_TABLEBUSY, err);
        if (fd < 0) return err;
        RemoveStaleTemps(p.db);
        if (mustExist && !StatFile(p.db, dev, ino)) return MissingCode(p.db);
        return PXSUCCESS;
    }
    PXCODE Connect(int cacheKb) {
        PXCODE err = conn.OpenDb(p.db, cacheKb);
        if (!err) err = ReadSchema(conn.db, conn.schema);
        return ForeignFileCode(p.db, err);
    }
    // For a change of indexes: with a rollback journal the new index pages are
    // written once, straight into the file, instead of through the log and a
    // checkpoint. Nobody else has the table open; every open sets the log again.
    // Synced in full: the end of a structural operation reaches the disk.
    void DirectWrites() {
        Exec(conn.db, "PRAGMA journal_mode=TRUNCATE");
        Exec(conn.db, "PRAGMA synchronous=FULL");
    }
    void Disconnect() {
        if (!conn.db) return;
        Exec(conn.db, JournalMode(p.db));
        conn.stmts.clear();
        sqlite3_close_v2(conn.db);
        conn.db = nullptr;
    }
    ~Exclusive() {
        Disconnect();
        if (fd >= 0) ::close(fd); // the lock goes last
    }
    void RemoveLockFile() {
        // Still locked by us: a process that opened it meanwhile notices the
        // name is gone and tries again.
        ::unlink(p.lck.c_str());
    }
};

bool Damaged(PXCODE err) {
    return err == PXERR_TABLECORRUPT || err == 7 || err == 122;
}

// Builds the wanted indexes over the rows of db in its open transaction and
// records them in the description; step tells where a failure came.
PXCODE BuildIndexes(RebuildSteps& r, sqlite3* db, Schema& s, int& step) {
    step = 1;
    r.Begin(step);
    s.keyFields = r.nKey;
    s.secondary.clear();
    std::string key = "CREATE UNIQUE INDEX px_primary ON records(" + KeyColumns(s) + ")";
    std::string info =
        "UPDATE px_info SET value=" + std::to_string(r.nKey) + " WHERE name='keyfields'";
    if (Exec(db, key.c_str()) != SQLITE_OK || Exec(db, info.c_str()) != SQLITE_OK) return MapDb(db);
    if (PXCODE err = CheckBlankKeys(db, s)) return err;
    for (int i = 0; i < r.nSec; ++i) {
        step = 2 + i;
        r.Begin(step);
        int f = r.sec[i];
        if (s.secondary.count(f)) continue;
        std::string reg = "INSERT INTO px_indexes VALUES(" + std::to_string(f) + "," +
                          std::to_string(r.secMode) + ")";
        if (Exec(db, SecondaryIndexSql(s, f).c_str()) != SQLITE_OK ||
            Exec(db, reg.c_str()) != SQLITE_OK)
            return MapDb(db);
        s.secondary[f] = r.secMode;
    }
    return PXSUCCESS;
}

// Drops every index and builds the wanted ones in one transaction of the
// table file itself; the caller rolls back on failure.
PXCODE RebuildInPlace(RebuildSteps& r, Exclusive& x, int& step) {
    sqlite3* db = x.conn.db;
    Schema& s = x.conn.schema;
    step = 0;
    r.Begin(0);
    if (Exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return MapDb(db);
    // Every index on the rows, also one the description does not know.
    std::vector<std::string> names;
    Stmt list;
    if (PXCODE err = PrepareSchema(db,
                                   "SELECT name FROM sqlite_schema WHERE type='index' AND "
                                   "tbl_name='records' AND sql IS NOT NULL",
                                   list))
        return err;
    int rc;
    std::string name;
    while (StepRow(list.get(), rc))
        if (ColumnText(list.get(), 0, name)) names.push_back(name);
    if (rc != SQLITE_DONE) return MapDb(db);
    list = Stmt();
    for (const std::string& n : names)
        if (Exec(db, ("DROP INDEX " + QuoteIdent(n)).c_str()) != SQLITE_OK) return MapDb(db);
    if (Exec(db, "DELETE FROM px_indexes") != SQLITE_OK ||
        Exec(db, "UPDATE px_info SET value=0 WHERE name='keyfields'") != SQLITE_OK)
        return MapDb(db);
    if (s.keyFields == 0) r.Report(0, PXERR_TABLENOTINDEXED); // as PXKeyDrop; not a failure
    if (PXCODE err = BuildIndexes(r, db, s, step)) return err;
    step = r.LastStep();
    return Exec(db, "COMMIT") == SQLITE_OK ? PXSUCCESS : MapDb(db);
}

// Reading a damaged file in rowid order: q reads the rows after its one
// parameter. Finds the first place after `after` from which reading works
// again and sets `after` just before it; false when there is none.
bool SkipDamaged(sqlite3_stmt* q, sqlite3_int64& after) {
    auto readable = [q](sqlite3_int64 from) {
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, from);
        int rc = sqlite3_step(q);
        sqlite3_reset(q);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    };
    // Offsets from `after`, unsigned: no overflow anywhere in the range.
    const std::uint64_t base = static_cast<std::uint64_t>(after);
    const std::uint64_t room = static_cast<std::uint64_t>(INT64_MAX) - base;
    auto at = [base](std::uint64_t off) { return static_cast<sqlite3_int64>(base + off); };
    if (room == 0) return false;
    std::uint64_t bad = 0, good = 0;
    for (std::uint64_t d = 1; !good; d = d > room / 2 ? room : d * 2) {
        if (readable(at(d)))
            good = d;
        else if (d == room)
            return false;
        else
            bad = d;
    }
    while (good - bad > 1) {
        std::uint64_t mid = bad + (good - bad) / 2;
        (readable(at(mid)) ? good : bad) = mid;
    }
    after = at(good);
    return true;
}

// Copies every row of the damaged file that can be read into the new file
// out (in its open transaction), skipping damaged parts.
PXCODE CopyReadable(sqlite3* in, sqlite3* out, const std::vector<FieldDef>& defs,
                    PXREBUILDINFO& info) {
    std::string cols, marks;
    for (const FieldDef& d : defs) {
        cols += "," + d.quoted;
        marks += ",?";
    }
    std::string sel =
        "SELECT rowid" + cols + " FROM records NOT INDEXED WHERE rowid > ? ORDER BY rowid";
    std::string ins = "INSERT INTO records(rowid" + cols + ") VALUES(?" + marks + ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(in, sel.c_str(), -1, &raw, nullptr) != SQLITE_OK) return MapDb(in);
    Stmt q(raw);
    if (sqlite3_prepare_v2(out, ins.c_str(), -1, &raw, nullptr) != SQLITE_OK) return MapDb(out);
    Stmt put(raw);
    int n = static_cast<int>(defs.size()) + 1;
    sqlite3_int64 after = INT64_MIN;
    for (;;) {
        sqlite3_reset(q.get());
        sqlite3_bind_int64(q.get(), 1, after);
        int rc;
        while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
            after = sqlite3_column_int64(q.get(), 0);
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(put.get(), i + 1, sqlite3_column_value(q.get(), i));
            int w = sqlite3_step(put.get());
            sqlite3_reset(put.get());
            if (w != SQLITE_DONE) return MapDb(out);
            ++info.rows;
        }
        if (rc == SQLITE_DONE) break;
        PXCODE err = MapDb(in);
        if (err != PXERR_TABLECORRUPT) return err;
        ++info.skipped;
        if (!SkipDamaged(q.get(), after)) break;
    }
    // Nothing could be read: there is nothing to build a table from.
    return info.rows == 0 && info.skipped > 0 ? PXERR_TABLECORRUPT : PXSUCCESS;
}

// The auto-increment counters of a rebuilt table: the damaged file's, when
// they can be read, and never below the highest number kept; so no number is
// given twice.
PXCODE CarryCounters(sqlite3* in, sqlite3* out, const std::vector<FieldDef>& defs) {
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].kind != Kind::AutoInc) continue;
        const std::string name = AutoIncName(static_cast<int>(i));
        std::int64_t last = 0;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(in, "SELECT value FROM px_info WHERE name=?", -1, &raw, nullptr) ==
            SQLITE_OK) {
            Stmt q(raw);
            sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            std::int64_t v = 0;
            if (sqlite3_step(raw) == SQLITE_ROW && ColumnInt(raw, 0, v) && v > 0 && v <= kMaxLong)
                last = v;
        }
        const std::string top = "SELECT max(" + defs[i].quoted + ") FROM records";
        if (sqlite3_prepare_v2(out, top.c_str(), -1, &raw, nullptr) != SQLITE_OK) return MapDb(out);
        {
            Stmt q(raw);
            std::int64_t v = 0;
            if (sqlite3_step(raw) == SQLITE_ROW && ColumnInt(raw, 0, v) && v > last)
                last = std::min(v, kMaxLong);
        }
        if (last == 0) continue;
        if (sqlite3_prepare_v2(out, "INSERT OR REPLACE INTO px_info VALUES(?,?)", -1, &raw,
                               nullptr) != SQLITE_OK)
            return MapDb(out);
        Stmt put(raw);
        sqlite3_bind_text(raw, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(raw, 2, last);
        if (sqlite3_step(raw) != SQLITE_DONE) return MapDb(out);
    }
    return PXSUCCESS;
}

// Builds the table again from the rows of the damaged file that can be read,
// with the wanted indexes, and puts it in place of the damaged one, which is
// kept beside it. The table stays as it was on any failure.
PXCODE Salvage(RebuildSteps& r, Exclusive& x, PXREBUILDINFO& info, int& step) {
    step = 0;
    std::vector<FieldDef> defs = x.conn.schema.fields;
    if (defs.empty()) return PXERR_TABLECORRUPT;
    std::string tmp;
    if (PXCODE err = NewTableTemp(x.p.db, tmp)) return err;
    sqlite3* out = nullptr;
    PXCODE err = PXSUCCESS;
    if (sqlite3_open_v2(tmp.c_str(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        err = out ? MapDb(out) : PXERR_OUTOFMEMORY;
    } else {
        sqlite3_extended_result_codes(out, 1);
        AddCollations(out);
        Exec(out, "PRAGMA page_size=16384");
        Exec(out, ("PRAGMA cache_size=-" + std::to_string(kBuildCacheKb)).c_str());
        Exec(out, "PRAGMA synchronous=FULL");
        Schema s;
        std::vector<std::string> ddl = TableDdl(defs);
        s.fields = defs;
        if (Exec(out, "BEGIN") != SQLITE_OK) err = MapDb(out);
        for (const std::string& sql : ddl)
            if (!err && Exec(out, sql.c_str()) != SQLITE_OK) err = MapDb(out);
        if (!err && WriteFieldList(out, s.fields) != SQLITE_OK) err = MapDb(out);
        if (!err) err = CopyReadable(x.conn.db, out, s.fields, info);
        if (!err) err = CarryCounters(x.conn.db, out, s.fields);
        if (!err) err = BuildIndexes(r, out, s, step);
        if (!err) step = r.LastStep();
        if (!err && Exec(out, "COMMIT") != SQLITE_OK) err = MapDb(out);
        if (!err && Exec(out, JournalMode(x.p.db)) != SQLITE_OK) err = MapDb(out);
    }
    if (out) sqlite3_close_v2(out);
    // The damaged file is let go before it is replaced: its connection would
    // otherwise make side files under the table's name.
    x.conn.stmts.clear();
    sqlite3_close_v2(x.conn.db);
    x.conn.db = nullptr;
    struct stat st;
    if (!err && ::stat(x.p.db.c_str(), &st) == 0) {
        ::chmod(tmp.c_str(), st.st_mode & 0777);
        if (::chown(tmp.c_str(), st.st_uid, st.st_gid) != 0) {
            // Another owner cannot be given by an ordinary user; the mode stays.
        }
    }
    if (!err) {
        // Kept under a new name (a second link: the table never goes missing).
        std::string kept = x.p.db + ".damaged-XXXXXX";
        int kfd = ::mkstemp(kept.data());
        if (kfd >= 0) {
            ::close(kfd);
            ::unlink(kept.c_str());
            if (::link(x.p.db.c_str(), kept.c_str()) == 0) {
                std::string shown = platform::AnsiPath(kept);
                std::snprintf(info.kept, sizeof info.kept, "%s", shown.c_str());
            }
        }
    }
    if (PXCODE e = PutInPlace(tmp, x.p.db, err)) return e;
    info.fromRows = 1;
    return PXSUCCESS;
}

// Copies a closed, checkpointed table file to another file system; over an
// existing `to` only when replace.
PXCODE CopyAcross(const std::string& from, const std::string& to, bool replace = false) {
    std::string tmpl = to + ".new-XXXXXX";
    int out = ::mkstemp(tmpl.data());
    if (out < 0) return errno == ENOENT ? PXERR_DIRNOTFOUND : MapErrno(errno);
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    PXCODE err = in < 0 ? MapErrno(errno) : PXSUCCESS;
    char buf[1 << 16];
    while (!err) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) err = MapErrno(errno);
        if (n <= 0) break;
        for (ssize_t off = 0; !err && off < n;) {
            ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0)
                err = MapErrno(errno);
            else
                off += w;
        }
    }
    struct stat st;
    if (!err && ::fstat(in, &st) == 0) ::fchmod(out, st.st_mode & 0777);
    if (!err && ::fsync(out) != 0) err = MapErrno(errno);
    if (in >= 0) ::close(in);
    ::close(out);
    if (!err && ::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, to.c_str(),
                            replace ? 0u : RENAME_NOREPLACE) != 0)
        err = errno == EEXIST ? PXERR_INVFILENAME : MapErrno(errno);
    if (err) {
        ::unlink(tmpl.c_str());
        return err;
    }
    ::unlink(from.c_str());
    return PXSUCCESS;
}

class SqliteStorage final : public Storage {
public:
    PXCODE Exists(const char* path, int& flag) override {
        Paths p;
        if (PXCODE err = MakePaths(path, p)) return err;
        struct stat st;
        flag = ::stat(p.db.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
        return PXSUCCESS;
    }

    PXCODE Create(const char* path, std::vector<FieldDef>& defs) override {
        Exclusive x;
        PXCODE err = x.Acquire(path, false);
        if (err) return err;

        // Built under a temporary name and renamed into place: the table
        // appears complete or not at all.
        std::string tmp;
        if (PXCODE e = NewTableTemp(x.p.db, tmp)) return e;

        sqlite3* db = nullptr;
        int rc =
            sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        std::vector<std::string> sqls = TableDdl(defs);
        if (rc == SQLITE_OK) {
            AddCollations(db);
            // Large pages: fewer reads for a scan, smaller index trees.
            Exec(db, "PRAGMA page_size=16384");
            err = RunInTransaction(db, sqls);
            if (!err) {
                Exec(db, "BEGIN");
                rc = WriteFieldList(db, defs);
                if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
                if (rc != SQLITE_OK) err = MapSqlite(rc);
                if (!err && Exec(db, JournalMode(x.p.db)) != SQLITE_OK) err = MapDb(db);
            }
        } else {
            err = MapSqlite(rc);
        }
        if (db) sqlite3_close_v2(db);
        return PutInPlace(tmp, x.p.db, err);
    }

    PXCODE Delete(const char* path) override {
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return err;
        if (::unlink(x.p.db.c_str()) != 0) return MapErrno(errno);
        RemoveSideFiles(x.p.db);
        x.RemoveLockFile();
        SyncDir(DirOf(x.p.db));
        return PXSUCCESS;
    }

    PXCODE Rename(const char* from, const char* to) override {
        Exclusive src, dst;
        if (PXCODE err = src.Acquire(from, true)) return err;
        if (PXCODE err = dst.Acquire(to, false)) return err;
        struct stat st;
        if (::stat(dst.p.db.c_str(), &st) == 0) return PXERR_INVFILENAME;
        if (src.p.db == dst.p.db) return PXERR_INVFILENAME;
        // Fold the write-ahead log into the file so that the file alone is the table.
        if (PXCODE err = src.Connect(CacheKb())) return err;
        int rc = Exec(src.conn.db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (rc != SQLITE_OK) return MapDb(src.conn.db);
        src.conn.stmts.clear();
        sqlite3_close_v2(src.conn.db);
        src.conn.db = nullptr;
        RemoveSideFiles(dst.p.db);
        PXCODE err = PXSUCCESS;
        if (::renameat2(AT_FDCWD, src.p.db.c_str(), AT_FDCWD, dst.p.db.c_str(), RENAME_NOREPLACE) !=
            0) {
            if (errno == EXDEV)
                err = CopyAcross(src.p.db, dst.p.db);
            else
                err = errno == EEXIST ? PXERR_INVFILENAME : MapErrno(errno);
        }
        if (err) return err;
        RemoveSideFiles(src.p.db);
        src.RemoveLockFile();
        SyncDir(DirOf(src.p.db));
        SyncDir(DirOf(dst.p.db));
        return PXSUCCESS;
    }

    PXCODE Replace(const char* from, const char* to) override {
        Exclusive src, dst;
        if (PXCODE err = src.Acquire(from, true)) return err;
        Paths same;
        if (PXCODE err = MakePaths(to, same)) return err;
        if (same.db == src.p.db) return PXERR_INVFILENAME;
        if (PXCODE err = dst.Acquire(to, false)) return err;
        // Each file alone must be its table: the logs are folded in first, so
        // that no log of the old table is left beside the new one. Both are
        // checked to be tables of the engine before either is touched.
        for (Exclusive* x : {&src, &dst}) {
            struct stat st;
            if (x == &dst && ::stat(x->p.db.c_str(), &st) != 0) continue;
            if (PXCODE err = x->Connect(CacheKb())) return err;
            if (Exec(x->conn.db, "PRAGMA wal_checkpoint(TRUNCATE)") != SQLITE_OK)
                return MapDb(x->conn.db);
            x->Disconnect();
        }
        // One rename: others find the old table or the new one, never none.
        PXCODE err = PXSUCCESS;
        if (::rename(src.p.db.c_str(), dst.p.db.c_str()) != 0)
            err = errno == EXDEV ? CopyAcross(src.p.db, dst.p.db, true) : MapErrno(errno);
        if (err) return err;
        RemoveSideFiles(dst.p.db);
        RemoveSideFiles(src.p.db);
        src.RemoveLockFile();
        SyncDir(DirOf(src.p.db));
        SyncDir(DirOf(dst.p.db));
        return PXSUCCESS;
    }

    PXCODE List(const char* dir, std::vector<std::string>& names) override {
        names.clear();
        std::string native = platform::NativePath(dir && *dir ? dir : ".");
        while (native.size() > 1 && native.back() == '/') native.pop_back();
        DIR* d = ::opendir(native.c_str());
        if (!d) return errno == ENOENT || errno == ENOTDIR ? PXERR_DIRNOTFOUND : MapErrno(errno);
        while (dirent* e = ::readdir(d)) {
            std::string_view name(e->d_name);
            // A table P is the file P.DB; other spellings are no path of the engine.
            if (name.size() <= 3 || name.substr(name.size() - 3) != ".DB") continue;
            std::string file = native + "/" + e->d_name;
            struct stat st;
            if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || LooksLikeParadox(file))
                continue;
            // A name the programs' code page cannot hold is no table path either.
            std::string_view base = name.substr(0, name.size() - 3);
            if (!platform::AnsiHoldsPath(base)) continue;
            names.push_back(platform::AnsiPath(base));
        }
        ::closedir(d);
        std::sort(names.begin(), names.end());
        return PXSUCCESS;
    }

    PXCODE KeyAdd(const char* path, int n, const FIELDHANDLE* fields, int mode) override {
        if (n < 1 || !fields || mode < PXPRIMARY || mode > PXINCSECONDARY) return PXERR_INVARG;
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return err;
        if (PXCODE err = x.Connect(kBuildCacheKb)) return err;
        x.DirectWrites();
        Schema& s = x.conn.schema;
        if (PXCODE err = CheckKeyAdd(s, n, fields, mode)) return err;
        std::vector<std::string> sqls;
        if (mode == PXPRIMARY) {
            if (s.keyFields == n) {
                sqls.push_back("REINDEX px_primary");
            } else {
                s.keyFields = n;
                std::string cols = KeyColumns(s);
                sqls.push_back("CREATE UNIQUE INDEX px_primary ON records(" + cols + ")");
                sqls.push_back("UPDATE px_info SET value=" + std::to_string(n) +
                               " WHERE name='keyfields'");
            }
        } else {
            int f = fields[0];
            std::string name = "px_sec_" + std::to_string(f);
            if (s.secondary.count(f)) sqls.push_back("DROP INDEX " + name);
            sqls.push_back(SecondaryIndexSql(s, f));
            sqls.push_back("INSERT OR REPLACE INTO px_indexes VALUES(" + std::to_string(f) + "," +
                           std::to_string(mode) + ")");
        }
        sqlite3* db = x.conn.db;
        if (Exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return MapDb(db);
        PXCODE err = PXSUCCESS;
        for (auto& sql : sqls)
            if (!err && Exec(db, sql.c_str()) != SQLITE_OK) err = MapDb(db);
        if (!err && mode == PXPRIMARY) err = CheckBlankKeys(db, s);
        if (!err && Exec(db, "COMMIT") != SQLITE_OK) err = MapDb(db);
        if (err) Exec(db, "ROLLBACK");
        return err;
    }

    PXCODE KeyDrop(const char* path, int indexId) override {
        if (indexId < 0) return PXERR_INVARG;
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return err;
        if (PXCODE err = x.Connect(CacheKb())) return err;
        x.DirectWrites();
        Schema& s = x.conn.schema;
        if (PXCODE err = CheckKeyDrop(s, indexId)) return err;
        std::vector<std::string> sqls;
        if (indexId == 0) {
            for (auto& [f, mode] : s.secondary)
                sqls.push_back("DROP INDEX px_sec_" + std::to_string(f));
            sqls.push_back("DROP INDEX px_primary");
            sqls.push_back("DELETE FROM px_indexes");
            sqls.push_back("UPDATE px_info SET value=0 WHERE name='keyfields'");
        } else {
            sqls.push_back("DROP INDEX px_sec_" + std::to_string(indexId));
            sqls.push_back("DELETE FROM px_indexes WHERE field=" + std::to_string(indexId));
        }
        return RunInTransaction(x.conn.db, sqls);
    }

    PXCODE KeyRebuild(const char* path, int nKeyFields, int nSec, const FIELDHANDLE* secFields,
                      int secMode, PXSTEPFN progress, void* ctx, PXREBUILDINFO* info) override {
        RebuildSteps r(nKeyFields, nSec, secFields, secMode, progress, ctx);
        // Held exclusively from here to the end: nobody opens the table
        // between the drop and the last index.
        Exclusive x;
        if (PXCODE err = x.Acquire(path, true)) return r.Fail(0, err);
        PXCODE err = x.Connect(kBuildCacheKb);
        if (err && err != 7 && err != 122) return r.Fail(0, err); // misshapen indexes go anyway
        if (PXCODE bad = CheckRebuild(x.conn.schema, r)) return r.Fail(0, bad);
        x.DirectWrites();
        int step = 0;
        err = RebuildInPlace(r, x, step);
        if (!err) return PXSUCCESS;
        if (!sqlite3_get_autocommit(x.conn.db)) Exec(x.conn.db, "ROLLBACK");
        if (Damaged(err)) {
            *info = PXREBUILDINFO();
            int salvageStep = 0;
            PXCODE again = Salvage(r, x, *info, salvageStep);
            if (!again) return PXSUCCESS;
            *info = PXREBUILDINFO();
            if (again != PXERR_TABLECORRUPT) return r.Fail(salvageStep, again);
        }
        return r.Fail(step, err);
    }

    PXCODE Identify(const char* path, std::string& identity) override {
        Paths p;
        if (PXCODE err = MakePaths(path, p)) return err;
        std::uint64_t dev, ino;
        if (!StatFile(p.db, dev, ino)) return MissingCode(p.db);
        identity = FileIdentity(dev, ino);
        return PXSUCCESS;
    }

    PXCODE Attach(const char* path, bool shared, std::string& identity,
                  std::unique_ptr<TableStore>& out) override {
        Paths p;
        PXCODE err = MakePaths(path, p);
        if (err) return err;
        auto f = std::make_unique<SqliteStore>();
        // A folder or file that cannot be written (read-only media or share,
        // no permission): the table opens for reading, and writers get the code.
        if (::access(p.db.c_str(), W_OK) != 0 || ::access(DirOf(p.db).c_str(), W_OK) != 0) {
            f->readOnly = errno == EROFS ? PXERR_DISKWRITEPROT : PXERR_TABLEWRITEPROT;
            shared = true;
        }
        f->lockFd = LockTable(p.lck, shared ? F_RDLCK : F_WRLCK,
                              shared ? PXERR_TABLELOCKED : PXERR_TABLEBUSY, err);
        if (f->lockFd >= 0) {
            f->held[static_cast<int>(LockSlot::Table)] =
                shared ? LockMode::Shared : LockMode::Exclusive;
        } else if (!f->readOnly || err == PXERR_TABLELOCKED || err == PXERR_LOCKFILE) {
            return err;
        } // else there is no lock file and none can be made: nobody can write here either
        // The table may have gone or been replaced while we waited for the lock.
        std::uint64_t dev, ino;
        if (!StatFile(p.db, dev, ino)) return MissingCode(p.db);
        identity = FileIdentity(dev, ino);
        f->dbPath = p.db;
        err = f->OpenDb(p.db, CacheKb(), f->readOnly != 0);
        if (!err) err = ReadSchema(f->db, f->schema);
        if (err) return ForeignFileCode(p.db, err);
        if (!f->readOnly && Exec(f->db, JournalMode(p.db)) != SQLITE_OK) {
            // Another connection still uses the other journal; works all the same.
        }
        out = std::move(f);
        return PXSUCCESS;
    }
};

} // namespace

Storage& FileStorage() {
    static SqliteStorage storage;
    return storage;
}

} // namespace pxengine
