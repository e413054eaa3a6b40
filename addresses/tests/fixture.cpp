/*
 * Gives a test a private installation and takes its changes to the environment back afterwards.
 * SetUp writes the INI file, has the data paths read from it and keeps the table paths that
 * result. The table makers all end in the first MakeTable, which appends the rows, and ReadAll
 * walks them back for Keys and the tests. Other works on the same tables from a second process,
 * while SmallDisk limits file sizes for as long as it lives. SetUp has to come first, since an
 * empty path argument stands for the table path it stored.
 */
#include "addresses/tests/fixture.h"

#include "addresses/listmodel.h"
#include "platform/charset.h"
#include "platform/text.h"
#include "pxengine/pxhold.h"
#include "wengine/adrtable.h"
#include "wengine/zmtools.h"

#include <QProcess>
#include <csignal>
#include <cstdlib>

AdrRow MakeRow(const RowSpec& s) {
    AdrRow r;
    r[FLD_KDNR] = s.kdnr;
    r[FLD_NAME] = s.name;
    r[FLD_VORNAME] = s.vorname;
    r[FLD_PLZ] = s.plz;
    r[FLD_STADT] = s.stadt;
    r[FLD_GRUPPE] = s.gruppe;
    r[FLD_GRPSPEZ] = s.grpspez;
    r[FLD_Firma] = s.firma;
    return r;
}

void AdrTest::SetUp() {
    ini = dir.File("ZOLAN.INI");
    testsupport::WriteFileBytes(ini, "[Adress]\r\nDaten=" + dir.Path() +
                                         "\r\n[Zoleti]\r\nDaten=" + dir.Path() + "\r\n");
    platform::CopyText(IniFileName, ini);
    ASSERT_TRUE(ReadDataPaths(ini.c_str(), "Adress", "Daten", kMaxDataDirectory));
    adress = DB_Name;
    selek = DB_Selek;
    // An unset variable and an empty one are different states, so the flag is kept beside the text
    // for TearDown.
    if (const char* w = std::getenv("ZOLAN_WININI")) {
        hadWinIni_ = true;
        oldWinIni_ = w;
    }
    ::setenv("ZOLAN_WININI", dir.File("win.ini").c_str(), 1);
}

void AdrTest::TearDown() {
    if (hadWinIni_)
        ::setenv("ZOLAN_WININI", oldWinIni_.c_str(), 1);
    else
        ::unsetenv("ZOLAN_WININI");
}

void AdrTest::MakeTable(const std::vector<AdrRow>& rows, const std::string& path) {
    const std::string p = path.empty() ? adress : path;
    {
        TAdressTable t(p.c_str());
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_EQ(0, t.GetStatus());
    }
    PXTableHandle table(p.c_str());
    ASSERT_EQ(0, table.Status());
    PXRecordBuffer buf(table.Handle());
    for (const AdrRow& r : rows) {
        ASSERT_EQ(0, PutRow(buf.Handle(), r));
        ASSERT_EQ(0, PXRecAppend(table.Handle(), buf.Handle())) << r[FLD_KDNR];
    }
}

void AdrTest::MakeTable(std::initializer_list<RowSpec> rows, const std::string& path) {
    std::vector<AdrRow> v;
    for (const RowSpec& s : rows) v.push_back(MakeRow(s));
    MakeTable(v, path);
}

void AdrTest::MakeNumbered(long first, long n, const std::string& path) {
    std::vector<AdrRow> v;
    for (long k = first; k < first + n; ++k) {
        AdrRow r;
        char kd[16];
        platform::FormatText(kd, sizeof kd, "%06ld", k);
        r[FLD_KDNR] = kd;
        r[FLD_NAME] = "Name " + std::string(kd);
        // Stays within 10000..99998 and mixes the order: number 1 gets 17919, number 12 gets 15029
        // and so sorts before it.
        r[FLD_PLZ] = std::to_string(10000 + (k * 7919) % 89999);
        v.push_back(r);
    }
    MakeTable(v, path);
}

std::vector<AdrRow> AdrTest::ReadAll(const std::string& path, int indexId) const {
    std::vector<AdrRow> rows;
    PXCODE rc = WalkTable(path.empty() ? adress : path, indexId, nullptr, [&](const AdrRow& r) {
        rows.push_back(r);
        return true;
    });
    // EXPECT, because an ASSERT cannot stand in a function that returns a value; after an error
    // the rows read so far are returned.
    EXPECT_EQ(0, rc);
    return rows;
}

std::vector<std::string> AdrTest::Keys(const std::string& path, int indexId) const {
    std::vector<std::string> keys;
    for (const AdrRow& r : ReadAll(path, indexId)) keys.push_back(r[FLD_KDNR]);
    return keys;
}

int AdrTest::Other(std::initializer_list<std::string> args) const {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(platform::AnsiToUtf8(a));
    QProcess p;
    p.start(QStringLiteral(ZOLADR_WORKER), list);
    // A worker that did not start, crashed or ran longer than 60 seconds gives -1, which no normal
    // exit code equals.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

std::vector<std::string> ListKeys(AdrListModel& m) {
    std::vector<std::string> keys;
    for (int r = 0; r < m.rowCount(); ++r) keys.push_back(m.KeyAt(r));
    return keys;
}

SmallDisk::SmallDisk(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // By default this signal ends the process; ignored, it lets the oversized write fail with an
    // error instead. Only the soft limit is lowered, so the destructor may raise it again.
    old_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
}

SmallDisk::~SmallDisk() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    // Comes after the limit is back, so that no write in between can meet the default action.
    std::signal(SIGXFSZ, old_);
}
