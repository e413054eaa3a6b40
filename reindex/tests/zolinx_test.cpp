/*
 * Runs zolinx mostly as a separate process against real tables and checks its console text, exit
 * code and the indexes it leaves. The fixture gives each test its own program directory and data
 * directory; a test builds tables, writes ZOLAN.INI if it needs one, runs the program and reads
 * the tables back through the engine in the test process. Expected output is composed from a list
 * of engine errors, one per step, so a test states just which steps fail. A few tests call
 * ZolinxMain or SilentSwitch directly, where state inside the process has to be changed or the
 * arguments alone matter.
 */
#include "reindex/tests/tablekit.h"
#include "reindex/zolinx.h"

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxengine.h"
#include "pxengine/storage/netfs.h"
#include "wengine/adress.h"
#include "wengine/testsupport/serverdb.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::ScriptedResponder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using namespace tablekit;

namespace {

const std::string kSep = "=================================================";

// exitCode stays -1 when the program did not start, ran into the time limit or crashed, so no
// expected exit code matches by accident.
struct Child {
    int exitCode = -1;
    std::string out; // UTF-8
    std::string err;
};

// Runs the program in a terminal-like environment without a display.
Child RunChild(const std::string& program, const QStringList& args, const std::string& cwd) {
    QProcess p;
    // Starts from the caller's environment and takes the displays out, so message boxes end up as
    // text on standard error, where ExpectedBoxes looks for them. The fixed locale keeps umlauts
    // in UTF-8.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(platform::NativePath(cwd)));
    p.start(QString::fromStdString(program), args);
    Child c;
    // Up to 30 seconds to start and 120 to finish. After that the child is killed and waited for,
    // so that it cannot hold tables open while later checks run.
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "zolinx did not run to its end";
        return c;
    }
    // For a crash the exit code has no meaning, so -1 is reported in its place.
    c.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    c.out = p.readAllStandardOutput().toStdString();
    c.err = p.readAllStandardError().toStdString();
    return c;
}

// The engine's error for each of the eleven steps of a run, in order: ADRESS
// (drop, primary, three secondaries), then ADTELE, ADMEMO, ADSONST (drop,
// primary each); 0 for a step that works.
using StepErrors = std::vector<int>;
// 5 steps for ADRESS and 2 for each of the three side tables make 11. Positions 0 to 4 are ADRESS,
// 5 and 6 ADTELE, 7 and 8 ADMEMO, 9 and 10 ADSONST.
const StepErrors kClean(11, 0);

std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

// The console text of a run over the data directory dir (Windows-1252).
std::string ExpectedConsole(const std::string& dir, const StepErrors& e) {
    std::string out;
    std::size_t step = 0;
    auto line = [&](const std::string& s) { out += Utf8(s) + "\n"; };
    // Prints a step and, if that step has an error, the engine's message on the next line, then
    // moves on. The order of the calls below is therefore the order of the entries in e; at()
    // throws if e is too short.
    auto stepLine = [&](const std::string& s) {
        line(s);
        if (e.at(step)) line(PXERRMSG(e[step]));
        ++step;
    };
    line(kSep);
    line("Indiziere die Datei " + ShownPath((dir + "ADRESS").c_str()));
    stepLine("Loesche Indizes");
    stepLine("Lege Primärindex an");
    stepLine("Lege Secindex 1 an");
    stepLine("Lege Secindex 2 an");
    stepLine("Lege Secindex 3 an");
    out += kSep + "\n\n";
    // The side tables differ from ADRESS in having a drop and a primary index but no secondary
    // steps.
    for (const char* t : {"ADTELE", "ADMEMO", "ADSONST"}) {
        line("Indiziere die Datei " + ShownPath((dir + t).c_str()));
        stepLine("Loesche Indizes");
        stepLine("Lege Primärindex an");
        out += kSep + "\n\n";
    }
    line("Dateien neu indiziert ...");
    return out;
}

// What the silent run writes to standard error without a screen: one box per error.
std::string ExpectedBoxes(const StepErrors& e) {
    std::string out;
    // Steps without an error leave no trace, so a clean silent run has to write nothing.
    for (int err : e)
        if (err) out += "ERROR: " + Utf8(PXERRMSG(err)) + "\n";
    return out;
}

// Addresses in an order that the indexes must change: KDNR, NAME, PLZ, GRPSPEZ.
const std::vector<Row> kAddresses = {
    {"000007", "Herrn", "Zander", "", "", "", "", "", "", "", "80331", "", "", "", "C"},
    {"000002", "Frau", "Müller", "", "", "", "", "", "", "", "01067", "", "", "", "b"},
    {"000005", "", "Abel", "", "", "", "", "", "", "", "20095", "", "", "", "A"},
    {"000001", "", "Bauer", "", "", "", "", "", "", "", "10115", "", "", "", "e"},
    {"000009", "", "Äpfel", "", "", "", "", "", "", "", "04109", "", "", "", "D"},
    {"000003", "", "Bauer", "", "", "", "", "", "", "", "99084", "", "", "", "F"},
    {"000008", "", "zeller", "", "", "", "", "", "", "", "50667", "", "", "", "i"},
    {"000004", "", "Özdemir", "", "", "", "", "", "", "", "70173", "", "", "", "H"},
    {"000006", "", "Mustermann", "", "", "", "", "", "", "", "30159", "", "", "", "g"},
};

// The side tables need a key and one value. The value shows which row is which once the index has
// sorted them.
const std::vector<Field> kSideFields = {{"KDNR", "A6"}, {"WERT", "A20"}};

class ZolinxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables are created by the engine inside this test process, so it has to be running
        // before any test starts.
        ASSERT_EQ(TheEngine.EngineOK(), 1);
        // Its own program directory, so that ZOLAN.INI is looked for there; the
        // directory's name contains "-s", which must not count as the switch.
        progDir_ = prog_.Path() + "zol-setup/";
        ASSERT_EQ(::mkdir(progDir_.c_str(), 0700), 0);
        program_ = progDir_ + "zolinx";
        // The program gets a place in the new directory under its own name, because it looks for
        // ZOLAN.INI beside itself.
        ASSERT_TRUE(testsupport::PlaceProgram("zolinx", program_)) << "cannot place zolinx";
        dataDir_ = data_.Path(); // ends in '/'
    }

    // ZOLAN.INI naming the data directory (without its trailing '/').
    void WriteIni(const std::string& daten) {
        // The text goes in as given, so a test chooses whether the path ends in '/'; both forms
        // are used.
        WriteFileBytes(progDir_ + "ZOLAN.INI", "[Adress]\r\nDaten=" + daten + "\r\n");
    }
    std::string Table(const char* name) const { return dataDir_ + name; }
    // Name and contents of every file of a table.
    std::map<std::string, std::string> Files(const char* name) const {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dataDir_)) {
            std::string file = e.path().filename().string();
            // The dot belongs to the prefix, so files of another table whose name merely begins
            // the same are not picked up.
            if (file.rfind(std::string(name) + ".", 0) == 0)
                files[file] = ReadFileBytes(e.path().string());
        }
        return files;
    }

    // A complete, indexed set of tables.
    void MakeTables() {
        // Secondary indexes are opened by the number of their field, which is why the checks use 3
        // for the name, 11 for the postal code and 15 for the group.
        CreateTable(Table("ADRESS"), AdressFields(), true, {FLD_NAME, FLD_PLZ, FLD_GRPSPEZ});
        AddRows(Table("ADRESS"), kAddresses);
        for (const char* t : {"ADTELE", "ADMEMO", "ADSONST"}) {
            CreateTable(Table(t), kSideFields, true);
            // Appended out of order on purpose: read by key, the values must come back as a, b, c.
            AddRows(Table(t), {{"000003", "c"}, {"000001", "a"}, {"000002", "b"}});
        }
    }
    // The data directory is also the working directory, so the same call serves runs with and
    // without a settings file.
    Child Zolinx(const QStringList& args = {}) { return RunChild(program_, args, dataDir_); }

    // The indexes of a table are as a complete run leaves them.
    void ExpectAdressIndexes() {
        const std::string a = Table("ADRESS");
        // Index 0 is the primary key, so the customer numbers must come back in rising order
        // although kAddresses has them mixed.
        EXPECT_EQ(Column(a, 0, FLD_KDNR),
                  (std::vector<std::string>{"000001", "000002", "000003", "000004", "000005",
                                            "000006", "000007", "000008", "000009"}));
        // Case and umlauts folded; the two Bauer rows by their customer numbers.
        EXPECT_EQ(Column(a, 3, FLD_KDNR),
                  (std::vector<std::string>{"000005", "000009", "000001", "000003", "000002",
                                            "000006", "000004", "000007", "000008"}));
        // Reads the indexed field itself: the postal codes must come out sorted as text, with
        // their leading zeros.
        EXPECT_EQ(Column(a, 11, FLD_PLZ),
                  (std::vector<std::string>{"01067", "04109", "10115", "20095", "30159", "50667",
                                            "70173", "80331", "99084"}));
        // The groups mix upper and lower case, A, b, C and so on, so this order appears just when
        // case is ignored; by plain byte values the small letters would come last.
        EXPECT_EQ(Column(a, 15, FLD_KDNR),
                  (std::vector<std::string>{"000005", "000002", "000007", "000009", "000001",
                                            "000003", "000006", "000004", "000008"}));
    }
    void ExpectSideIndex(const char* t) {
        EXPECT_EQ(Column(Table(t), 0, 2), (std::vector<std::string>{"a", "b", "c"})) << t;
    }

    TempDir prog_, data_;
    std::string progDir_, program_, dataDir_;
};

TEST_F(ZolinxTest, RunWritesEveryStepAndRebuildsAllIndexes) {
    MakeTables();
    // ADRESS starts with its primary index only: a run must add the secondary ones.
    ASSERT_EQ(PXKeyDrop(Table("ADRESS").c_str(), 0), 0);
    FIELDHANDLE one = 1;
    ASSERT_EQ(PXKeyAdd(Table("ADRESS").c_str(), 1, &one, PXPRIMARY), 0);
    // Makes sure the setup works: while the index is missing the open itself fails, so a later
    // success must be the doing of the run.
    ASSERT_EQ(Column(Table("ADRESS"), 3, FLD_NAME).front(), "error 121");
    // The selection is never touched, not even when it has no indexes at all.
    CreateTable(Table("ADSELEK"), AdressFields(), false);
    AddRows(Table("ADSELEK"), {{"000002", "", "B"}, {"000001", "", "A"}});
    // Taken as bytes of each file before the run, so that even a rewrite with the same rows would
    // be noticed.
    const auto selek = Files("ADSELEK");
    WriteIni(dataDir_.substr(0, dataDir_.size() - 1)); // the '/' is appended

    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, kClean));
    EXPECT_EQ(c.err, "");

    ExpectAdressIndexes();
    for (const char* t : {"ADTELE", "ADMEMO", "ADSONST"}) ExpectSideIndex(t);
    EXPECT_EQ(Files("ADSELEK"), selek);
    // Without a primary index rows come in the order they were added, so 000002 still stands
    // before 000001.
    EXPECT_EQ(Column(Table("ADSELEK"), 0, 1), (std::vector<std::string>{"000002", "000001"}));
}

TEST_F(ZolinxTest, HelpShowsTheUsageAndChangesNothing) {
    MakeTables();
    // A run would add the secondary indexes again.
    ASSERT_EQ(PXKeyDrop(Table("ADRESS").c_str(), 0), 0);
    // Here the path keeps its '/', and the settings are valid, so nothing but the help switch
    // holds the run back.
    WriteIni(dataDir_);
    // The index files are included, so an index added by mistake shows up as an extra name in the
    // map.
    const auto before = Files("ADRESS");
    for (const QStringList& args :
         {QStringList{"--help"}, QStringList{"-s", "--help"}, QStringList{"-h"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        Child c = Zolinx(args);
        EXPECT_EQ(c.exitCode, 0);
        // The text must begin the output: even one line of a run printed before it would fail
        // here.
        EXPECT_EQ(c.out.rfind("Aufruf: zolinx [-s]\n", 0), 0u) << c.out;
        EXPECT_NE(c.out.find("-s      still"), std::string::npos) << c.out;
        EXPECT_EQ(c.err, "");
        EXPECT_EQ(Files("ADRESS"), before);
    }
    // The missing secondary index must still be missing after the three calls.
    EXPECT_EQ(Column(Table("ADRESS"), 3, FLD_NAME).front(), "error 121");
}

// The settings file is absent from the start. The paths in the output then begin with "./", and
// the run must not leave a new ZOLAN.INI behind.
TEST_F(ZolinxTest, WithoutSettingsFileWorksInTheCurrentDirectoryAndCreatesNone) {
    MakeTables();
    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.out, ExpectedConsole("./", kClean));
    EXPECT_FALSE(platform::FileExists(progDir_ + "ZOLAN.INI"));
    ExpectAdressIndexes();
}

TEST_F(ZolinxTest, UmlautsReachTheTerminalReadable) {
    // The settings file is Windows-1252; the directory's name on disk is UTF-8.
    const std::string ansiDir = dataDir_ + "Kundenstämme";
    ASSERT_EQ(::mkdir(platform::NativePath(ansiDir).c_str(), 0700), 0);
    WriteIni(ansiDir);
    // The fixture is moved to the new directory before the tables are made, so MakeTables, the
    // child's working directory and the expected text all follow.
    dataDir_ = ansiDir + "/";
    MakeTables();
    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_NE(c.out.find("Indiziere die Datei " + Utf8(dataDir_) + "ADRESS\n"), std::string::npos)
        << c.out;
    // Spelled out in UTF-8 bytes so that this check does not depend on the Utf8 helper, which
    // ExpectedConsole uses for its own text.
    EXPECT_NE(c.out.find("Lege Prim\xC3\xA4rindex an\n"), std::string::npos);
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, kClean));
}

TEST_F(ZolinxTest, MissingTablesGiveOneErrorPerStepAndExitCode1) {
    WriteIni(dataDir_);
    // A failed step does not stop the run: each of the 11 steps is tried and reports its own
    // error.
    const StepErrors missing(11, PXERR_TABLENOTFOUND);
    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 1);
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, missing));

    // The same errors in silent mode: standard output stays empty and each step gives one box on
    // standard error.
    Child s = Zolinx({"-s"});
    EXPECT_EQ(s.exitCode, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, ExpectedBoxes(missing));
}

TEST_F(ZolinxTest, TableWithoutIndexesReportsTheDropAndIsIndexedAllTheSame) {
    MakeTables();
    ASSERT_EQ(PXKeyDrop(Table("ADRESS").c_str(), 0), 0);
    ASSERT_EQ(PXKeyDrop(Table("ADMEMO").c_str(), 0), 0);
    WriteIni(dataDir_);
    StepErrors e = kClean;
    e[0] = PXERR_TABLENOTINDEXED; // ADRESS: drop
    // 5 steps of ADRESS and 2 of ADTELE come before it, so the drop for ADMEMO is at position 7.
    e[7] = PXERR_TABLENOTINDEXED; // ADMEMO: drop
    Child c = Zolinx();
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, e));
    // The indexes do get built, but a drop that found nothing still counts as an error for the
    // exit code.
    EXPECT_EQ(c.exitCode, 1);
    ExpectAdressIndexes();
    ExpectSideIndex("ADMEMO");
}

TEST_F(ZolinxTest, SideTablesWithMemosBlobsAndCountersAreReindexedWhole) {
    MakeTables();
    // ADMEMO as zolcopy brings it from an old data directory.
    const std::string memo = Table("ADMEMO");
    // Field 7, of the self-numbering type '+', is left out when the rows are filled, so the engine
    // assigns its numbers in the order of appending.
    const char* names[] = {"KDNR", "NOTIZ", "BILD", "ANZAHL", "BETRAG", "ROH", "NR", "STEMPEL"};
    const char* types[] = {"A6", "M20", "B0", "I", "#2", "Y4", "+", "@"};
    ASSERT_EQ(PXTblCreate(memo.c_str(), 8, names, types), 0);
    FIELDHANDLE one = 1;
    ASSERT_EQ(PXKeyAdd(memo.c_str(), 1, &one, PXPRIMARY), 0);
    // The contents depend on i and differ in length as well, so a mix-up of blobs between rows is
    // noticed. Over 5000 and 70000 bytes are far more than the fixed part of a row would take.
    auto note = [](int i) { return "Notiz " + std::to_string(i) + std::string(5000, 'n') + "ß"; };
    auto picture = [](int i) { return std::string(70000 + i, static_cast<char>(0x80 + i)); };
    {
        TABLEHANDLE th = 0;
        RECORDHANDLE rh = 0;
        ASSERT_EQ(PXTblOpen(memo.c_str(), &th, 0, 1), 0);
        ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
        // Appended as 3, 1, 2, so the rebuilt primary index has to change the order while the
        // counter values stay with their rows.
        for (int i : {3, 1, 2}) {
            ASSERT_EQ(PXRecBufEmpty(rh), 0);
            ASSERT_EQ(PXPutAlpha(rh, 1, ("00000" + std::to_string(i)).c_str()), 0);
            const std::string n = note(i), p = picture(i);
            ASSERT_EQ(PXPutBlob(rh, 2, static_cast<long>(n.size()), n.data()), 0);
            ASSERT_EQ(PXPutBlob(rh, 3, static_cast<long>(p.size()), p.data()), 0);
            // Negative values show that the sign survives the rebuild.
            ASSERT_EQ(PXPutLong(rh, 4, -i), 0);
            ASSERT_EQ(PXPutBCD(rh, 5, (std::to_string(i) + ".5").c_str()), 0);
            ASSERT_EQ(PXPutBytes(rh, 6, 2, "\x80\x01"), 0);
            ASSERT_EQ(PXPutTimeStamp(rh, 8, 730000 + i, 1000L * i), 0);
            ASSERT_EQ(PXRecAppend(th, rh), 0);
        }
        ASSERT_EQ(PXTblClose(th), 0);
    }
    WriteIni(dataDir_);
    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 0);
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, kClean));
    EXPECT_EQ(Column(memo, 0, 1), (std::vector<std::string>{"000001", "000002", "000003"}));

    TABLEHANDLE th = 0;
    RECORDHANDLE rh = 0;
    ASSERT_EQ(PXTblOpen(memo.c_str(), &th, 0, 0), 0);
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // The rows come in key order, so the i-th record must be the one filled with note(i) and
        // picture(i).
        ASSERT_EQ(i == 1 ? PXRecFirst(th) : PXRecNext(th), 0);
        ASSERT_EQ(PXRecGet(th, rh), 0);
        long size = 0, l = 0, ms = 0;
        ASSERT_EQ(PXGetBlobSize(rh, 2, &size), 0);
        // The string is sized from PXGetBlobSize first, because PXGetBlob refuses a request that
        // goes beyond the end of the blob.
        std::string n(static_cast<std::size_t>(size), '\0');
        ASSERT_EQ(PXGetBlob(rh, 2, 0, size, n.data()), 0);
        EXPECT_EQ(n, note(i));
        ASSERT_EQ(PXGetBlobSize(rh, 3, &size), 0);
        std::string p(static_cast<std::size_t>(size), '\0');
        ASSERT_EQ(PXGetBlob(rh, 3, 0, size, p.data()), 0);
        EXPECT_EQ(p, picture(i));
        ASSERT_EQ(PXGetLong(rh, 4, &l), 0);
        EXPECT_EQ(l, -i);
        char bcd[16];
        ASSERT_EQ(PXGetBCD(rh, 5, sizeof bcd, bcd), 0);
        // The column has 2 decimals, so the "1.5" put in reads back as "1.50".
        EXPECT_EQ(std::string(bcd), std::to_string(i) + ".50");
        ASSERT_EQ(PXGetLong(rh, 7, &l), 0);
        // Row 3 was appended first and got 1, row 1 got 2 and row 2 got 3. Numbering afresh in key
        // order would give 1, 2, 3 instead.
        EXPECT_EQ(l, i == 3 ? 1 : i + 1) << "the numbers given before stay";
        DATE day = 0;
        ASSERT_EQ(PXGetTimeStamp(rh, 8, &day, &ms), 0);
        EXPECT_EQ(day, 730000 + i);
        EXPECT_EQ(ms, 1000L * i);
    }
    ASSERT_EQ(PXTblClose(th), 0);
}

TEST_F(ZolinxTest, TableOpenInAnotherProcessIsReportedAndLeftAsItWas) {
    MakeTables();
    WriteIni(dataDir_);
    // This test process is the other program: it keeps ADTELE open.
    TABLEHANDLE th;
    // Opened for the length of the run. The handle is closed right after the child ends and before
    // the checks, which open the table themselves.
    ASSERT_EQ(PXTblOpen(Table("ADTELE").c_str(), &th, 0, 0), 0);
    StepErrors e = kClean;
    // Both steps for ADTELE are refused, the drop and the new primary index, so the old index is
    // still complete.
    e[5] = e[6] = PXERR_TABLEBUSY;
    Child c = Zolinx();
    ASSERT_EQ(PXTblClose(th), 0);
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, e));
    EXPECT_EQ(c.exitCode, 1);
    // Its primary index is still there; the other tables were done.
    ExpectSideIndex("ADTELE");
    ExpectSideIndex("ADSONST");
    ExpectAdressIndexes();

    // Once the table is free again the same command works and, being silent and without errors,
    // writes nothing at all.
    Child s = Zolinx({"-s"});
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "");
}

// n more addresses (after those of kAddresses) whose names are long enough
// to fill many pages.
void FillAdress(const std::string& path, long n) {
    std::vector<Row> rows;
    // Starts at 10 because kAddresses uses the customer numbers 1 to 9. Postal codes and groups
    // repeat, 97 and 26 different ones, so the secondary indexes hold many equal keys.
    for (long i = 10; i < 10 + n; ++i) {
        char kdnr[8];
        std::snprintf(kdnr, sizeof kdnr, "%06ld", i);
        rows.push_back({kdnr, "", "Ein etwas längerer Name " + std::to_string(i), "", "", "", "",
                        "", "", "", std::to_string(10000 + i % 97), "", "", "",
                        std::string(1, static_cast<char>('A' + i % 26))});
    }
    AddRows(path, rows);
}

TEST_F(ZolinxTest, ADamagedTableIsBuiltAgainFromItsReadableRowsAndSaysSo) {
    MakeTables();
    const std::string a = Table("ADRESS");
    // Together with the 9 rows of kAddresses this makes 2009, the upper limit used below.
    FillAdress(a, 2000);
    // A data page in the middle of the table becomes junk.
    std::string bytes = ReadFileBytes(a + ".DB");
    // Customer numbers end at 2009 here, so no longer number begins with 1000 and the match is the
    // row meant. The umlaut is searched for as its two UTF-8 bytes.
    std::size_t at = bytes.find("Ein etwas l\xC3\xA4ngerer Name 1000");
    ASSERT_NE(at, std::string::npos);
    // Rounds down to the start of a 16384-byte page and overwrites exactly that one: at = 20000
    // would cover 16384 to 32767.
    for (std::size_t i = at / 16384 * 16384; i < (at / 16384 + 1) * 16384; ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    WriteFileBytes(a + ".DB", bytes);
    WriteIni(dataDir_);

    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 1);
    // The literal is split because a hex escape takes in as many hex digits as follow: the 'd' of
    // "digt" would otherwise become part of \xA4.
    const std::string rebuilt = "Datei war besch\xC3\xA4"
                                "digt und wurde aus ";
    std::size_t said = c.out.find(rebuilt);
    ASSERT_NE(said, std::string::npos) << c.out;
    // The number of rows kept stands right behind the phrase. The checks work from it, since what
    // the damaged page held is not fixed.
    long kept = std::atol(c.out.c_str() + said + rebuilt.size());
    // The page may hold rows or index entries: rows may be lost, never more
    // than one page of them.
    EXPECT_GT(kept, 1600);
    EXPECT_LE(kept, 2009);
    std::string skipped = "; nicht lesbare Teile wurden \xC3\xBC"
                          "bersprungen";
    // The note about skipped parts must appear exactly when rows were lost, not when the damage
    // hit something that could be rebuilt whole.
    EXPECT_EQ(c.out.find(skipped) != std::string::npos, kept < 2009) << c.out;
    // The sentence also has to name the copy of the damaged file. What follows the last '-'
    // varies, so the comparison stops there.
    EXPECT_NE(c.out.find(" lesbaren Datens\xC3\xA4tzen neu aufgebaut" +
                         std::string(kept < 2009 ? skipped : "") + "; die besch\xC3\xA4" +
                         "digte Datei liegt als " + Utf8(a) + ".DB.damaged-"),
              std::string::npos)
        << c.out;
    // Every index is there and reads every row that was kept.
    for (int index : {0, 3, 11, 15})
        EXPECT_EQ(static_cast<long>(Column(a, index, FLD_KDNR).size()), kept) << index;
    ExpectSideIndex("ADSONST");
}

TEST_F(ZolinxTest, AKilledRunLeavesEveryTableIndexed) {
    MakeTables();
    FillAdress(Table("ADRESS"), 20000);
    WriteIni(dataDir_);
    // A fixed seed gives the same delays on each run of the test, though where in its work the
    // program is hit still depends on the machine.
    std::mt19937 random(1216);
    // The tables are not made again between rounds, so each run starts from what the killed one
    // before it left.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dataDir_));
        p.start(QString::fromStdString(program_), {"-s"});
        ASSERT_TRUE(p.waitForStarted(30000));
        // Waits 0 to 599 ms, so the kill can land in different steps. SIGKILL cannot be caught,
        // which leaves the program no chance to tidy up.
        QThread::msleep(random() % 600);
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        // The process must be gone before the tables are opened here, or they could still count as
        // in use.
        p.waitForFinished();
        // 20000 added rows and the 9 of kAddresses: whichever step was cut off, each index must
        // open and reach all 20009.
        for (int index : {0, 3, 11, 15})
            EXPECT_EQ(Column(Table("ADRESS"), index, FLD_KDNR).size(), 20009u) << index;
        for (const char* t : {"ADTELE", "ADMEMO", "ADSONST"}) ExpectSideIndex(t);
    }
}

TEST_F(ZolinxTest, SilentSwitchAnywhereInTheCommandLine) {
    struct Case {
        QStringList args;
        bool silent;
    };
    // "-s" counts inside a longer word too, as in "über-sicht". A capital S, a slash, or the two
    // characters in separate arguments do not.
    const Case cases[] = {
        {{"-s"}, true},  {{"x", "-s"}, true}, {{"über-sicht"}, true},
        {{"-S"}, false}, {{"/s"}, false},     {{"s", "-"}, false},
        {{}, false},
    };
    MakeTables();
    WriteIni(dataDir_);
    for (const Case& k : cases) {
        Child c = Zolinx(k.args);
        EXPECT_EQ(c.exitCode, 0) << k.args.join(' ').toStdString();
        // Each run repeats the whole rebuild on the same tables, so the loud cases also show that
        // a finished table can be indexed again.
        EXPECT_EQ(c.out, k.silent ? "" : ExpectedConsole(dataDir_, kClean))
            << k.args.join(' ').toStdString();
    }
    ExpectAdressIndexes();
}

TEST_F(ZolinxTest, DataDirectoryTooLongIsRefusedNotCut) {
    MakeTables();
    const std::string before = ReadFileBytes(Table("ADRESS") + ".DB");
    // The added part alone has the forbidden length, so the path is too long whatever the
    // temporary directory is called.
    std::string tooLong = dataDir_ + std::string(kMaxDataDirectory, 'x');
    WriteIni(tooLong);
    const std::string message = "Datenpfad zu lang (höchstens " +
                                std::to_string(kMaxDataDirectory) +
                                " Zeichen): [Adress] Daten in " + progDir_ + "ZOLAN.INI";

    Child c = Zolinx();
    EXPECT_EQ(c.exitCode, 1);
    EXPECT_EQ(c.out, Utf8(message) + "\n");
    Child s = Zolinx({"-s"});
    EXPECT_EQ(s.exitCode, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "ERROR: " + Utf8(message) + "\n");
    // The table in the existing directory must be unchanged: a path cut to fit could have led the
    // program to other tables than the ones named.
    EXPECT_EQ(ReadFileBytes(Table("ADRESS") + ".DB"), before);

    // The longest directory that leaves room for the table names is taken.
    std::string longest = dataDir_;
    // Builds the path from parts of at most 200 characters, because file systems limit the length
    // of a single name. Each part is created before the next one goes into it.
    while (longest.size() < kMaxDataDirectory - 1) {
        std::size_t part = std::min<std::size_t>(200, kMaxDataDirectory - 1 - longest.size());
        longest += std::string(part, 'd');
        if (longest.size() < kMaxDataDirectory - 1) longest += '/';
        ::mkdir(longest.c_str(), 0700);
    }
    // One character below the limit leaves room for the '/' that the program appends.
    ASSERT_EQ(longest.size(), kMaxDataDirectory - 1);
    WriteIni(longest);
    Child l = Zolinx();
    EXPECT_NE(l.out.find("Indiziere die Datei " + longest + "/ADRESS\n"), std::string::npos);
    EXPECT_NE(l.out.find("Indiziere die Datei " + longest + "/ADSONST\n"), std::string::npos);
    EXPECT_EQ(l.exitCode, 1); // no tables there
}

TEST_F(ZolinxTest, OnANetworkDriveANoteGoesToStandardErrorAndTheRunGoesOn) {
    MakeTables();
    // No ZOLAN.INI beside the test program: the current directory is the data directory.
    ASSERT_FALSE(platform::FileExists(platform::ProgramDirectory() + "ZOLAN.INI"));
    // The working directory belongs to the whole test process. It is remembered here and put back
    // below, or later tests would run in a deleted directory.
    const std::string cwd = platform::CurrentDirectory();
    ASSERT_EQ(::chdir(dataDir_.c_str()), 0);
    // The probe can be replaced just within this process, so this test calls ZolinxMain directly
    // and does not start a child.
    pxengine::SetFileSystemTypeProbe([](const std::string&) { return 0x6969L; }); // NFS
    std::FILE* err = std::tmpfile();
    // Flushed before descriptor 2 is redirected, so text already waiting in the buffer still goes
    // to the real standard error and not into the file.
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    ::dup2(::fileno(err), 2);
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* out = ::open_memstream(&buf, &len);
    char prog[] = "zolinx";
    char* argv[] = {prog, nullptr};
    const int rc = ZolinxMain(1, argv, out);
    // Flushed again before the descriptor is switched back, so that the note lands in the file.
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    // Taken away before any check can end the test early, since the replaced probe would otherwise
    // apply to later tests.
    pxengine::SetFileSystemTypeProbe({});
    std::fclose(out);
    // The memory stream's buffer and length are final once it is closed; the buffer then belongs
    // to the caller and is freed below.
    const std::string written(buf, len);
    std::free(buf);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    // A file from tmpfile has no name to open, so it is reached through its descriptor. Opening it
    // this way also reads from the start although the writing position is at the end.
    const std::string noted = ReadFileBytes("/proc/self/fd/" + std::to_string(::fileno(err)));
    std::fclose(err);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(written, ExpectedConsole("./", kClean));
    EXPECT_NE(noted.find("Netzlaufwerk (NFS)"), std::string::npos) << noted;
    EXPECT_NE(noted.find("Several workstations"), std::string::npos);
    ExpectAdressIndexes();
}

TEST_F(ZolinxTest, OnAServerEveryTableIsIndexedAndTheLogNamesTheServer) {
    testsupport::ServerDatabase db;
    // From here on Table() leads to the server, so the same helpers create, fill and check the
    // tables there.
    dataDir_ = db.Directory();
    MakeTables();
    // ADRESS starts with its primary index only: the run must add the secondary ones.
    ASSERT_EQ(PXKeyDrop(Table("ADRESS").c_str(), 0), 0);
    FIELDHANDLE one = 1;
    ASSERT_EQ(PXKeyAdd(Table("ADRESS").c_str(), 1, &one, PXPRIMARY), 0);
    WriteIni(dataDir_);

    // Does not use Zolinx(), which would make dataDir_ the child's working directory; the
    // program's own directory serves here.
    const Child c = RunChild(program_, {}, progDir_);
    EXPECT_EQ(c.exitCode, 0) << c.out << c.err;
    EXPECT_EQ(c.out, ExpectedConsole(dataDir_, kClean));
    EXPECT_NE(c.out.find("Indiziere die Datei ADRESS auf dem Datenbank-Server (server "),
              std::string::npos)
        << c.out;
    // The log names the server in readable form, and the connection string must not show up in it.
    EXPECT_EQ(c.out.find("postgresql:"), std::string::npos);
    EXPECT_EQ(c.err, "");
    ExpectAdressIndexes();
    for (const char* t : {"ADTELE", "ADMEMO", "ADSONST"}) ExpectSideIndex(t);

    // Open in another program: refused with the code of the file store,
    // its index kept.
    TABLEHANDLE th = 0;
    ASSERT_EQ(PXTblOpen(Table("ADTELE").c_str(), &th, 0, 0), PXSUCCESS);
    const Child busy = RunChild(program_, {}, progDir_);
    EXPECT_EQ(PXTblClose(th), PXSUCCESS);
    StepErrors e = kClean;
    // The same two steps and the same code as for tables in files, so ExpectedConsole serves both
    // kinds of storage.
    e[5] = e[6] = PXERR_TABLEBUSY;
    EXPECT_EQ(busy.out, ExpectedConsole(dataDir_, e));
    EXPECT_EQ(busy.exitCode, 1);
    ExpectSideIndex("ADTELE");
}

TEST(ZolinxEngine, EngineFailureShowsTheBoxInBothModesAndTouchesNothing) {
    ASSERT_EQ(TheEngine.EngineOK(), 1);
    // Switches the engine flag back on however the test ends; an ASSERT in the loop returns early,
    // and later tests need the engine.
    struct Restore {
        ~Restore() { TheEngine.boEngineOn = 1; }
    } restore;
    TheEngine.boEngineOn = 0;
    for (bool silent : {false, true}) {
        // A new responder for each mode, so the count below covers one run and not both.
        ScriptedResponder boxes;
        char* buf = nullptr;
        std::size_t len = 0;
        std::FILE* out = ::open_memstream(&buf, &len);
        char prog[] = "zolinx", sw[] = "-s";
        char* argv[] = {prog, sw, nullptr};
        int rc = ZolinxMain(silent ? 2 : 1, argv, out);
        std::fclose(out);
        std::string written(buf, len);
        std::free(buf);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(written, "");
        // Silent or not, there is one box and no console text, because the run ends before its
        // first step.
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Last().text, "Kann Engine nicht initialisieren");
        EXPECT_EQ(boxes.Last().caption, "PARADOXFEHLER");
        EXPECT_EQ(boxes.Last().style, platform::MB_OK);
        EXPECT_EQ(boxes.Last().owner, nullptr);
    }
}

TEST(ZolinxSwitch, OnlyTheArgumentsCount) {
    // The program's own path contains "-s" and must not count. Of the arguments "x-sx" contains
    // the switch, while "-S" differs in case.
    char prog[] = "/opt/zol-suite/zolinx", a[] = "abc", b[] = "x-sx", c[] = "-S";
    char* none[] = {prog, a, c, nullptr};
    char* some[] = {prog, a, b, nullptr};
    EXPECT_FALSE(SilentSwitch(3, none));
    EXPECT_TRUE(SilentSwitch(3, some));
    // With argc 1 the array still holds "x-sx", which shows that argc and not the terminating null
    // sets the end of the search.
    EXPECT_FALSE(SilentSwitch(1, some));
}

} // namespace
