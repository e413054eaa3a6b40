// The program zolcopy as a user runs it: its command line, what it prints,
// its exit code, and an interrupted run.
#include "copy/tests/fixture.h"
#include "copy/zolcopy.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/storage/netfs.h"

#include <QProcess>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

using namespace copytest;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Runs the copier on small source directories and checks exit code, printed text and the files
// left behind. Most tests go through RunZolcopy; the others call ZolcopyMain in this process,
// start the program on a pseudo terminal, or interrupt it with a signal. Each works from a source
// directory to a subdirectory "neu" that does not exist at first, so its presence shows whether
// anything was written. Output is compared in the ANSI code page and turned into UTF-8 for failure
// messages.
std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

class ZolcopyTest : public ::testing::Test {
protected:
    QString Src() const { return QString::fromStdString(src_.Path()); }
    // The subdirectory is not created here. The program has to make it, and a refused or dry run
    // must leave it absent.
    QString Dst() const { return QString::fromStdString(dst_.Path() + "neu"); }
    bool Has(const std::string& file) const {
        return std::filesystem::exists(dst_.Path() + "neu/" + file);
    }

    TempDir src_, dst_;
};

TEST_F(ZolcopyTest, WrongCommandLinesAreRefusedWithTheUsage) {
    // A table that could be copied is present, so a refusal can only come from the command line.
    WriteOld(src_.File("ADRESS.DB"), AdressTable(2));
    // In order: no directory, one, three, an unknown option, a code page that is no number, one
    // that is not accepted, an option without its value, a replacement of two characters, and one
    // (U+0142) that Windows-1252 does not contain.
    const std::vector<QStringList> wrong = {
        {},
        {Src()},
        {Src(), Dst(), "drei"},
        {"--schnell", Src(), Dst()},
        {"--codepage", "abc", Src(), Dst()},
        {"--codepage", "4711", Src(), Dst()},
        {"--codepage"},
        {"--replace-unmappable", "ab", Src(), Dst()},
        {"--replace-unmappable", QString(QChar(0x0142)), Src(), Dst()},
    };
    for (const QStringList& args : wrong) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Child c = RunZolcopy(args);
        // 2 is kept for a wrong command line; a run that starts but cannot copy gives 1, as the
        // tests below expect.
        EXPECT_EQ(c.exitCode, 2);
        EXPECT_NE(c.err.find("Aufruf: zolcopy"), std::string::npos) << Utf8(c.err);
        EXPECT_FALSE(std::filesystem::exists(dst_.Path() + "neu"));
    }
}

TEST_F(ZolcopyTest, PrintsRowsPerTableAndExitsNonZeroWhenOneFails) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(12, "4.0", 850));
    // The lower-case name must come out as ADSELEK.DB in the target. Version 3.5 has no code page
    // in its header, so the report names 850 as the default and not as read from the table.
    WriteOld(src_.File("adselek.db"), AdressTable(3, "3.5", 850));
    // 200 zero bytes are no table. The one bad file must turn the exit code to 1 without keeping
    // the other two from being copied.
    WriteFileBytes(src_.File("ADTELE.DB"), std::string(200, '\0'));
    Child c = RunZolcopy({Src(), Dst()});
    EXPECT_EQ(c.exitCode, 1);
    EXPECT_NE(c.out.find("ADRESS: 12 Sätze gelesen, 12 geschrieben (ADRESS.DB, Paradox 4.0, "
                         "Codepage 850 (aus dem Tabellenkopf))\n"),
              std::string::npos)
        << Utf8(c.out);
    EXPECT_NE(c.out.find("ADSELEK: 3 Sätze gelesen, 3 geschrieben (adselek.db, Paradox 3.5, "
                         "Codepage 850 (Tabellenkopf ohne Codepage, Vorgabe))\n"),
              std::string::npos)
        << Utf8(c.out);
    EXPECT_NE(
        c.out.find("ADTELE: NICHT KOPIERT (ADTELE.DB)\n    Fehler: weder eine Paradox-Tabelle"),
        std::string::npos)
        << Utf8(c.out);
    EXPECT_NE(c.out.find("2 von 3 Tabellen kopiert, 1 nicht.\n"), std::string::npos) << Utf8(c.out);
    EXPECT_TRUE(Has("ADRESS.DB"));
    EXPECT_TRUE(Has("ADSELEK.DB"));
    EXPECT_FALSE(Has("ADTELE.DB"));

    WriteFileBytes(src_.File("ADTELE.DB"), "");
    ::unlink(src_.File("ADTELE.DB").c_str());
    // Without --replace, tables already in the target count as failures, even though the broken
    // source file is gone by now.
    Child again = RunZolcopy({Src(), Dst()});
    EXPECT_EQ(again.exitCode, 1) << "the tables exist now";
    // Only the two good tables are left and may be overwritten, so this run ends with 0.
    Child replaced = RunZolcopy({"--replace", Src(), Dst()});
    EXPECT_EQ(replaced.exitCode, 0) << Utf8(replaced.out);
    EXPECT_NE(replaced.out.find("2 Tabellen kopiert.\n"), std::string::npos) << Utf8(replaced.out);
}

TEST_F(ZolcopyTest, DryRunListsFieldsTypesRowsAndCodePageAndWritesNothing) {
    // A 3.5 table carries no code page of its own, so the value given with --codepage applies to
    // it. ADMEMO below states 1252 in its header and keeps that despite the option.
    WriteOld(src_.File("ADRESS.DB"), AdressTable(33, "3.5", 437));
    // A side table with every type the old side tables may hold.
    using zolcopy::FieldKind;
    pxwriter::Table side;
    // Name, kind, size and decimals. For memo and blob kinds the size includes 10 bytes besides
    // the leader, so 20 is listed as M10, 15 as B5 and 12 as O2.
    const std::vector<std::tuple<const char*, FieldKind, int, int>> fields = {
        {"NR", FieldKind::Alpha, 4, 0},          {"NOTIZ", FieldKind::Memo, 20, 0},
        {"FORMAT", FieldKind::FmtMemo, 20, 0},   {"DATEN", FieldKind::Blob, 15, 0},
        {"OLE", FieldKind::Ole, 12, 0},          {"BILD", FieldKind::Graphic, 20, 0},
        {"LANG", FieldKind::Long, 4, 0},         {"ZAEHLER", FieldKind::AutoInc, 4, 0},
        {"JA", FieldKind::Logical, 1, 0},        {"ZEIT", FieldKind::Time, 4, 0},
        {"STEMPEL", FieldKind::Timestamp, 8, 0}, {"BETRAG", FieldKind::Bcd, 17, 2},
        {"ROH", FieldKind::Bytes, 6, 0}};
    for (const auto& [name, kind, size, decimals] : fields) {
        zolcopy::FieldSpec f;
        f.name = name;
        f.kind = kind;
        f.size = size;
        f.decimals = decimals;
        side.fields.push_back(f);
    }
    side.keyFields = 1;
    side.rows = 1;
    side.version = "7.0";
    // Only the key and one memo are filled; the other cells stay blank, as the dry run reports
    // types and row counts.
    side.row = [](std::int64_t, std::vector<pxwriter::Cell>& c) {
        c[0] = pxwriter::Text("1");
        c[1] = pxwriter::Text("kurz");
    };
    WriteOld(src_.File("ADMEMO.DB"), side);
    Child c = RunZolcopy({"--dry-run", "--codepage", "437", Src(), Dst()});
    EXPECT_EQ(c.exitCode, 0) << Utf8(c.out);
    EXPECT_NE(c.out.find("Probelauf: es wird nichts geschrieben.\n"), std::string::npos)
        << Utf8(c.out);
    EXPECT_NE(c.out.find("ADRESS <- ADRESS.DB, Paradox 3.5, Codepage 437 (Tabellenkopf ohne "
                         "Codepage, --codepage), 33 Sätze\n"),
              std::string::npos)
        << Utf8(c.out);
    EXPECT_NE(c.out.find("    KDNR                        A6    -> A6  Schlüssel\n"),
              std::string::npos)
        << Utf8(c.out);
    EXPECT_NE(c.out.find("    Bildname                    A60   -> A60\n"), std::string::npos)
        << Utf8(c.out);
    // One row is announced as "1 Satz", where the 33 rows above are "33 Sätze".
    EXPECT_NE(c.out.find("ADMEMO <- ADMEMO.DB, Paradox 7.0, Codepage 1252 (aus dem "
                         "Tabellenkopf), 1 Satz\n"),
              std::string::npos)
        << Utf8(c.out);
    for (const char* line : {"    NOTIZ                       M10   -> M10\n",
                             "    FORMAT                      F10   -> F10\n",
                             "    DATEN                       B5    -> B5\n",
                             "    OLE                         O2    -> O2\n",
                             "    BILD                        G10   -> G10\n",
                             "    LANG                        I     -> I\n",
                             "    ZAEHLER                     +     -> +\n",
                             "    JA                          L     -> L\n",
                             "    ZEIT                        T     -> T\n",
                             "    STEMPEL                     @     -> @\n",
                             "    BETRAG                      #2    -> #2\n",
                             "    ROH                         Y6    -> Y6\n"})
        EXPECT_NE(c.out.find(line), std::string::npos) << line << Utf8(c.out);
    EXPECT_NE(c.out.find("2 Tabellen kopierbar.\n"), std::string::npos) << Utf8(c.out);
    // Not even the target directory may be created by a dry run.
    EXPECT_FALSE(std::filesystem::exists(dst_.Path() + "neu"));
}

TEST_F(ZolcopyTest, TablesWrittenOntoANetworkDriveAreNamedAsSuchOnStandardError) {
    WriteOld(src_.File("ADRESS.DB"), AdressTable(2));
    // Makes every path look like a FUSE mount. The replacement holds only within this process,
    // which is why this test calls ZolcopyMain directly instead of starting the program.
    pxengine::SetFileSystemTypeProbe([](const std::string&) { return 0x65735546L; }); // FUSE
    struct Run {
        int code;
        std::string out, err;
    };
    // Calls ZolcopyMain with an argv of its own and collects both output streams. args is taken by
    // value, because argv needs writable strings that live until the call is over.
    auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), "zolcopy");
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken after the program name has
        // been inserted; a later insertion could move the strings.
        for (std::string& a : args) argv.push_back(a.data());
        // argv ends with a null pointer that argc does not count.
        argv.push_back(nullptr);
        char *outBuf = nullptr, *errBuf = nullptr;
        std::size_t outLen = 0, errLen = 0;
        std::FILE* out = ::open_memstream(&outBuf, &outLen);
        std::FILE* err = ::open_memstream(&errBuf, &errLen);
        Run r;
        r.code = ZolcopyMain(static_cast<int>(args.size()), argv.data(), out, err);
        // open_memstream guarantees buffer and length only after a flush or close, so both streams
        // are closed before the text is copied out.
        std::fclose(out);
        std::fclose(err);
        r.out.assign(outBuf, outLen);
        r.err.assign(errBuf, errLen);
        // The buffers belong to the caller once the streams are closed and have to be freed here.
        std::free(outBuf);
        std::free(errBuf);
        return r;
    };
    const Run dry = run({"--dry-run", src_.Path(), dst_.Path() + "neu"});
    const Run copy = run({src_.Path(), dst_.Path() + "neu"});
    // The probe is global to the process, so it is reset right after the two runs, before anything
    // is checked.
    pxengine::SetFileSystemTypeProbe({});
    EXPECT_EQ(dry.code, 0) << dry.out;
    // A dry run writes nothing to the drive, so it gives no warning.
    EXPECT_EQ(dry.err.find("Netzlaufwerk"), std::string::npos) << dry.err;
    EXPECT_EQ(copy.code, 0) << copy.out;
    EXPECT_NE(copy.err.find("Netzlaufwerk (FUSE)"), std::string::npos) << copy.err;
    EXPECT_NE(copy.err.find("Several workstations"), std::string::npos) << copy.err;
    // The warning goes to standard error alone, and the report on standard output stays as it is
    // elsewhere.
    EXPECT_EQ(copy.out.find("Netzlaufwerk"), std::string::npos);
    EXPECT_TRUE(Has("ADRESS.DB"));
}

TEST_F(ZolcopyTest, SourceAndTargetMustDifferAndHoldTables) {
    // The command line is well formed here, so the exit code is 1 and the reason stands in the
    // report on standard output.
    Child same = RunZolcopy({Src(), Src()});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_NE(same.out.find("dasselbe Verzeichnis"), std::string::npos) << Utf8(same.out);
    // No table has been written in this test, so the source directory exists but is empty.
    Child empty = RunZolcopy({Src(), Dst()});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.out.find("keine Tabellen"), std::string::npos) << Utf8(empty.out);
    Child missing = RunZolcopy({Src() + "fehlt", Dst()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("nicht gefunden"), std::string::npos) << Utf8(missing.out);
}

TEST_F(ZolcopyTest, ATerminalSeesTheProgressAPipeOnlyTheResult) {
    // Enough rows for the progress line to appear; the check below looks for the one at row 4096.
    WriteOld(src_.File("ADRESS.DB"), AdressTable(12000));
    int master = -1;
    const std::string program = testsupport::BuiltProgram("zolcopy");
    const std::string src = src_.Path(), dst = dst_.Path() + "neu";
    // Everything the child needs is made before the fork: it only calls exec.
    std::vector<std::string> env = {"LC_ALL=C.UTF-8"};
    // Any LC_ALL of the caller is left out, so the UTF-8 setting at the head of the list is the
    // only one the program finds.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    // Filled only when env is complete, since a growing vector would move the strings. exec needs
    // the closing null pointer.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Returns twice: 0 in the child, whose standard streams are now the terminal, and the child's
    // id in the parent, which reads the terminal through master.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // If exec fails, the child leaves at once through _exit with 127. It must not return into the
    // test, or the rest of the suite would run a second time.
    if (pid == 0) {
        ::execle(program.c_str(), "zolcopy", src.c_str(), dst.c_str(), nullptr, envp.data());
        ::_exit(127);
    }
    std::string screen;
    char buf[4096];
    // Everything is read before waitpid, as the program would block on a full terminal buffer if
    // nobody read it. Once the program has closed the terminal, read gives 0 or an error, and
    // either ends the loop.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        screen.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // The program writes UTF-8 because of LC_ALL, while the expected texts are ANSI.
    screen = platform::Utf8ToAnsi(screen);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Utf8(screen);
    // The carriage return puts each progress line over the one before.
    EXPECT_NE(screen.find("\rADRESS: 4096 von 12000 Sätzen"), std::string::npos) << Utf8(screen);
    // The progress line is cleared before the result.
    EXPECT_NE(screen.find("\r\033[KADRESS: 12000 Sätze gelesen, 12000 geschrieben"),
              std::string::npos)
        << Utf8(screen);

    // The target holds the table from the terminal run, so --replace is needed.
    Child piped = RunZolcopy({"--replace", Src(), Dst()});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.out.find("von 12000"), std::string::npos) << Utf8(piped.out);
}

TEST_F(ZolcopyTest, InterruptedRunLeavesNoHalfTable) {
    // Many rows, so that the copy is still running when the signal arrives. A finished copy would
    // exit with 0 and fail the test.
    WriteOld(src_.File("ADRESS.DB"), AdressTable(60000));
    QProcess p;
    p.start(QString::fromStdString(testsupport::BuiltProgram("zolcopy")), {Src(), Dst()});
    ASSERT_TRUE(p.waitForStarted(30000));
    // Interrupted while the copy is being written.
    const std::string work = dst_.Path() + "neu/ADRESS.zolcopy-neu.DB";
    // Looks for the work file every 5 ms, up to 6000 times, which makes about 30 seconds.
    for (int i = 0; i < 6000 && !std::filesystem::exists(work); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(work)) << "the copy never started";
    // The file exists before its rows are in it; the pause lets the copy get into the writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string out = platform::Utf8ToAnsi(p.readAllStandardOutput().toStdString());
    // The program has to catch SIGINT and end by itself. Death by the signal would count as a
    // crash exit here.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << Utf8(out);
    EXPECT_NE(out.find("abgebrochen"), std::string::npos) << Utf8(out);
    // The work file ends in .DB as well, so this covers both a half table under its final name and
    // a forgotten work file.
    for (const auto& e : std::filesystem::directory_iterator(dst_.Path() + "neu"))
        EXPECT_NE(e.path().extension(), ".DB") << e.path();
}

} // namespace
