/*
 * Carries statements and bulk rows to a PostgreSQL server through libpq and turns failures into
 * engine codes. A path is first split into a checked URI and a table name; Open then connects, and
 * Exec, Run, Simple and the COPY calls share that one connection. Parameters, COPY rows and the
 * results of Exec and Run travel in big-endian binary, written by PutBig and read by GetBig.
 * copyHeader_ marks an open COPY, which has to end before another statement can be sent. A failing
 * connection call leaves its text in detail_, and Close drops the prepared names along with their
 * session.
 */
#include "pxengine/storage/pg_conn.h"

#include "platform/charset.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>

namespace pxengine::pg {

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};
constexpr std::size_t kMaxIdentifier = 63; // bytes of a name the server keeps

// The options libpq reads from a URI; null when it cannot parse it.
struct Options {
    PQconninfoOption* o = nullptr;
    std::string error;
    explicit Options(const std::string& uri) {
        char* err = nullptr;
        o = PQconninfoParse(uri.c_str(), &err);
        if (err) {
            error = err;
            // libpq allocated the message, so it goes back through PQfreemem once it is copied.
            PQfreemem(err);
        }
    }
    ~Options() {
        if (o) PQconninfoFree(o);
    }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    // Null means that the keyword is unknown or that the URI does not set it: PQconninfoParse
    // fills in no defaults.
    const char* Get(const char* key) const {
        for (PQconninfoOption* p = o; p && p->keyword; ++p)
            if (std::strcmp(p->keyword, key) == 0) return p->val;
        return nullptr;
    }
};

// Checks a server URI: libpq must understand it, and it must carry no password.
PXCODE CheckUri(const std::string& uri) {
    Options opts(uri);
    if (!opts.o) return PXERR_INVTABLENAME;
    // libpq parses both user:secret@host and ?password=secret into this one option, so a single
    // lookup covers them. An empty password passes.
    const char* pw = opts.Get("password");
    if (pw && *pw) return 116; // "Invalid password": it does not belong into a data path
    return PXSUCCESS;
}

// Appends the low `bytes` bytes of v, highest first: 258 in 4 bytes becomes 00 00 01 02. Callers
// cast negative numbers to the unsigned type of the same width, which keeps their two's complement
// bits.
void PutBig(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The cast to unsigned char matters: a byte of 0x80 or more would otherwise be sign-extended and
// overwrite the higher bits. The result carries no sign; Result::Int restores it.
std::uint64_t GetBig(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// One line of a libpq message, its whitespace folded.
std::string OneLine(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // A gap is only remembered here and written before the next visible character, so
            // leading and trailing whitespace vanish.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The SQLSTATE in a verbose message ("FATAL:  3D000: ..."), or "".
std::string StateInMessage(std::string_view msg, std::string_view& rest) {
    // Looks for two spaces, five characters and a colon. In "FATAL:  3D000: text" that matches at
    // index 6, the state is 3D000, and rest runs from after the colon to the end of the line.
    // Without a match rest stays as it was.
    for (std::size_t i = 0; i + 8 <= msg.size(); ++i) {
        if (msg.compare(i, 2, "  ") != 0 || msg[i + 7] != ':') continue;
        std::string_view s = msg.substr(i + 2, 5);
        if (std::all_of(s.begin(), s.end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); })) {
            rest = msg.substr(i + 8);
            std::size_t end = rest.find('\n');
            if (end != std::string_view::npos) rest = rest.substr(0, end);
            return std::string(s);
        }
    }
    return {};
}

} // namespace

// ---- Paths ---------------------------------------------------------------------

bool IsServerPath(std::string_view path) {
    // The comparison is case-sensitive and looks at the prefix alone; whether the remainder parses
    // is for CheckUri to find out.
    for (std::string_view s : kSchemes)
        if (path.size() >= s.size() && path.compare(0, s.size(), s) == 0) return true;
    return false;
}

PXCODE ServerDirectory(std::string_view dir, std::string& uri) {
    if (!IsServerPath(dir)) return PXERR_INVTABLENAME;
    std::string native = platform::AnsiToUtf8(dir);
    // The '/' that ends a data directory belongs to no part of the URI.
    while (native.back() == '/' && native.compare(native.size() - 3, 3, "://") != 0)
        native.pop_back();
    uri = native;
    return CheckUri(uri);
}

PXCODE SplitServerPath(std::string_view path, ServerPath& out) {
    if (!IsServerPath(path)) return PXERR_INVTABLENAME;
    std::size_t slash = path.rfind('/');
    std::size_t schemeEnd = path.find("://") + 3;
    if (slash == std::string_view::npos || slash + 1 < schemeEnd) return PXERR_INVTABLENAME;
    std::string_view name = path.substr(slash + 1);
    if (name.empty() || slash + 1 == schemeEnd) return PXERR_INVTABLENAME;
    // Without the unsigned cast, accented letters (0x80 and up) could be negative as plain char
    // and be refused as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return PXERR_INVTABLENAME;
    out.table = platform::AnsiToUtf8(name);
    // The limit applies to the UTF-8 bytes, not the characters: 32 letters of two bytes each make
    // 64 and are refused. The server would cut a longer name short, and two long names could then
    // mean the same table.
    if (out.table.size() > kMaxIdentifier) return PXERR_INVTABLENAME;
    return ServerDirectory(path.substr(0, slash), out.uri);
}

std::string ServerName(const std::string& uri) {
    Options opts(uri);
    PQconninfoOption* defaults = PQconndefaults();
    // The URI's value comes first, then libpq's default, which takes in environment variables such
    // as PGHOST. The text is returned as a copy because the defaults are freed before the message
    // is built.
    auto get = [&](const char* key) {
        const char* v = opts.o ? opts.Get(key) : nullptr;
        for (PQconninfoOption* d = defaults; (!v || !*v) && d && d->keyword; ++d)
            if (std::strcmp(d->keyword, key) == 0) v = d->val;
        return std::string(v ? v : "");
    };
    std::string host = get("host");
    if (host.empty()) host = get("hostaddr");
    if (host.empty()) host = "/var/run/postgresql";
    std::string port = get("port"), db = get("dbname");
    // libpq uses the user name as the database when none is given. A finished text reads "server
    // db1:5432, database zolan".
    if (db.empty()) db = get("user");
    if (defaults) PQconninfoFree(defaults);
    return "server " + host + (port.empty() ? "" : ":" + port) + ", database " + db;
}

// ---- Results --------------------------------------------------------------------

Result::~Result() {
    if (r_) PQclear(r_);
}
// The result held so far is cleared first, and the source is left empty so that its destructor
// does not clear the same pg_result again. Exec and Run hand over their results this way.
Result& Result::operator=(Result&& o) noexcept {
    if (this != &o) {
        if (r_) PQclear(r_);
        r_ = o.r_;
        o.r_ = nullptr;
    }
    return *this;
}
// Without a result this is 0, so a loop over the rows never reaches the accessors below, which
// pass r_ on unchecked.
int Result::Rows() const {
    return r_ ? PQntuples(r_) : 0;
}
int Result::Columns() const {
    return r_ ? PQnfields(r_) : 0;
}
bool Result::IsNull(int row, int col) const {
    return PQgetisnull(r_, row, col) != 0;
}
int Result::Length(int row, int col) const {
    return PQgetlength(r_, row, col);
}
const char* Result::Value(int row, int col) const {
    return PQgetvalue(r_, row, col);
}
// Casting to the column's own width brings the sign back: the two bytes FF FE read as 65534 and
// return -2. A NULL has length 0 and returns 0, as does any width other than 2, 4 or 8, so IsNull
// has to tell NULL from zero.
std::int64_t Result::Int(int row, int col) const {
    int n = Length(row, col);
    std::uint64_t v = GetBig(Value(row, col), n);
    switch (n) {
    case 2:
        return static_cast<std::int16_t>(v);
    case 4:
        return static_cast<std::int32_t>(v);
    case 8:
        return static_cast<std::int64_t>(v);
    default:
        return 0;
    }
}

double Result::Float(int row, int col) const {
    // A value that is not 8 bytes wide, such as NULL or a float4, gives 0.
    if (Length(row, col) != 8) return 0;
    return std::bit_cast<double>(GetBig(Value(row, col), 8));
}
unsigned Result::Type(int col) const {
    return r_ ? PQftype(r_, col) : 0;
}
const char* Result::Status() const {
    return r_ ? PQcmdStatus(r_) : "";
}
std::int64_t Result::Affected() const {
    // PQcmdTuples gives the count as text, "5" for "INSERT 0 5", and an empty string for commands
    // that count no rows, which becomes 0.
    const char* n = r_ ? PQcmdTuples(r_) : nullptr;
    return n && *n ? std::atoll(n) : 0;
}

// ---- Parameters -------------------------------------------------------------------

void Params::Clear() {
    lengths_.clear();
    formats_.clear();
    offsets_.clear();
    data_.clear();
}
// npos marks the NULL, and Exec and Run turn it into a null pointer. An empty Bytes value keeps a
// real offset with length 0 and so stays distinct from NULL.
void Params::Null() {
    offsets_.push_back(std::string::npos);
    lengths_.push_back(0);
    formats_.push_back(1);
}
void Params::Bytes(std::string_view b) {
    // An offset is stored instead of a pointer because a later append may move data_. The offsets,
    // lengths and formats must grow together, one entry per parameter; format 1 means binary.
    offsets_.push_back(data_.size());
    data_.append(b);
    lengths_.push_back(static_cast<int>(b.size()));
    formats_.push_back(1);
}
// The server does not convert binary parameters, so the width has to match the type it infers: an
// int4 parameter needs Int4, not Int8.
void Params::Int8(std::int64_t v) {
    offsets_.push_back(data_.size());
    PutBig(data_, static_cast<std::uint64_t>(v), 8);
    lengths_.push_back(8);
    formats_.push_back(1);
}
void Params::Int4(std::int32_t v) {
    offsets_.push_back(data_.size());
    PutBig(data_, static_cast<std::uint32_t>(v), 4);
    lengths_.push_back(4);
    formats_.push_back(1);
}
void Params::Float8(double v) {
    offsets_.push_back(data_.size());
    PutBig(data_, std::bit_cast<std::uint64_t>(v), 8);
    lengths_.push_back(8);
    formats_.push_back(1);
}

// ---- Connections ---------------------------------------------------------------------

Connection::~Connection() {
    Close();
}

// Prepared names and an unfinished COPY end with the session, so their state is reset too. uri_,
// server_ and detail_ stay, which lets Open close a failed connection and still report why.
void Connection::Close() {
    if (c_) PQfinish(c_);
    c_ = nullptr;
    prepared_.clear();
    copyBuffer_.clear();
    copyHeader_ = false;
}

// Any earlier connection is dropped first, even if the new URI turns out to be unusable. On
// failure the object is left closed, with the reason in detail_.
PXCODE Connection::Open(const std::string& uri) {
    Close();
    uri_ = uri;
    server_ = ServerName(uri);
    detail_.clear();
    if (PXCODE err = CheckUri(uri)) {
        detail_ = "Database " + server_ +
                  (err == 116 ? ": the data path must not hold a password (use ~/.pgpass)"
                              : ": not a connection URI libpq understands");
        return err;
    }
    int timeout = kConnectTimeout;
    {
        Options opts(uri);
        if (const char* t = opts.Get("connect_timeout"); t && *t) timeout = std::atoi(t);
        // Zero, negative and non-numeric timeouts fall back to the default, so the wait is always
        // bounded.
        if (timeout <= 0) timeout = kConnectTimeout;
    }
    std::string timeoutText = std::to_string(timeout);
    // Later keywords win: the URI's own timeout over ours, our encoding over the URI's.
    // A server that vanishes from the network mid-call is noticed within a
    // minute (TCP keepalives, and a limit for unanswered data) instead of
    // never.
    const char* keys[] = {"connect_timeout",
                          "fallback_application_name",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          "client_encoding",
                          nullptr};
    // Values pair with the keys by position, and a null ends both lists. An idle connection is
    // probed after 20 seconds and given up after 4 probes 5 seconds apart, about 40 seconds in
    // all; tcp_user_timeout is in milliseconds.
    const char* values[] = {timeoutText.c_str(), "zolan", "20",   "5", "4", "60000",
                            uri.c_str(),         "UTF8",  nullptr};
    // The last argument makes libpq expand the URI given as dbname into its separate options.
    c_ = PQconnectStartParams(keys, values, 1);
    if (!c_) {
        detail_ = "Database " + server_ + ": out of memory";
        return PXERR_OUTOFMEMORY;
    }
    // The server's reason comes with its SQLSTATE.
    PQsetErrorVerbosity(c_, PQERRORS_VERBOSE);
    // libpq does not apply connect_timeout when the caller polls, so this loop keeps the deadline
    // itself, one for the whole attempt. As libpq requires, it starts by waiting to write.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    bool timedOut = false;
    while (PQstatus(c_) != CONNECTION_BAD && st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        // The socket is asked for anew in each round, as libpq may change it between polls.
        pollfd pfd = {PQsocket(c_),
                      static_cast<short>(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
        // A signal does not restart the wait: the time left is worked out again from the fixed
        // deadline.
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) {
            timedOut = true;
            break;
        }
        st = PQconnectPoll(c_);
    }
    if (!timedOut && PQstatus(c_) == CONNECTION_OK) {
        // Verbose text was wanted for the SQLSTATE of a refused login; later errors carry theirs
        // in a result field.
        PQsetErrorVerbosity(c_, PQERRORS_DEFAULT);
        // The server's notices ("index ... does not exist, skipping") are no
        // business of the programs' users.
        PQsetNoticeProcessor(
            c_, [](void*, const char*) {}, nullptr);
        // A workstation that dies in a long statement (a rebuild, the end of
        // a load) would keep its locks until the statement is done; the
        // server looks for the vanished client every second instead.
        if (PQserverVersion(c_) >= 140000) {
            // The setting exists from server version 14 on, which libpq reports as 140000. If it
            // fails, the connection is closed and Open fails as a whole.
            if (PXCODE err = Simple("SET client_connection_check_interval=1000")) {
                Close();
                return err;
            }
        }
        return PXSUCCESS;
    }
    // The copy has to outlive the parsing, since reason is a view into it.
    std::string msg = PQerrorMessage(c_);
    std::string_view reason;
    std::string state = timedOut ? std::string() : StateInMessage(msg, reason);
    PXCODE err = 141; // the server cannot be reached
    if (timedOut) {
        detail_ = "Database " + server_ + ": no answer within " + timeoutText + " seconds";
    } else if (!state.empty()) {
        detail_ = "Database " + server_ + ": " + OneLine(reason);
        if (state == "3D000")
            err = PXERR_DIRNOTFOUND; // no such database: the data directory is missing
        else if (state.compare(0, 2, "28") == 0)
            err = 98; // "Could not login on network"
    } else {
        detail_ = "Database " + server_ + ": " + OneLine(msg);
        // No SQLSTATE means the server sent no error of its own. If it asked for a password and
        // libpq had none, that counts as a refused login, not as an unreachable server.
        if (PQconnectionNeedsPassword(c_)) err = 98;
    }
    Close();
    return err;
}

bool Connection::InTransaction() const {
    if (!c_) return false;
    PGTransactionStatusType t = PQtransactionStatus(c_);
    // PQTRANS_ACTIVE means a command is under way, so an open COPY counts as a transaction even
    // without a BEGIN. A broken connection reports an unknown status and gives false.
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

bool Connection::InFailedTransaction() const {
    return c_ && PQtransactionStatus(c_) == PQTRANS_INERROR;
}

// Builds the text and returns 141 but leaves c_ in place, so IsOpen stays true until Close or
// Open. `during` starts with its own space, as in " while sending rows".
PXCODE Connection::LostConnection(const char* during) {
    detail_ = "Database " + server_ + ": connection lost" + (during ? std::string(during) : "") +
              ": " + OneLine(c_ ? PQerrorMessage(c_) : "");
    return 141;
}

PXCODE Connection::Failed(pg_result* r) {
    // A broken connection comes first, since it is the cause whatever the result says. The caller
    // must still hold r, because the fields read below point into it.
    if (!c_ || PQstatus(c_) != CONNECTION_OK) return LostConnection(nullptr);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    detail_ = "Database " + server_ + ": " +
              OneLine(primary ? primary
                      : r     ? PQresultErrorMessage(r)
                              : PQerrorMessage(c_));
    // Whatever the message says, it never shows the password libpq found.
    if (const char* pw = PQpass(c_); pw && std::strlen(pw) >= 3)
        for (std::size_t at; (at = detail_.find(pw)) != std::string::npos;)
            detail_.replace(at, std::strlen(pw), "***");
    return state ? CodeOfState(state) : PXERR_GENERALFAILURE;
}

PXCODE Connection::Exec(const std::string& sql, Result* out) {
    Params none;
    return Exec(sql, none, out);
}

PXCODE Connection::Exec(const std::string& sql, const Params& p, Result* out) {
    if (!c_) return LostConnection(nullptr);
    // A failure of the open COPY is returned here, and the new statement is then not sent.
    if (PXCODE err = EndOpenCopy()) return err;
    std::vector<const char*> values(p.offsets_.size());
    // Pointers are taken only now, when data_ no longer changes; p must stay unchanged until the
    // call returns.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = p.offsets_[i] == std::string::npos ? nullptr : p.data_.data() + p.offsets_[i];
    Result r(PQexecParams(c_, sql.c_str(), p.Count(), nullptr, values.data(), p.lengths_.data(),
                          p.formats_.data(), 1));
    ExecStatusType st = r.get() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    // On failure *out keeps whatever it held before.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return Failed(r.get());
    if (out) *out = std::move(r);
    return PXSUCCESS;
}

PXCODE Connection::Run(const std::string& sql, const Params& p, Result* out) {
    if (!c_) return LostConnection(nullptr);
    if (PXCODE err = EndOpenCopy()) return err;
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        // Names count up, px1, px2 and so on, and stay unique because entries leave the map only
        // in Close, together with the session. The key is the exact SQL text, so changing values
        // belong in the parameters; written into the text, each would add another prepared
        // statement.
        std::string name = "px" + std::to_string(prepared_.size() + 1);
        Result r(PQprepare(c_, name.c_str(), sql.c_str(), 0, nullptr));
        if (!r.get() || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return Failed(r.get());
        // The name is recorded only after the server accepted the statement, so a failed prepare
        // is tried again on the next call.
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values(p.offsets_.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = p.offsets_[i] == std::string::npos ? nullptr : p.data_.data() + p.offsets_[i];
    Result r(PQexecPrepared(c_, it->second.c_str(), p.Count(), values.data(), p.lengths_.data(),
                            p.formats_.data(), 1));
    ExecStatusType st = r.get() ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return Failed(r.get());
    if (out) *out = std::move(r);
    return PXSUCCESS;
}

PXCODE Connection::Simple(const std::string& sql) {
    if (!c_) return LostConnection(nullptr);
    if (PXCODE err = EndOpenCopy()) return err;
    PXCODE err = PXSUCCESS;
    if (!PQsendQuery(c_, sql.c_str())) return LostConnection(nullptr);
    // libpq takes no new command until PQgetResult has returned null, so the loop runs on after an
    // error. The first failure is the one reported.
    while (pg_result* r = PQgetResult(c_)) {
        Result hold(r);
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && !err) err = Failed(r);
    }
    if (!err && PQstatus(c_) != CONNECTION_OK) err = LostConnection(nullptr);
    return err;
}

// ---- COPY -------------------------------------------------------------------------------

namespace {
constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";
constexpr std::size_t kCopyChunk = 256 * 1024;
} // namespace

PXCODE Connection::CopyBegin(const std::string& sql) {
    if (!c_) return LostConnection(nullptr);
    if (PXCODE err = EndOpenCopy()) return err;
    Result r(PQexec(c_, sql.c_str()));
    // Anything but COPY_IN is a failure, including a statement that succeeds without being a COPY
    // from the client.
    if (!r.get() || PQresultStatus(r.get()) != PGRES_COPY_IN) return Failed(r.get());
    // The header is 19 bytes: 11 of signature, 4 of flags and 4 of extension length. It waits in
    // the buffer and leaves with the first flush.
    copyBuffer_.assign(kCopySignature, sizeof kCopySignature); // with its zero byte
    PutBig(copyBuffer_, 0, 4);                                 // flags
    PutBig(copyBuffer_, 0, 4);                                 // header extension
    copyHeader_ = true;
    return PXSUCCESS;
}

PXCODE Connection::FlushCopy() {
    if (copyBuffer_.empty()) return PXSUCCESS;
    // On failure the buffer keeps its bytes; CopyEnd discards them.
    if (PQputCopyData(c_, copyBuffer_.data(), static_cast<int>(copyBuffer_.size())) != 1)
        return LostConnection(" while sending rows");
    copyBuffer_.clear();
    return PXSUCCESS;
}

PXCODE Connection::CopyPut(std::string_view rows) {
    copyBuffer_ += rows;
    // Rows are appended before the size is tested, so a message can exceed 256 KB. Success may
    // mean only that the rows are buffered; a row the server refuses can surface as late as
    // CopyEnd.
    return copyBuffer_.size() >= kCopyChunk ? FlushCopy() : PXSUCCESS;
}

PXCODE Connection::CopyEnd(bool abort) {
    if (!copyHeader_) return PXSUCCESS;
    // Cleared before anything can fail, so a COPY is ended once and a second call simply returns
    // success.
    copyHeader_ = false;
    PXCODE err = PXSUCCESS;
    if (!abort) {
        PutBig(copyBuffer_, 0xFFFF, 2); // the end of the rows
        err = FlushCopy();
    }
    copyBuffer_.clear();
    // A non-null text makes the server fail the COPY and discard its rows. That happens on abort
    // and also when the last flush failed, so a partial load is not kept.
    if (PQputCopyEnd(c_, abort || err ? "abandoned" : nullptr) != 1 && !err)
        err = LostConnection(" while ending the rows");
    // The result of the COPY, then the end of results.
    PXCODE result = PXSUCCESS;
    // The results are read to the end even after an error, or the connection could not take
    // another command.
    while (pg_result* r = PQgetResult(c_)) {
        Result hold(r);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !result) result = Failed(r);
    }
    // A sending error outranks the server's answer. On abort the server's error is the expected
    // outcome and is not returned, though Failed has put it into detail_; a surrounding
    // transaction is then failed and needs a rollback.
    return err ? err : abort ? PXSUCCESS : result;
}

// Begins a row with its 16-bit field count and drops the previous one. Exactly that many field
// calls must follow, in column order. Start(2), Int4(7), Null() gives 00 02, 00 00 00 04 00 00 00
// 07, FF FF FF FF: 14 bytes.
void Connection::CopyRow::Start(int fields) {
    data_.clear();
    PutBig(data_, static_cast<std::uint16_t>(fields), 2);
}
void Connection::CopyRow::Null() {
    // A length of -1 with no data after it stands for NULL; an empty Bytes value has length 0
    // instead.
    PutBig(data_, 0xFFFFFFFFu, 4);
}
void Connection::CopyRow::Bytes(std::string_view b) {
    PutBig(data_, static_cast<std::uint32_t>(b.size()), 4);
    data_.append(b);
}
// Each fixed-width field writes its byte length, then the value. Binary COPY converts nothing, so
// the method must match the column's type: Int8 into an int4 column fails.
void Connection::CopyRow::Int8(std::int64_t v) {
    PutBig(data_, 8, 4);
    PutBig(data_, static_cast<std::uint64_t>(v), 8);
}
void Connection::CopyRow::Int4(std::int32_t v) {
    PutBig(data_, 4, 4);
    PutBig(data_, static_cast<std::uint32_t>(v), 4);
}
void Connection::CopyRow::Int2(std::int16_t v) {
    PutBig(data_, 2, 4);
    PutBig(data_, static_cast<std::uint16_t>(v), 2);
}
void Connection::CopyRow::Float8(double v) {
    PutBig(data_, 8, 4);
    PutBig(data_, std::bit_cast<std::uint64_t>(v), 8);
}
void Connection::CopyRow::Bool(bool v) {
    PutBig(data_, 1, 4);
    data_ += v ? '\1' : '\0';
}

// ---- Codes ------------------------------------------------------------------------------

PXCODE CodeOfState(const char* s) {
    // A null state becomes an empty string, matches nothing and ends as a general failure.
    std::string_view st(s ? s : "");
    auto cls = [&](std::string_view c) { return st.compare(0, 2, c) == 0; };
    if (st == "23505") return PXERR_KEYVIOL;
    // Must stay ahead of the class tests: 57014, a cancelled statement, counts as a lock timeout
    // here, while other states of class 57, such as 57P01, fall through to 141.
    if (st == "55P03" || st == "40P01" || st == "40001" || st == "57014") return PXERR_LOCKTIMEOUT;
    if (st == "42P01") return PXERR_TABLENOTFOUND;
    if (st == "42P07") return PXERR_INVFILENAME; // a table of that name exists
    if (st == "42501") return PXERR_NOACCESS;
    if (st == "25006") return PXERR_DISKWRITEPROT; // a server that only reads
    if (st == "53100") return PXERR_OUTOFDISK;
    if (st == "53200") return PXERR_OUTOFMEMORY;
    if (st == "54000") return PXERR_TABLEFULL;
    if (st == "3D000") return PXERR_DIRNOTFOUND;
    if (cls("28")) return 98; // "Could not login on network"
    if (cls("08") || cls("57") || st == "53300") return 141;
    if (cls("XX") || st == "42703") return PXERR_TABLECORRUPT;
    return PXERR_GENERALFAILURE;
}

} // namespace pxengine::pg
