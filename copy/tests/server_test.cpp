// zolcopy with a database server on either side, against the throwaway
// server of the tests (each test in a database of its own): tables go to the
// server and come back field by field; a refused, failed or interrupted copy
// leaves the server's table as it was and no half table beside it; a server
// that cannot be used is named with the engine's code.
#include "copy/copier.h"
#include "copy/serverdir.h"
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxhold.h"
#include "pxengine/storage/pg_conn.h"
#include "pxengine/storage/tests/pgtest.h"
#include "wengine/wengine.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>

using namespace copytest;
using testsupport::TempDir;
using zolcopy::CopyDirectory;
using zolcopy::CopyOptions;
using zolcopy::TableReport;

namespace {

std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

// A database of its own on the test server, dropped at the end.
class ServerDatabase {
public:
    // The process id keeps test programs running side by side apart, the counter the tests within
    // one program. The second database of process 1234 is zolcopy_1234_2.
    ServerDatabase() {
        static int count = 0;
        name_ = "zolcopy_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        EXPECT_EQ(Admin("CREATE DATABASE " + name_), 0);
    }
    // PostgreSQL refuses to drop a database while sessions are connected to it; FORCE ends them
    // first. IF EXISTS covers a CREATE that failed.
    ~ServerDatabase() { Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
    // A copy's destructor would drop the database while the first object still uses it.
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    std::string Uri() const { return pgtest::UriFor("zolan", name_); }
    // Waits until no session holds a lock of the engine's in the database: a
    // killed client's session ends on the server a moment after the client.
    void WaitUntilUnlocked() const {
        // pg_locks lists the locks of the whole server, so the query below joins pg_database and
        // counts just the advisory locks of this database. Other tests running on the same server
        // do not hold up the wait.
        pxengine::pg::Connection c;
        ASSERT_EQ(c.Open(Uri()), 0) << c.Detail();
        // 3000 rounds with a pause of 10 ms give the server about thirty seconds before the test
        // fails.
        for (int i = 0; i < 3000; ++i) {
            pxengine::pg::Result r;
            ASSERT_EQ(c.Exec("SELECT count(*)::int8 FROM pg_locks l JOIN pg_database d ON "
                             "d.oid = l.database WHERE l.locktype = 'advisory' AND d.datname = "
                             "current_database()",
                             &r),
                      0)
                << c.Detail();
            if (r.Int(0, 0) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "a session of the killed copy kept its locks on the server";
    }

private:
    // Connects through the server's general address and not through Uri(): that database does not
    // exist yet when it is created, and PostgreSQL does not let a session drop the database it is
    // connected to. If the connection fails, the statement is skipped and the connection's error
    // is returned.
    static PXCODE Admin(const std::string& sql) {
        pxengine::pg::Connection c;
        PXCODE err = c.Open(pgtest::ServerUri());
        if (!err) err = c.Simple(sql);
        EXPECT_EQ(err, 0) << c.Detail();
        return err;
    }
    std::string name_;
};

class ServerCopyTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running without an engine.
    void SetUp() override { ASSERT_EQ(TheEngine.EngineOK(), 1); }

    // Checks the error of the copy as a whole. What went wrong with single tables is in the
    // reports, and the caller has to look at those, usually through Errors().
    static std::vector<TableReport> Copy(const std::string& from, const std::string& to,
                                         bool replace = false) {
        CopyOptions o;
        o.replace = replace;
        std::string error;
        std::vector<TableReport> r = CopyDirectory(from, to, o, error);
        EXPECT_EQ(error, "");
        return r;
    }
    // One line per error, such as "ADRESS: ...", already in UTF-8; "" when no report lists one.
    // Tests compare with "" so that a failure prints the messages themselves.
    static std::string Errors(const std::vector<TableReport>& reports) {
        std::string s;
        for (const TableReport& r : reports)
            for (const std::string& e : r.errors) s += r.name + ": " + e + "\n";
        return Utf8(s);
    }
    // The tables the server's database holds, work tables included.
    std::vector<std::string> ServerNames() const {
        // ReachServer fills in the place that ServerTables then lists. The tests compare the
        // result as a vector, so the order of the names counts too.
        zolcopy::ServerPlace place;
        std::string message;
        EXPECT_EQ(zolcopy::ReachServer(db_.Uri(), place, message), 0) << message;
        std::vector<std::string> names;
        EXPECT_EQ(zolcopy::ServerTables(place, names, message), 0) << message;
        return names;
    }
    std::string OnServer(const char* table) const { return db_.Uri() + "/" + table; }

    ServerDatabase db_;
    // old_ holds the Paradox sources, files_ the engine's own tables on disk, and back_ what
    // returns from the server.
    TempDir old_, files_, back_;
};

// A table of the engine with every field type: the longest and the edge
// values, umlauts, bytes and blobs with every byte value, a row blank but
// for its key, and a counter raised beyond its highest value.
void WriteEveryType(const std::string& path) {
    // Names and types run in parallel, and the engine's field numbers are these positions plus
    // one: ZAEHLER, the counter, is field 8, which Counter() relies on. A new field has to go into
    // both lists and into kFields.
    const char* names[] = {"NR",   "NAME",    "ZAHL",   "GELD",  "KURZ",    "DATUM",
                           "LANG", "ZAEHLER", "JA",     "ZEIT",  "STEMPEL", "BETRAG",
                           "ROH",  "NOTIZ",   "FORMAT", "DATEN", "OLE",     "BILD"};
    const char* types[] = {"A4", "A255", "N",  "$",  "S",   "D",   "I",  "+",  "L",
                           "T",  "@",    "#2", "Y8", "M10", "F10", "B5", "O5", "G10"};
    constexpr int kFields = 18;
    ASSERT_EQ(PXTblCreate(path.c_str(), kFields, names, types), 0);
    // One primary and one secondary index, so that the comparison of Keys() has something to lose
    // on the way. Both are made before the table is opened for writing.
    FIELDHANDLE key = 1, name = 2;
    ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &key, PXPRIMARY), 0);
    ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &name, PXINCSECONDARY), 0);
    PXTableHandle t(path.c_str());
    ASSERT_EQ(t.Status(), 0);
    PXRecordBuffer b(t.Handle());
    std::string every;
    // Includes the zero byte, so this string has to be handed over with its length.
    for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
    // Filled to at least 70000 bytes, more than a 16-bit length could express.
    std::string memo;
    while (memo.size() < 70000) memo += "Grüße aus Köln, Äußere Straße 7 - ";
    std::string longest;
    while (longest.size() < 255) longest += "ÄÖÜäöüßé";
    // The loop adds eight letters at a time and ends at 256 bytes, one more than the A255 field
    // takes.
    longest.resize(255);
    const RECORDHANDLE rh = b.Handle();
    for (int row = 0; row < 3; ++row) {
        // Without emptying the buffer, the second and third row would keep the values of the first
        // in fields they do not set. The third row gets nothing but its key.
        ASSERT_EQ(PXRecBufEmpty(rh), 0);
        ASSERT_EQ(PXPutAlpha(rh, 1, std::to_string(row + 1).c_str()), 0);
        if (row == 0) {
            ASSERT_EQ(PXPutAlpha(rh, 2, longest.c_str()), 0);
            ASSERT_EQ(PXPutDoub(rh, 3, -1234.5678901234567), 0);
            ASSERT_EQ(PXPutDoub(rh, 4, 0.01), 0);
            ASSERT_EQ(PXPutShort(rh, 5, -32767), 0);
            ASSERT_EQ(PXPutDate(rh, 6, 3652059), 0); // 31.12.9999
            ASSERT_EQ(PXPutLong(rh, 7, -2147483647), 0);
            ASSERT_EQ(PXPutLogical(rh, 9, 1), 0);
            // The last millisecond of a day: 24 * 60 * 60 * 1000 - 1.
            ASSERT_EQ(PXPutTime(rh, 10, 86399999), 0);
            ASSERT_EQ(PXPutTimeStamp(rh, 11, 3652059, 86399999), 0);
            // Thirty digits before the point and two behind it, far more than a double can hold,
            // so a copy that went through floating point would show.
            ASSERT_EQ(PXPutBCD(rh, 12, "-123456789012345678901234567890.12"), 0);
            // Starts with a zero byte and has more inside. A copy that treated the field as a C
            // string would lose the whole value.
            ASSERT_EQ(PXPutBytes(rh, 13, 8, "\0\x01\x7F\x80\xFF\0\0\x01"), 0);
            ASSERT_EQ(PXPutBlob(rh, 14, static_cast<long>(memo.size()), memo.data()), 0);
            ASSERT_EQ(PXPutBlob(rh, 15, 5, "{\\rtf"), 0);
            ASSERT_EQ(PXPutBlob(rh, 16, static_cast<long>(every.size()), every.data()), 0);
            ASSERT_EQ(PXPutBlob(rh, 17, 3, "OLE"), 0);
            ASSERT_EQ(PXPutBlob(rh, 18, static_cast<long>(every.size()), every.data()), 0);
        } else if (row == 1) {
            ASSERT_EQ(PXPutAlpha(rh, 2, "Weiß"), 0);
            ASSERT_EQ(PXPutDoub(rh, 3, 0), 0);
            ASSERT_EQ(PXPutShort(rh, 5, 32767), 0);
            ASSERT_EQ(PXPutDate(rh, 6, 1), 0); // 1.1.1
            ASSERT_EQ(PXPutLong(rh, 7, 2147483647), 0);
            // Sets the counter's column to 41, so that the third row, which leaves it blank, gets
            // 42 on append.
            ASSERT_EQ(PXPutLong(rh, 8, 41), 0);
            ASSERT_EQ(PXPutLogical(rh, 9, 0), 0);
            ASSERT_EQ(PXPutTime(rh, 10, 0), 0);
            ASSERT_EQ(PXPutBCD(rh, 12, "0.01"), 0);
            ASSERT_EQ(PXPutBlob(rh, 14, 0, ""), 0); // empty, not blank
        }
        ASSERT_EQ(PXRecAppend(t.Handle(), rh), 0);
    }
    // Far above the 42 the rows reach, so a copy that derived the counter from the highest value
    // would be noticed.
    ASSERT_EQ(PXRaiseAutoInc(t.Handle(), 8, 1000), 0);
}

// "" when both tables hold the same values, else where they first differ
// (the values themselves can be long).
std::string FirstDifference(const EngineTable& a, const EngineTable& b) {
    // The row counts must agree before the loop, which runs over a's rows and uses the same index
    // in b.
    if (a.rows.size() != b.rows.size())
        return std::to_string(a.rows.size()) + " rows against " + std::to_string(b.rows.size());
    for (std::size_t r = 0; r < a.rows.size(); ++r)
        for (std::size_t f = 0; f < a.rows[r].size() || f < b.rows[r].size(); ++f) {
            // A row with fewer fields is filled up with "(none)", so a missing field counts as a
            // difference instead of being read past the end.
            const std::string x = f < a.rows[r].size() ? a.rows[r][f] : "(none)";
            const std::string y = f < b.rows[r].size() ? b.rows[r][f] : "(none)";
            // The message numbers rows and fields from 1 and shows at most 40 bytes of each value.
            // The sizes stand beside them because long values can agree in those 40 bytes.
            if (x != y)
                return "row " + std::to_string(r + 1) + ", field " + std::to_string(f + 1) + ": " +
                       std::to_string(x.size()) + " bytes \"" + Utf8(x.substr(0, 40)) +
                       "\" against " + std::to_string(y.size()) + " bytes \"" +
                       Utf8(y.substr(0, 40)) + "\"";
        }
    return "";
}

// Field 8 is the counter of WriteEveryType, so this fits ALLES and not ADRESS. If the engine sets
// nothing, the -1 remains.
long Counter(const std::string& path) {
    PXTableHandle t(path.c_str());
    long last = -1;
    EXPECT_EQ(t.Status(), 0) << path;
    EXPECT_EQ(PXGetAutoInc(t.Handle(), 8, &last), 0) << path;
    return last;
}

// The engine's own reading of a table's keys and indexes.
std::string Keys(const std::string& path) {
    PXTableHandle t(path.c_str());
    int keys = -1;
    EXPECT_EQ(PXKeyNFlds(t.Handle(), &keys), 0) << path;
    std::string s = "key fields " + std::to_string(keys) + ", secondary:";
    // Tries to open the table by each index number and notes those that work; a failed open simply
    // means no such index. Twenty covers both tables, as ADRESS has 20 fields and ALLES 18.
    for (int f = 1; f <= 20; ++f) {
        TABLEHANDLE probe = 0;
        if (PXTblOpen(path.c_str(), &probe, f, 0) != 0) continue;
        s += " " + std::to_string(f);
        PXTblClose(probe);
    }
    return s;
}

// ADRESS is first copied from Paradox into files_, where ALLES is created directly by the engine.
// Both then go to the server and from there into back_, and each stage is compared with files_.
TEST_F(ServerCopyTest, TablesGoToTheServerAndComeBackFieldByField) {
    WriteOld(old_.File("ADRESS.DB"), AdressTable(240, "4.0", 850));
    std::vector<TableReport> r = Copy(old_.Path(), files_.Path());
    ASSERT_EQ(Errors(r), "");
    WriteEveryType(files_.Path() + "ALLES");
    const std::string uri = db_.Uri();

    r = Copy(files_.Path(), uri);
    ASSERT_EQ(Errors(r), "");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "ADRESS");
    EXPECT_EQ(r[0].written, 240);
    // The exact list also shows that no work table was left behind.
    EXPECT_EQ(ServerNames(), (std::vector<std::string>{"ADRESS", "ALLES"}));
    r = Copy(uri, back_.Path());
    ASSERT_EQ(Errors(r), "");
    ASSERT_EQ(r.size(), 2u);

    for (const char* table : {"ADRESS", "ALLES"}) {
        SCOPED_TRACE(table);
        const EngineTable from = ReadEngine(files_.Path() + table);
        const EngineTable server = ReadEngine(OnServer(table));
        const EngineTable back = ReadEngine(back_.Path() + table);
        ASSERT_EQ(from.error, 0);
        ASSERT_EQ(server.error, 0);
        ASSERT_EQ(back.error, 0);
        EXPECT_EQ(server.types, from.types);
        EXPECT_EQ(back.types, from.types);
        EXPECT_EQ(FirstDifference(server, from), "");
        EXPECT_EQ(FirstDifference(back, from), "");
        // The values could agree although an index was lost, so the keys are compared separately.
        EXPECT_EQ(Keys(OnServer(table)), Keys(files_.Path() + table));
        EXPECT_EQ(Keys(back_.Path() + table), Keys(files_.Path() + table));
    }
    // The counter goes on where the source's stopped, not at its highest value.
    EXPECT_EQ(Counter(OnServer("ALLES")), 1000);
    EXPECT_EQ(Counter(back_.Path() + "ALLES"), 1000);
    // The blank counter of the third row got a number on the first append.
    EXPECT_EQ(ReadEngine(back_.Path() + "ALLES").rows[2][7], "42");

    // Old Paradox tables go to the server directly too.
    r = Copy(old_.Path(), uri, true);
    ASSERT_EQ(Errors(r), "");
    // Going straight to the server must give the same rows as the way through the engine's files.
    // The copy ran with replace, since ADRESS was already there from the first round.
    EXPECT_EQ(FirstDifference(ReadEngine(OnServer("ADRESS")), ReadEngine(files_.Path() + "ADRESS")),
              "");
    EXPECT_EQ(ServerNames(), (std::vector<std::string>{"ADRESS", "ALLES"}));
}

TEST_F(ServerCopyTest, ARefusedOrFailedCopyLeavesTheServerTableAsItWas) {
    WriteOld(old_.File("ADRESS.DB"), AdressTable(5));
    ASSERT_EQ(Errors(Copy(old_.Path(), db_.Uri())), "");
    const EngineTable before = ReadEngine(OnServer("ADRESS"));
    ASSERT_EQ(before.rows.size(), 5u);

    // Eight rows whose last two share a key: the copy fails at its end.
    pxwriter::Table clash = AdressTable(8);
    // Keeps the first row function, because the new one calls it. Row index 7 gets the values of
    // index 6, and the duplicate key comes up at the very last row, after the others were written.
    auto rows = clash.row;
    clash.row = [rows](std::int64_t r, std::vector<pxwriter::Cell>& c) { rows(r == 7 ? 6 : r, c); };
    WriteOld(old_.File("ADRESS.DB"), clash);
    // The first case is turned down because the table exists. The second may replace it and fails
    // on the key clash, so by then new rows had been written somewhere other than the target.
    const struct {
        bool replace;
        const char* why;
    } cases[] = {{false, "die Tabelle besteht im Ziel schon (ersetzen mit --replace)"},
                 {true, "Schlüsselverletzung in der alten Tabelle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<TableReport> r = Copy(old_.Path(), db_.Uri(), c.replace);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0].ok);
        EXPECT_NE(Errors(r).find(Utf8(c.why)), std::string::npos) << Errors(r);
        EXPECT_EQ(ReadEngine(OnServer("ADRESS")).rows, before.rows);
        EXPECT_EQ(ServerNames(), std::vector<std::string>{"ADRESS"});
    }
    // A table in use at another workstation is not replaced under it.
    WriteOld(old_.File("ADRESS.DB"), AdressTable(8));
    {
        // This process keeps the table open while zolcopy runs as a child process with a session
        // of its own, which makes the two look like two workstations. The handle closes at the end
        // of the block.
        PXTableHandle inUse(OnServer("ADRESS").c_str());
        ASSERT_EQ(inUse.Status(), 0);
        Child c = RunZolcopy(
            {"--replace", QString::fromStdString(old_.Path()), QString::fromStdString(db_.Uri())});
        EXPECT_EQ(c.exitCode, 1);
        EXPECT_NE(c.out.find("die Tabelle im Ziel ist nicht zu ersetzen"), std::string::npos)
            << Utf8(c.out);
    }
    EXPECT_EQ(ReadEngine(OnServer("ADRESS")).rows, before.rows);
    EXPECT_EQ(ServerNames(), std::vector<std::string>{"ADRESS"});
    // The same copy goes through once the handle is closed, so it was the open table that stopped
    // it before.
    ASSERT_EQ(Errors(Copy(old_.Path(), db_.Uri(), true)), "");
    EXPECT_EQ(ReadEngine(OnServer("ADRESS")).rows.size(), 8u);
    EXPECT_EQ(ServerNames(), std::vector<std::string>{"ADRESS"});
}

// Runs zolcopy on a terminal (so that it shows its progress) and sends it
// `signal` once it has written part of the table.
int KillMidCopy(const std::string& src, const std::string& dst, int signal, std::string& screen) {
    const std::string program = testsupport::BuiltProgram("zolcopy");
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, and the parent
    // reads what it shows through master.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execl(program.c_str(), "zolcopy", "--replace", src.c_str(), dst.c_str(), nullptr);
        ::_exit(127);
    }
    // No child was started. The other special result is -2, for a copy that ended before it showed
    // any progress.
    if (pid < 0) return -1;
    char buf[4096];
    bool sent = false;
    // Reading on after the signal collects the last messages and keeps the child from blocking on
    // a full terminal. On Linux the read fails once the child's side is closed, which ends the
    // loop.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) {
        screen.append(buf, static_cast<std::size_t>(n));
        // Searches the whole text so far, because a read can end in the middle of the progress
        // line. The flag keeps the signal from being sent twice.
        if (!sent && screen.find(" von ") != std::string::npos) {
            ::kill(pid, signal);
            sent = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // The terminal output arrives in UTF-8; turned back into Windows-1252 it can be treated like
    // the texts of a Child.
    screen = platform::Utf8ToAnsi(screen);
    if (!sent) return -2;
    // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 128 + 9 = 137,
    // otherwise its own exit code counts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ServerCopyTest, AnInterruptedCopyLeavesTheOldTableAndNoHalfOne) {
    WriteOld(old_.File("ADRESS.DB"), AdressTable(5));
    ASSERT_EQ(Errors(Copy(old_.Path(), db_.Uri())), "");
    const EngineTable before = ReadEngine(OnServer("ADRESS"));
    // Sixty thousand rows keep the copy busy long enough for the signal to arrive in the middle.
    WriteOld(old_.File("ADRESS.DB"), AdressTable(60000));
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        std::string screen;
        const int code = KillMidCopy(old_.Path(), db_.Uri(), signal, screen);
        // Has to come before the table is read, as a session that is still ending could hold locks
        // on it.
        db_.WaitUntilUnlocked();
        EXPECT_EQ(ReadEngine(OnServer("ADRESS")).rows, before.rows);
        if (signal == SIGTERM) {
            // Stopped between two rows: the work table is gone at once.
            EXPECT_EQ(code, 1) << Utf8(screen);
            EXPECT_NE(screen.find("abgebrochen"), std::string::npos) << Utf8(screen);
        } else {
            EXPECT_EQ(code, 128 + SIGKILL) << Utf8(screen);
            // Killed outright, the copy can leave only its work table, never
            // the target; the next copy into the server removes it.
            Child again = RunZolcopy(
                {QString::fromStdString(old_.Path()), QString::fromStdString(db_.Uri())});
            // Run without --replace, so the copy itself is refused and the five rows stay. The
            // work table of the killed copy is cleared away all the same, as the list of names
            // below shows.
            EXPECT_EQ(again.exitCode, 1);
            EXPECT_NE(again.out.find("besteht im Ziel schon"), std::string::npos)
                << Utf8(again.out);
        }
        EXPECT_EQ(ServerNames(), std::vector<std::string>{"ADRESS"});
    }
}

TEST_F(ServerCopyTest, AServerThatCannotBeUsedIsNamedWithTheEnginesCode) {
    WriteOld(old_.File("ADRESS.DB"), AdressTable(3));
    // The last three addresses lead to the running test server and fail at login, at the database
    // name, or on the address itself. The first names a socket directory that is not there.
    const std::string socket = pgtest::SocketDir();
    const struct {
        std::string uri;
        const char* what;
    } cases[] = {
        {"postgresql://zolan@/zolan?host=/nonexistent/socket",
         "(server /nonexistent/socket:5432, database zolan): der Server ist nicht zu erreichen ("},
        {"postgresql://niemand@/zolan?host=" + socket,
         "): der Server hat die Anmeldung abgelehnt ("},
        {"postgresql://zolan@/gibtsnicht?host=" + socket,
         ", database gibtsnicht): diese Datenbank gibt es auf dem Server nicht ("},
        {"postgresql://zolan:Geheim4711@/zolan?host=" + socket,
         "): die Adresse enthält ein Kennwort; es gehört in die Kennwortdatei ~/.pgpass"},
    };
    // In step with the cases above: codes[i] is the engine's code for cases[i].
    const char* codes[] = {"Fehler 141)", "Fehler 98)", "Fehler 2)", "Fehler 116)"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString uri = QString::fromStdString(cases[i].uri);
        const QString dir = QString::fromStdString(old_.Path());
        // Each address is tried once as the target and once as the source, because the message has
        // to name the side that failed.
        for (const auto& [args, side] :
             {std::pair{QStringList{dir, uri}, "Fehler: Ziel: "},
              std::pair{QStringList{uri, dir + "neu"}, "Fehler: Quelle: "}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            Child c = RunZolcopy(args);
            EXPECT_EQ(c.exitCode, 1);
            const std::string line = std::string(side) + "Datenbank-Server ";
            EXPECT_NE(c.out.find(line), std::string::npos) << Utf8(c.out);
            EXPECT_NE(c.out.find(cases[i].what), std::string::npos) << Utf8(c.out);
            EXPECT_NE(c.out.find(codes[i]), std::string::npos) << Utf8(c.out);
            // Looks at both output streams, since a password from the address must not turn up in
            // a message on either of them.
            EXPECT_EQ((c.out + c.err).find("Geheim4711"), std::string::npos) << Utf8(c.out);
        }
    }
}

} // namespace
