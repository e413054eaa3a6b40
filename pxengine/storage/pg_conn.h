// The PostgreSQL side of the engine: table paths on a server, connections
// through libpq, results, and the engine codes of the server's failures.
//
// A data directory that begins with "postgresql://" (or "postgres://") is a
// libpq connection URI. A table path is that directory, a '/', and the
// table name: the name is everything after the last '/', the server URI
// everything before it (a '/' the programs appended to the URI's query is
// dropped with it). So "postgresql:///zolan?host=/run/postgresql/ADRESS" is
// the table ADRESS of database zolan on the server at the socket directory
// /run/postgresql. Credentials come from libpq's own places (~/.pgpass,
// PGPASSFILE, a service file, peer authentication); a URI that carries a
// password is refused, so that none is ever shown or written.
#pragma once

#include "pxengine/pxengine.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pxengine::pg {

// True when a table path or data directory names a server.
bool IsServerPath(std::string_view path);

struct ServerPath {
    std::string uri;   // the server URI, as libpq takes it
    std::string table; // the table name, UTF-8
};

// Splits a table path (Windows-1252). 99 when it names no table or a name
// the server cannot hold (longer than 63 bytes, a control character); 116
// when the URI carries a password.
PXCODE SplitServerPath(std::string_view path, ServerPath& out);

// The URI of a data directory (with or without the final '/'), checked as
// SplitServerPath does.
PXCODE ServerDirectory(std::string_view dir, std::string& uri);

// The server for messages: "host:port, database name" as libpq will use
// them (defaults filled in), never a password.
std::string ServerName(const std::string& uri);

// Seconds libpq waits for a server that does not answer, unless the URI
// says otherwise.
constexpr int kConnectTimeout = 5;

// A result of the server, released with its holder.
class Result {
public:
    Result() = default;
    explicit Result(pg_result* r) : r_(r) {}
    ~Result();
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result& operator=(Result&& o) noexcept;
    pg_result* get() const { return r_; }
    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int col) const;
    int Length(int row, int col) const;
    const char* Value(int row, int col) const;
    std::string_view Bytes(int row, int col) const { return {Value(row, col), Raw(row, col)}; }
    std::int64_t Int(int row, int col) const; // a binary int2, int4 or int8 column
    double Float(int row, int col) const;     // a binary float8 column
    unsigned Type(int col) const;             // the oid of a column's type
    // Rows a change statement touched, and the command's status ("COMMIT").
    std::int64_t Affected() const;
    const char* Status() const;

private:
    std::size_t Raw(int row, int col) const { return static_cast<std::size_t>(Length(row, col)); }
    pg_result* r_ = nullptr;
};

// Parameters of a statement, sent in binary.
class Params {
public:
    void Null();
    void Bytes(std::string_view b); // text (UTF-8) or bytea
    void Int8(std::int64_t v);
    void Int4(std::int32_t v);
    void Float8(double v);
    int Count() const { return static_cast<int>(lengths_.size()); }
    void Clear();

private:
    friend class Connection;
    std::vector<int> lengths_, formats_;
    std::vector<std::size_t> offsets_; // into data_ for the owned values
    std::string data_;
};

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to the server of `uri` (a few seconds at most when it does
    // not answer). The failure's code: 141 the server cannot be reached, 98
    // the login was refused, 2 no such database; Detail() says why.
    PXCODE Open(const std::string& uri);
    void Close();
    bool IsOpen() const { return c_ != nullptr; }
    pg_conn* get() const { return c_; }
    const std::string& Uri() const { return uri_; }

    // Runs one statement (binary results); 0 or the engine code of the
    // failure, with Detail() set.
    PXCODE Exec(const std::string& sql, Result* out = nullptr);
    PXCODE Exec(const std::string& sql, const Params& p, Result* out = nullptr);
    // The same through a statement prepared once per connection (for the
    // statements run again and again).
    PXCODE Run(const std::string& sql, const Params& p, Result* out = nullptr);
    // Statements without parameters, several separated by ';'.
    PXCODE Simple(const std::string& sql);
    // Whether the connection sits in a transaction (or one that failed).
    bool InTransaction() const;
    // In a transaction that a failed statement ended (only a rollback goes).
    bool InFailedTransaction() const;

    // COPY ... FROM STDIN in binary: Begin, Row (repeatedly), End.
    PXCODE CopyBegin(const std::string& sql);
    class CopyRow {
    public:
        void Start(int fields);
        void Null();
        void Bytes(std::string_view b);
        void Int8(std::int64_t v);
        void Int4(std::int32_t v);
        void Int2(std::int16_t v);
        void Float8(double v);
        void Bool(bool v);
        const std::string& Data() const { return data_; }

    private:
        std::string data_;
    };
    // Sends one row, or rows gathered from CopyRow::Data(); rows are gathered
    // into large messages.
    PXCODE CopyPut(const CopyRow& row) { return CopyPut(row.Data()); }
    PXCODE CopyPut(std::string_view rows);
    PXCODE CopyEnd(bool abort = false);
    // A COPY may stay open while its rows are worked on at the server; the
    // next statement ends it first and fails with its failure.
    bool CopyOpen() const { return copyHeader_; }

    // What the last failure was, with the server named.
    const std::string& Detail() const { return detail_; }

private:
    PXCODE Failed(pg_result* r);
    PXCODE LostConnection(const char* during);
    PXCODE FlushCopy();
    PXCODE EndOpenCopy() { return copyHeader_ ? CopyEnd(false) : PXSUCCESS; }

    pg_conn* c_ = nullptr;
    std::string uri_, server_, detail_;
    std::map<std::string, std::string> prepared_; // statement text -> name
    std::string copyBuffer_;
    bool copyHeader_ = false;
};

// The engine code of a server error by its SQLSTATE.
PXCODE CodeOfState(const char* sqlState);

} // namespace pxengine::pg
