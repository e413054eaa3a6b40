// Table files: the SQLite connection and the lock file of a table, write
// transactions, and the operations that create, remove, rename and index tables.
#include "pxengine/internal.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pxengine {

// ---- Statements ----------------------------------------------------------------

Stmt::~Stmt() {
    if (s_) sqlite3_finalize(s_);
}
Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        if (s_) sqlite3_finalize(s_);
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}
ResetOnExit::~ResetOnExit() {
    if (s) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
}

namespace {
Clock::duration lockWait = kLockWait;
constexpr int kFormat2 = 2; // a table with a type of the old side tables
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

namespace {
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

thread_local PXCODE lastFailure = PXSUCCESS;
PXCODE Noted(PXCODE err) {
    if (err) lastFailure = err;
    return err;
}
} // namespace

PXCODE LastFailure() {
    return lastFailure;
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

PXCODE MapSqlite(int rc) {
    return Noted(MapCode(rc));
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

namespace {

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

// ---- Lock file P.LCK, one byte per purpose:
//   0  the table lock: shared while the table is open, exclusive for a change
//      of structure, a full lock (PXFL) or an exclusive session
//   1  marks writers waiting for a lock, so that others let them go first
//   2  the write lock: exclusive for PXWL; shared while a write transaction
//      is open or a PXPWL is held, so that a PXWL waits for both

constexpr off_t kTableByte = 0, kWaitByte = 1, kWriteByte = 2;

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

// Locks byte 0 of the lock file; -1 with err set when that fails. Re-checks
// that the file locked is still the one under that name (a delete may have
// removed it in between).
int LockTable(const std::string& lck, short type, PXCODE conflict, PXCODE& err) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = OpenLockFile(lck, type == F_RDLCK, err);
        if (fd < 0) return -1;
        if (!SetLock(fd, type, kTableByte)) {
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

bool OthersWaiting(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWaitByte;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

void MarkWaiting(TableFile& f) {
    if (!f.waitingMark && f.lockFd >= 0) f.waitingMark = SetLock(f.lockFd, F_RDLCK, kWaitByte);
}

void DoneWaiting(TableFile& f) {
    if (f.waitingMark) {
        SetLock(f.lockFd, F_UNLCK, kWaitByte);
        f.waitingMark = false;
    }
}

// Lets a waiting writer of another process go first (a short while at most).
void YieldToWaiters(TableFile& f) {
    for (int i = 0; i < 200 && OthersWaiting(f.lockFd); ++i) ::usleep(500);
}

// Takes `type` on byte `byte`, waiting for other processes for up to the lock
// wait; marked as waiting meanwhile. Our own lock on the byte is converted.
PXCODE WaitForLock(TableFile& f, off_t byte, short type) {
    Clock::time_point start = Clock::now();
    PXCODE err = PXSUCCESS;
    for (int round = 0;; ++round) {
        if (SetLock(f.lockFd, type, byte)) break;
        if (errno != EAGAIN && errno != EACCES) {
            err = errno == EBADF ? PXERR_TABLEWRITEPROT : MapErrno(errno);
            break;
        }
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

// The write lock byte as the locks this process holds want it.
short WantedWriteLock(const TableFile& f) {
    if (f.netLocks[PXWL] > 0) return F_WRLCK;
    if (f.netLocks[PXPWL] > 0 || f.txnShare) return F_RDLCK;
    return F_UNLCK;
}

// Gives up what is no longer wanted of the write lock byte (never waits).
void RelaxWriteLock(TableFile& f) {
    short want = WantedWriteLock(f);
    if (want == f.writeLock || f.lockFd < 0) return;
    if (SetLock(f.lockFd, want, kWriteByte)) f.writeLock = want;
}

// SQLite's own waiting is not fair: a writer that commits often keeps the
// lock. A waiting writer marks itself on the lock file, and writers let
// marked ones go first (see BeginWrite).
int BusyHandler(void* arg, int count) {
    auto* f = static_cast<TableFile*>(arg);
    Clock::time_point now = Clock::now();
    if (count == 0) f->busySince = now;
    if (now - f->busySince > LockWait()) return 0;
    MarkWaiting(*f);
    ::usleep(count < 20 ? 500 : 2000);
    return 1;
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

// Opens a SQLite connection on an existing table file.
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

// Opens a SQLite connection on an existing table file; with readOnly for a
// folder or file that cannot be written. Reading there needs no side files:
// without a log to read the file is opened as unchanging.
PXCODE OpenDb(const std::string& db, TableFile& f, int cacheKb, bool readOnly = false) {
    int rc;
    if (!readOnly) {
        rc = sqlite3_open_v2(db.c_str(), &f.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    } else {
        bool folderWritable = ::access(DirOf(db).c_str(), W_OK) == 0;
        bool log = FileSize(db + "-wal") > 0;
        // A log that nobody may index here cannot be read: say so rather than
        // show the table without its last changes.
        if (log && !folderWritable && FileSize(db + "-shm") < 0) return PXERR_DISKWRITEPROT;
        std::string uri = FileUri(db);
        if (!log && !folderWritable) uri += "?immutable=1";
        rc = sqlite3_open_v2(uri.c_str(), &f.db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc != SQLITE_OK) return MapSqlite(rc);
    sqlite3_extended_result_codes(f.db, 1);
    // A table file comes from a shared folder: its schema runs nothing of its
    // own, and damaged pages are caught as early as SQLite can.
    sqlite3_db_config(f.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(f.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    Exec(f.db, "PRAGMA cell_size_check=ON");
    AddCollations(f.db);
    sqlite3_busy_handler(f.db, BusyHandler, &f);
    std::string cache = "PRAGMA cache_size=-" + std::to_string(cacheKb);
    Exec(f.db, cache.c_str());
    Exec(f.db, "PRAGMA synchronous=NORMAL");
    return PXSUCCESS;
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

bool StatFile(const std::string& p, std::uint64_t& dev, std::uint64_t& ino) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

TableFile* FindOpenFile(std::uint64_t dev, std::uint64_t ino) {
    for (auto& f : TheState().files)
        if (f->dev == dev && f->ino == ino) return f.get();
    return nullptr;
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

// A structural operation's hold on a table: no handle of this process open,
// the table locked exclusively, and a private connection when asked for.
struct Exclusive {
    Paths p;
    int fd = -1;
    TableFile conn; // its db stays null unless Connect succeeds
    // mustExist: the table file must be there (120 otherwise).
    PXCODE Acquire(const char* path, bool mustExist) {
        PXCODE err = MakePaths(path, p);
        if (err) return err;
        std::uint64_t dev, ino;
        bool exists = StatFile(p.db, dev, ino);
        if (!exists && mustExist) return MissingCode(p.db);
        if (!exists && !IsDir(DirOf(p.db))) return PXERR_DIRNOTFOUND;
        if (exists && FindOpenFile(dev, ino)) return PXERR_TABLEOPEN;
        fd = LockTable(p.lck, F_WRLCK, PXERR_TABLEBUSY, err);
        if (fd < 0) return err;
        RemoveStaleTemps(p.db);
        if (mustExist && !StatFile(p.db, dev, ino)) return MissingCode(p.db);
        return PXSUCCESS;
    }
    PXCODE Connect(int cacheKb) {
        conn.lockFd = -1;
        PXCODE err = OpenDb(p.db, conn, cacheKb);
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
    ~Exclusive() {
        if (conn.db) {
            Exec(conn.db, "PRAGMA journal_mode=WAL");
            conn.stmts.clear();
            sqlite3_close_v2(conn.db);
            conn.db = nullptr;
        }
        if (fd >= 0) ::close(fd); // the lock goes last
    }
    void RemoveLockFile() {
        // Still locked by us: a process that opened it meanwhile notices the
        // name is gone and tries again.
        ::unlink(p.lck.c_str());
    }
};

void RemoveSideFiles(const std::string& db) {
    ::unlink((db + "-wal").c_str());
    ::unlink((db + "-shm").c_str());
    ::unlink((db + "-journal").c_str());
}

void SyncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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

} // namespace

// ---- Table files -----------------------------------------------------------------

TableFile::~TableFile() {
    stmts.clear();
    if (db) sqlite3_close_v2(db);
    if (lockFd >= 0) ::close(lockFd);
}

sqlite3_stmt* TableFile::Cached(const std::string& sql, PXCODE& err) {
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

PXCODE AttachFile(const std::string& path, TableFile*& out) {
    Paths p;
    PXCODE err = MakePaths(path.c_str(), p);
    if (err) return err;
    auto f = std::make_unique<TableFile>();
    if (!StatFile(p.db, f->dev, f->ino)) return MissingCode(p.db);
    if (TableFile* open = FindOpenFile(f->dev, f->ino)) {
        if (open->failure) return open->failure;
        out = open;
        return PXSUCCESS;
    }
    Engine& e = TheState();
    bool shared = e.shareMode == PXSHARED;
    // A folder or file that cannot be written (read-only media or share, no
    // permission): the table opens for reading, and writers get the code.
    if (::access(p.db.c_str(), W_OK) != 0 || ::access(DirOf(p.db).c_str(), W_OK) != 0) {
        f->readOnly = errno == EROFS ? PXERR_DISKWRITEPROT : PXERR_TABLEWRITEPROT;
        shared = true;
    }
    f->lockFd = LockTable(p.lck, shared ? F_RDLCK : F_WRLCK,
                          shared ? PXERR_TABLELOCKED : PXERR_TABLEBUSY, err);
    if (f->lockFd >= 0) {
        f->tableLock = shared ? F_RDLCK : F_WRLCK;
    } else if (!f->readOnly || err == PXERR_TABLELOCKED || err == PXERR_LOCKFILE) {
        return err;
    } // else there is no lock file and none can be made: nobody can write here either
    // The table may have gone or been replaced while we waited for the lock.
    if (!StatFile(p.db, f->dev, f->ino)) return MissingCode(p.db);
    f->dbPath = p.db;
    err = OpenDb(p.db, *f, CacheKb(), f->readOnly != 0);
    if (!err) err = ReadSchema(f->db, f->schema);
    if (err) return ForeignFileCode(p.db, err);
    if (!f->readOnly && Exec(f->db, "PRAGMA journal_mode=WAL") != SQLITE_OK) {
        // Another connection still uses a rollback journal; works all the same.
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
        f.bulkIndexSql.clear();
        std::string normal = "PRAGMA cache_size=-" + std::to_string(CacheKb());
        Exec(f.db, normal.c_str());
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
    if (f.readOnly) return f.readOnly;
    if (f.inTxn) return PXSUCCESS;
    ResetReaders(f);
    if (f.writeLock == F_UNLCK) {
        // Let a writer of another process that waits go first; then wait
        // while another process holds the write lock.
        YieldToWaiters(f);
        if (PXCODE err = WaitForLock(f, kWriteByte, F_RDLCK)) return err;
        f.writeLock = F_RDLCK;
    } else if (f.writeLock == F_RDLCK) {
        YieldToWaiters(f);
    }
    f.txnShare = true;
    int rc = Exec(f.db, "BEGIN IMMEDIATE");
    DoneWaiting(f);
    if (rc != SQLITE_OK) {
        f.txnShare = false;
        RelaxWriteLock(f);
        return MapDb(f.db);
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
        PXCODE err = PXSUCCESS;
        sqlite3_stmt* s = f.Cached("SELECT count(*) FROM records", err);
        if (!s) return;
        ResetOnExit r{s};
        if (sqlite3_step(s) != SQLITE_ROW) return;
        f.rowsAtTxnStart = sqlite3_column_int64(s, 0) - f.txnAppends;
    }
    // Rebuilding costs about a quarter of keeping the index up to date row by
    // row; a load that goes on after a commit stays a bulk load.
    if (!f.bulkCarry && f.txnAppends * 4 < f.rowsAtTxnStart) return;
    std::vector<std::string> sqls;
    for (auto& [fld, mode] : f.schema.secondary) {
        std::string name = "px_sec_" + std::to_string(fld);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(f.db, "SELECT sql FROM sqlite_schema WHERE name=?", -1, &s,
                               nullptr) != SQLITE_OK)
            return;
        Stmt hold(s);
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_ROW) return;
        sqls.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    ResetReaders(f); // an index cannot go while a statement reads through it
    if (Exec(f.db, "SAVEPOINT bulk") != SQLITE_OK) return;
    for (auto& [fld, mode] : f.schema.secondary)
        if (Exec(f.db, ("DROP INDEX px_sec_" + std::to_string(fld)).c_str()) != SQLITE_OK) {
            Exec(f.db, "ROLLBACK TO bulk");
            Exec(f.db, "RELEASE bulk");
            return;
        }
    Exec(f.db, "RELEASE bulk");
    f.bulkIndexSql = std::move(sqls);
    f.bulk = true;
}

PXCODE EndBulk(TableFile& f) {
    if (!f.bulk) return PXSUCCESS;
    ResetReaders(f);
    // The small cache of index builds: faster, and memory stays bounded
    // however large the load (sorting spills to temporary files).
    std::string build = "PRAGMA cache_size=-" + std::to_string(kBuildCacheKb);
    Exec(f.db, build.c_str());
    PXCODE err = PXSUCCESS;
    for (auto& sql : f.bulkIndexSql)
        if (!err && Exec(f.db, sql.c_str()) != SQLITE_OK) err = MapDb(f.db);
    std::string normal = "PRAGMA cache_size=-" + std::to_string(CacheKb());
    Exec(f.db, normal.c_str());
    Exec(f.db, "PRAGMA shrink_memory");
    f.bulk = false;
    f.bulkIndexSql.clear();
    if (err) {
        // Never commit a table without its indexes: the gathered changes go.
        Exec(f.db, "ROLLBACK");
        TxnEnded(f, err);
    }
    return err;
}

PXCODE CommitFile(TableFile& f) {
    if (!f.inTxn) return PXSUCCESS;
    ResetReaders(f);
    if (PXCODE err = EndBulk(f)) return err;
    if (Exec(f.db, "COMMIT") != SQLITE_OK) {
        PXCODE err = MapDb(f.db);
        if (!err) err = PXERR_GENERALFAILURE;
        if (!sqlite3_get_autocommit(f.db)) Exec(f.db, "ROLLBACK");
        TxnEnded(f, err);
        return err;
    }
    f.inTxn = false;
    f.txnShare = false;
    f.unsynced = true;
    RelaxWriteLock(f);
    return PXSUCCESS;
}

void CheckLost(TableFile& f) {
    if (!f.inTxn || !f.db || !sqlite3_get_autocommit(f.db)) return;
    ResetReaders(f);
    PXCODE cause = LastFailure();
    TxnEnded(f, cause ? cause : PXERR_GENERALFAILURE);
}

namespace {
std::uint64_t diskSyncs = 0;

// Syncs one file of the connection through SQLite's own handle (a descriptor
// of our own would drop SQLite's locks on the file when closed).
PXCODE SyncDbFile(sqlite3* db, int op) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
        return PXSUCCESS; // no such file open (no log yet)
    int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    return rc == SQLITE_OK ? PXSUCCESS : MapDb(db);
}
} // namespace

std::uint64_t DiskSyncs() {
    return diskSyncs;
}

PXCODE CommitDurable(TableFile& f) {
    PXCODE err = f.failure;
    if (!err) err = CommitFile(f);
    if (err || !f.unsynced) return err;
    // The log holds every commit that no checkpoint has copied yet; the file
    // holds what checkpoints (of any process) copied.
    err = SyncDbFile(f.db, SQLITE_FCNTL_JOURNAL_POINTER);
    if (!err) err = SyncDbFile(f.db, SQLITE_FCNTL_FILE_POINTER);
    if (err) return err;
    SyncDir(DirOf(f.dbPath));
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
                                                       OthersWaiting(f->lockFd))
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
            if (!c.live) continue;
            Clock::time_point due = c.liveStart + kReadMax;
            if (due <= now)
                StopLive(c);
            else
                next = std::min(next, due);
        }
    }
    return next;
}

// ---- Structural operations ------------------------------------------------------

namespace {

PXCODE CheckSession() {
    return TheState().on ? PXSUCCESS : PXERR_NOTINITIALIZED;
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

} // namespace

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

namespace {

PXCODE CreateFile(const char* path, int nFields, const char* const* names,
                  const char* const* types) {
    std::vector<FieldDef> defs;
    if (PXCODE err = CheckFields(nFields, names, types, defs)) return err;

    Exclusive x;
    PXCODE err = x.Acquire(path, false);
    if (err) return err;

    // Built under a temporary name and renamed into place: the table appears
    // complete or not at all.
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
            if (!err && Exec(db, "PRAGMA journal_mode=WAL") != SQLITE_OK) err = MapDb(db);
        }
    } else {
        err = MapSqlite(rc);
    }
    if (db) sqlite3_close_v2(db);
    return PutInPlace(tmp, x.p.db, err);
}

// Copies a closed, checkpointed table file to another file system.
PXCODE CopyAcross(const std::string& from, const std::string& to) {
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
    if (!err && ::renameat2(AT_FDCWD, tmpl.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        err = errno == EEXIST ? PXERR_INVFILENAME : MapErrno(errno);
    if (err) {
        ::unlink(tmpl.c_str());
        return err;
    }
    ::unlink(from.c_str());
    return PXSUCCESS;
}

} // namespace

} // namespace pxengine

using namespace pxengine;

PXCODE PXTblExist(const char* path, int* flag) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (!flag) return PXERR_INVARG;
    Paths p;
    if (PXCODE err = MakePaths(path, p)) return err;
    struct stat st;
    *flag = ::stat(p.db.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
    return PXSUCCESS;
}

PXCODE PXTblCreate(const char* path, int nFields, const char* const* names,
                   const char* const* types) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    return CreateFile(path, nFields, names, types);
}

PXCODE PXTblDelete(const char* path) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    Exclusive x;
    if (PXCODE err = x.Acquire(path, true)) return err;
    if (::unlink(x.p.db.c_str()) != 0) return MapErrno(errno);
    RemoveSideFiles(x.p.db);
    x.RemoveLockFile();
    SyncDir(DirOf(x.p.db));
    return PXSUCCESS;
}

PXCODE PXTblRename(const char* from, const char* to) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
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

PXCODE PXKeyAdd(const char* path, int n, const FIELDHANDLE* fields, int mode) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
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
    int rc = Exec(x.conn.db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return MapDb(x.conn.db);
    PXCODE err = PXSUCCESS;
    for (auto& sql : sqls)
        if (!err && Exec(x.conn.db, sql.c_str()) != SQLITE_OK) err = MapDb(x.conn.db);
    if (!err && mode == PXPRIMARY) err = CheckBlankKeys(x.conn.db, s);
    if (!err && Exec(x.conn.db, "COMMIT") != SQLITE_OK) err = MapDb(x.conn.db);
    if (err) Exec(x.conn.db, "ROLLBACK");
    return err;
}

PXCODE PXKeyDrop(const char* path, int indexId) {
    std::lock_guard lock(TheState().mu);
    if (PXCODE err = CheckSession()) return err;
    if (indexId < 0) return PXERR_INVARG;
    Exclusive x;
    if (PXCODE err = x.Acquire(path, true)) return err;
    if (PXCODE err = x.Connect(CacheKb())) return err;
    x.DirectWrites();
    Schema& s = x.conn.schema;
    std::vector<std::string> sqls;
    if (indexId == 0) {
        if (s.keyFields == 0) return PXERR_TABLENOTINDEXED;
        for (auto& [f, mode] : s.secondary)
            sqls.push_back("DROP INDEX px_sec_" + std::to_string(f));
        sqls.push_back("DROP INDEX px_primary");
        sqls.push_back("DELETE FROM px_indexes");
        sqls.push_back("UPDATE px_info SET value=0 WHERE name='keyfields'");
    } else {
        if (!s.secondary.count(indexId)) return PXERR_SINDEXNOTFOUND;
        sqls.push_back("DROP INDEX px_sec_" + std::to_string(indexId));
        sqls.push_back("DELETE FROM px_indexes WHERE field=" + std::to_string(indexId));
    }
    return RunInTransaction(x.conn.db, sqls);
}

namespace {

bool Damaged(PXCODE err) {
    return err == PXERR_TABLECORRUPT || err == 7 || err == 122;
}

// One run of PXKeyRebuild and its progress.
struct Rebuild {
    int nKey = 0, nSec = 0;
    const FIELDHANDLE* sec = nullptr;
    int secMode = 0;
    PXSTEPFN progress = nullptr;
    void* ctx = nullptr;
    int begun = -1; // the last step reported as begun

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

// Builds the wanted indexes over the rows of db in its open transaction and
// records them in the description; step tells where a failure came.
PXCODE BuildIndexes(Rebuild& r, sqlite3* db, Schema& s, int& step) {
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
PXCODE RebuildInPlace(Rebuild& r, Exclusive& x, int& step) {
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
PXCODE Salvage(Rebuild& r, Exclusive& x, PXREBUILDINFO& info, int& step) {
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
        if (!err && Exec(out, "PRAGMA journal_mode=WAL") != SQLITE_OK) err = MapDb(out);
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

} // namespace

PXCODE PXKeyRebuild(const char* path, int nKeyFields, int nSec, const FIELDHANDLE* secFields,
                    int secMode, PXSTEPFN progress, void* ctx, PXREBUILDINFO* info) {
    std::lock_guard lock(TheState().mu);
    Rebuild r;
    r.nKey = nKeyFields;
    r.nSec = nSec;
    r.sec = secFields;
    r.secMode = secMode;
    r.progress = progress;
    r.ctx = ctx;
    PXREBUILDINFO scratch;
    if (!info) info = &scratch;
    *info = PXREBUILDINFO();
    if (PXCODE err = CheckSession()) return r.Fail(0, err);
    if (nKeyFields < 1 || nSec < 0 || (nSec > 0 && !secFields) ||
        (secMode != PXSECONDARY && secMode != PXINCSECONDARY))
        return r.Fail(0, PXERR_INVARG);
    // Held exclusively from here to the end: nobody opens the table between
    // the drop and the last index.
    Exclusive x;
    if (PXCODE err = x.Acquire(path, true)) return r.Fail(0, err);
    PXCODE err = x.Connect(kBuildCacheKb);
    if (err && err != 7 && err != 122) return r.Fail(0, err); // misshapen indexes go anyway
    int nf = static_cast<int>(x.conn.schema.fields.size());
    if (nKeyFields > nf) return r.Fail(0, PXERR_INVARG);
    for (int i = 0; i < nSec; ++i)
        if (secFields[i] < 1 || secFields[i] > nf) return r.Fail(0, PXERR_INVFIELDHANDLE);
    for (int i = 0; i < nKeyFields + nSec; ++i) {
        const int f = i < nKeyFields ? i + 1 : secFields[i - nKeyFields];
        if (IsBlob(x.conn.schema.fields[static_cast<std::size_t>(f - 1)].kind))
            return r.Fail(0, 57); // "Cannot index on a Blob"
    }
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

PXCODE PXNetTblLock(TABLEHANDLE th, int lockType) {
    TableCall c(th);
    if (c.err) return c.err;
    if (lockType < PXFL || lockType > PXPFL) return PXERR_INVLOCKCODE;
    TableFile& f = *c.t->file;
    PXCODE err = PXSUCCESS;
    switch (lockType) {
    case PXFL:
    case PXWL: {
        short& held = lockType == PXFL ? f.tableLock : f.writeLock;
        if (f.readOnly) {
            err = f.readOnly;
        } else if (held != F_WRLCK) {
            // Our gathered changes first: a writer of another process may wait
            // for them while it keeps us from the lock.
            if (!(err = CommitFile(f)))
                err = WaitForLock(f, lockType == PXFL ? kTableByte : kWriteByte, F_WRLCK);
            if (!err) held = F_WRLCK;
        }
        break;
    }
    case PXPWL:
        if (f.writeLock == F_UNLCK) {
            err = WaitForLock(f, kWriteByte, F_RDLCK);
            if (!err) f.writeLock = F_RDLCK;
        }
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
    if (f.netLocks[PXFL] == 0 && f.tableLock == F_WRLCK && TheState().shareMode == PXSHARED &&
        SetLock(f.lockFd, F_RDLCK, kTableByte))
        f.tableLock = F_RDLCK;
    return err;
}
