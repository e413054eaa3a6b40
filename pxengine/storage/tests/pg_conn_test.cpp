// Server paths, connections and their failures, statements and COPY against
// the throwaway server of the tests.
#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/tests/pgtest.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace pxengine::pg;

TEST(ServerPath, TheTableNameIsWhatFollowsTheLastSlash) {
    struct Case {
        const char* path;
        PXCODE code;
        const char* uri;
        const char* table;
    } cases[] = {
        {"postgresql://buero-server/zolan/ADRESS", 0, "postgresql://buero-server/zolan", "ADRESS"},
        {"postgresql:///zolan?host=/run/postgresql/ADRESS", 0,
         "postgresql:///zolan?host=/run/postgresql", "ADRESS"},
        // The programs append '/' to a data directory that lacks it.
        {"postgresql://h:5433/zolan?sslmode=require/ADSELEK", 0,
         "postgresql://h:5433/zolan?sslmode=require", "ADSELEK"},
        {"postgresql://buero-server/zolan//ADRESS", 0, "postgresql://buero-server/zolan", "ADRESS"},
        {"postgres://h/db/zuvo0793", 0, "postgres://h/db", "zuvo0793"},
        {"postgresql://h/ADRESS", 0, "postgresql://h", "ADRESS"},
        {"postgresql:///ADRESS", 0, "postgresql://", "ADRESS"},
        {"postgresql://h/zolan/Adreß", 0, "postgresql://h/zolan", "Adre\xC3\x9F"},
        {"postgresql://h/zolan/", PXERR_INVTABLENAME, "", ""},
        {"postgresql://ADRESS", PXERR_INVTABLENAME, "", ""},
        {"postgresql://h/zolan/A\tB", PXERR_INVTABLENAME, "", ""},
        {"postgresql://h/zolan/"
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL",
         PXERR_INVTABLENAME, "", ""},
        {"postgresql://h/zolan?nosuchoption=1/ADRESS", PXERR_INVTABLENAME, "", ""},
        {"postgresql://anna:geheim@h/zolan/ADRESS", 116, "", ""},
        {"postgresql://anna@h/zolan?password=geheim/ADRESS", 116, "", ""},
        {"/daten/ADRESS", PXERR_INVTABLENAME, "", ""},
    };
    for (const Case& c : cases) {
        ServerPath p;
        PXCODE err = SplitServerPath(c.path, p);
        EXPECT_EQ(err, c.code) << c.path;
        // The uri and table are compared only after a success, so the last two columns of a
        // refused path play no part.
        if (err == 0) {
            EXPECT_EQ(p.uri, c.uri) << c.path;
            EXPECT_EQ(p.table, c.table) << c.path;
        }
    }
    EXPECT_TRUE(IsServerPath("postgresql://x"));
    EXPECT_TRUE(IsServerPath("postgres://x"));
    EXPECT_FALSE(IsServerPath("postgresql:x"));
    EXPECT_FALSE(IsServerPath("./postgresql://x"));
}

TEST(Connection, ReachesTheServerAndRunsStatements) {
    Connection c;
    ASSERT_EQ(c.Open(pgtest::ServerUri()), 0) << c.Detail();
    // A temporary table belongs to this session alone, so parallel runs cannot collide and nothing
    // has to be dropped afterwards.
    ASSERT_EQ(c.Exec("CREATE TEMP TABLE t(a text, b bytea, c float8, d int8, e int4)"), 0)
        << c.Detail();
    // Parameters are positional: the order of these calls must match $1 to $5 in the statement.
    Params p;
    p.Bytes("M\xC3\xBCller");
    // The length is given because the text begins with a zero byte; without it the string would
    // end there and be empty.
    p.Bytes(std::string("\x00\x01\xFF", 3));
    p.Float8(-0.1);
    // This value does not fit in 32 bits, so a narrowing on the way in or out would show.
    p.Int8(-5000000000);
    p.Null();
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES($1,$2,$3,$4,$5)", p), 0) << c.Detail();
    Result r;
    ASSERT_EQ(c.Exec("SELECT a, b, c, d, e FROM t", &r), 0);
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r.Bytes(0, 0), "M\xC3\xBCller");
    EXPECT_EQ(r.Bytes(0, 1), std::string("\x00\x01\xFF", 3));
    // Eight bytes is the binary form of a float8; as text, -0.1 would have a length of four.
    EXPECT_EQ(r.Length(0, 2), 8);
    EXPECT_EQ(r.Int(0, 3), -5000000000);
    EXPECT_TRUE(r.IsNull(0, 4));

    // A unique index refusing a row gives the engine's key violation.
    ASSERT_EQ(c.Exec("CREATE UNIQUE INDEX ON t(a)"), 0);
    // The same parameters go in a second time, so only the value of column a collides with the row
    // already there.
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES($1,$2,$3,$4,$5)", p), PXERR_KEYVIOL);
    EXPECT_NE(c.Detail().find("duplicate"), std::string::npos) << c.Detail();
    // This also shows that the connection still takes statements after the refused insert.
    EXPECT_EQ(c.Exec("SELECT * FROM nosuchtable"), PXERR_TABLENOTFOUND);
}

TEST(Connection, CopyBringsManyRowsInOneGo) {
    Connection c;
    ASSERT_EQ(c.Open(pgtest::ServerUri()), 0) << c.Detail();
    ASSERT_EQ(c.Exec("CREATE TEMP TABLE t(n int4 PRIMARY KEY, s text, x float8, y int2, "
                     "z int8, b bool)"),
              0);
    // A COPY is one CopyBegin, a CopyPut for each row and one CopyEnd. The binary format converts
    // nothing, so the calls on the row must follow the column types exactly: Int2 for y, Int8 for
    // z.
    ASSERT_EQ(c.CopyBegin("COPY t FROM STDIN (FORMAT binary)"), 0) << c.Detail();
    Connection::CopyRow row;
    const int n = 50000; // several messages' worth
    for (int i = 1; i <= n; ++i) {
        // Start names the number of fields that follow and lets one CopyRow serve all the rows. A
        // null counts as a field too, hence the Null call in the other branch.
        row.Start(6);
        row.Int4(i);
        if (i % 7)
            row.Bytes("Zeile " + std::to_string(i) + " \xC3\xA4");
        else
            row.Null();
        // Quarters are exact in binary floating point, so the sum has no rounding: 50000 * 50001 /
        // 8 = 312506250.
        row.Float8(i / 4.0);
        // The minus binds before the remainder, and the result takes its sign: i = 29999 gives
        // -29999, i = 30000 gives 0. The values therefore fit in an int2.
        row.Int2(static_cast<std::int16_t>(-i % 30000));
        row.Int8(static_cast<std::int64_t>(i) << 33);
        row.Bool(i % 2);
        ASSERT_EQ(c.CopyPut(row), 0) << c.Detail();
    }
    ASSERT_EQ(c.CopyEnd(), 0) << c.Detail();
    Result r;
    ASSERT_EQ(c.Exec("SELECT count(*), count(s), sum(x)::int8, min(y), max(z), "
                     "count(*) FILTER (WHERE b) FROM t",
                     &r),
              0);
    EXPECT_EQ(r.Int(0, 0), n);
    // Every seventh row has a null in s, which count(s) skips: 50000 - 7142 = 42858.
    EXPECT_EQ(r.Int(0, 1), n - n / 7);
    EXPECT_EQ(r.Int(0, 2), static_cast<std::int64_t>(n) * (n + 1) / 8);
    EXPECT_EQ(r.Int(0, 3), -29999);
    EXPECT_EQ(r.Int(0, 4), static_cast<std::int64_t>(n) << 33);
    EXPECT_EQ(r.Int(0, 5), n / 2);

    // A row the table refuses fails the whole COPY, and the connection goes on.
    ASSERT_EQ(c.CopyBegin("COPY t(n) FROM STDIN (FORMAT binary)"), 0);
    row.Start(1);
    row.Int4(5);
    // Key 5 is there from the first COPY, yet the put succeeds; the refusal is reported by
    // CopyEnd.
    ASSERT_EQ(c.CopyPut(row), 0);
    EXPECT_EQ(c.CopyEnd(), PXERR_KEYVIOL);
    // An abandoned COPY stores nothing.
    ASSERT_EQ(c.CopyBegin("COPY t(n) FROM STDIN (FORMAT binary)"), 0);
    row.Start(1);
    // This key is still free, so only the abandoning can keep the row out of the table.
    row.Int4(n + 1);
    ASSERT_EQ(c.CopyPut(row), 0);
    EXPECT_EQ(c.CopyEnd(true), 0);
    // One count covers both attempts: neither the refused COPY nor the abandoned one may add to
    // the 50000 rows.
    ASSERT_EQ(c.Exec("SELECT count(*) FROM t", &r), 0);
    EXPECT_EQ(r.Int(0, 0), n);
}

// A TCP port that takes connections but never answers.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address leaves the port at 0, so the system picks a free one and getsockname reads
        // it back. There is no accept: the kernel completes the handshake for a listening socket,
        // so a client connects and then waits for a reply.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(Connection, FailuresGiveTheEngineCodeAndNameTheServer) {
    std::string sock = pgtest::SocketDir();
    char noServer[] = "/tmp/zolan-nopg.XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the path is a writable
    // array. The directory exists but holds no server socket.
    ASSERT_TRUE(::mkdtemp(noServer));
    // A password file without passwords.
    std::string none = std::string(noServer) + "/pgpass";
    ::close(::open(none.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    // It must live until the loop is done, since its destructor closes the port.
    SilentServer silent;
    std::string silentUri =
        "postgresql://zolan@127.0.0.1:" + std::to_string(silent.Port()) + "/zolan";
    struct Case {
        const char* what;
        std::string uri;
        const char* pgpass; // PGPASSFILE for the attempt
        PXCODE code;
        std::string mention; // the detail names this
        double seconds;      // at most this long
    } cases[] = {
        {"no such database", pgtest::UriFor("zolan", "keine"), none.c_str(), PXERR_DIRNOTFOUND,
         "keine", 3},
        {"no such role", pgtest::UriFor("niemand", "zolan"), none.c_str(), 98, "niemand", 3},
        {"no password at hand", pgtest::UriFor("zolan_pw", "zolan"), none.c_str(), 98, sock, 3},
        {"the password from the password file", pgtest::UriFor("zolan_pw", "zolan"),
         pgtest::PasswordFile().c_str(), 0, "", 3},
        {"no server at the socket",
         pgtest::UriFor("zolan", "zolan")
             .replace(pgtest::UriFor("zolan", "zolan").find(sock), sock.size(), noServer),
         none.c_str(), 141, noServer, 3},
        {"a server that does not answer", silentUri + "?connect_timeout=2", none.c_str(), 141,
         "127.0.0.1", 5},
        {"the default timeout", silentUri, none.c_str(), 141, "no answer within 5 seconds", 9},
    };
    for (const Case& c : cases) {
        ::setenv("PGPASSFILE", c.pgpass, 1);
        // libpq takes the password file from PGPASSFILE while connecting, so the variable is set
        // before Open.
        Connection conn;
        auto start = std::chrono::steady_clock::now();
        PXCODE err = conn.Open(c.uri);
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(err, c.code) << c.what << ": " << conn.Detail();
        // The limits leave room above the timeouts: 5 seconds for a connect_timeout of 2, and 9
        // for the default of 5.
        EXPECT_LT(took, c.seconds) << c.what;
        if (err) {
            EXPECT_NE(conn.Detail().find(c.mention), std::string::npos)
                << c.what << ": " << conn.Detail();
            // After a failed Open the object must count as closed while its detail stays readable.
            EXPECT_FALSE(conn.IsOpen());
        }
    }
    ::unsetenv("PGPASSFILE");
    ::unlink(none.c_str());
    ::rmdir(noServer);
}

TEST(Connection, APasswordInTheUriIsRefusedAndNeverShown) {
    // A password can stand in a URI in two places, before the @ and as a query parameter; both are
    // tried.
    for (std::string uri : {"postgresql://zolan:Geheim-4711@/zolan?host=" + pgtest::SocketDir(),
                            pgtest::UriFor("zolan", "zolan") + "&password=Geheim-4711"}) {
        Connection c;
        EXPECT_EQ(c.Open(uri), 116);
        EXPECT_EQ(c.Detail().find("Geheim-4711"), std::string::npos) << c.Detail();
        // The refusal has to point to the password file, the way that the test of failures shows
        // to work.
        EXPECT_NE(c.Detail().find("pgpass"), std::string::npos) << c.Detail();
        EXPECT_EQ(ServerName(uri).find("Geheim"), std::string::npos);
    }
}

} // namespace
