#include "platform/testsupport/scripted.h"
#include "pxengine/storage/netfs.h"
#include "wengine/pxtable.h"
#include "wengine/zmtools.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using testsupport::ScriptedResponder;
using testsupport::TempDir;

namespace {

// Every folder reports the file-system type `type`; the probe counts its calls.
class NetworkDriveTest : public ::testing::Test {
protected:
    void Report(long type) {
        pxengine::SetFileSystemTypeProbe([this, type](const std::string&) {
            ++probes_;
            return type;
        });
    }
    void TearDown() override { pxengine::SetFileSystemTypeProbe({}); }

    int probes_ = 0;
};

std::string ReadBack(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

TEST_F(NetworkDriveTest, WindowedProgramsSayItOnceInABoxNamingTheKind) {
    struct Case {
        long type;
        const char* kind; // null: a local file system, nothing is said
    };
    const Case cases[] = {
        {0x6969, "NFS"},   {0xFF534D42, "SMB/CIFS"}, {0xFE534D42, "SMB/CIFS"}, {0x65735546, "FUSE"},
        {0xEF53, nullptr}, {0x01021994, nullptr},    {0x58465342, nullptr},    {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TempDir dir;
        Report(c.type);
        ScriptedResponder boxes;
        EXPECT_EQ(WarnNetworkDrive(dir.Path().c_str(), nullptr), c.kind != nullptr);
        // The second start of the same data directory in this process says nothing.
        EXPECT_FALSE(WarnNetworkDrive(dir.Path().c_str(), nullptr));
        if (!c.kind) {
            EXPECT_EQ(boxes.Count(), 0u);
            continue;
        }
        ASSERT_EQ(boxes.Count(), 1u);
        const std::string& text = boxes.Last().text;
        EXPECT_NE(text.find(std::string("Netzlaufwerk (") + c.kind + ")"), std::string::npos)
            << text;
        EXPECT_NE(text.find(dir.Path()), std::string::npos);
        EXPECT_NE(text.find("nur f\xFCr einen Arbeitsplatz sicher"), std::string::npos);
        EXPECT_NE(text.find("Abschnitt \"Several workstations\""), std::string::npos);
        EXPECT_EQ(boxes.Last().caption, "ZOLAN - MELDUNG");
        EXPECT_EQ(boxes.Last().style & platform::MB_TYPEMASK, platform::MB_OK);
    }
}

TEST_F(NetworkDriveTest, ConsoleToolsWriteTheNoteOnceInTheConsoleEncoding) {
    TempDir dir;
    Report(0x6969);
    ScriptedResponder boxes;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(PrintNetworkDriveNote(dir.Path().c_str(), err));
    EXPECT_FALSE(PrintNetworkDriveNote(dir.Path().c_str(), err));
    const std::string out = ReadBack(err);
    std::fclose(err);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_NE(out.find("Netzlaufwerk (NFS)"), std::string::npos) << out;
    // The terminal of the tests speaks UTF-8 (or plain ASCII): never raw Windows-1252.
    EXPECT_EQ(out.find('\xFC'), std::string::npos);
    EXPECT_NE(out.find("Several workstations"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(NetworkDriveTest, AServerIsNoDriveAndNoFolderIsExamined) {
    Report(0x6969);
    ScriptedResponder boxes;
    for (const char* uri :
         {"postgresql:///zolan?host=/run/postgresql/", "postgres://buero/zolan/"}) {
        EXPECT_EQ(NetworkDriveKind(uri), "");
        EXPECT_FALSE(WarnNetworkDrive(uri, nullptr));
    }
    EXPECT_EQ(probes_, 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST(ServerDataDirectory, MessagesNameTheServerNeverItsUri) {
    struct Case {
        const char* path;
        const char* shown; // null: contains `server` and `table`, not `hidden`
        const char* server;
        const char* table;
        const char* hidden;
    };
    const Case cases[] = {
        {"/home/anna/daten/", "/home/anna/daten/", nullptr, nullptr, nullptr},
        {"/home/anna/daten/ADRESS", "/home/anna/daten/ADRESS", nullptr, nullptr, nullptr},
        {"./", "./", nullptr, nullptr, nullptr},
        {"postgresql:///zolan?host=/run/postgresql/", nullptr,
         "Datenbank-Server (server /run/postgresql", "database zolan)", "postgresql://"},
        {"postgresql://anna:geheim@buero:5433/zolan/ADRESS", nullptr,
         "ADRESS auf dem Datenbank-Server (server buero:5433, database zolan)", "", "geheim"},
        {"postgres://buero/zolan?sslmode=require/ADSELEK", nullptr,
         "ADSELEK auf dem Datenbank-Server (server buero", "database zolan)", "sslmode"},
        {"postgresql://buero/", nullptr, "Datenbank-Server (server buero", "", "postgresql://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string shown = ShownPath(c.path);
        EXPECT_EQ(IsServerDirectory(c.path), c.shown == nullptr);
        if (c.shown) {
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        EXPECT_EQ(shown.rfind(c.server, 0), 0u) << shown;
        EXPECT_NE(shown.find(c.table), std::string::npos) << shown;
        EXPECT_EQ(shown.find(c.hidden), std::string::npos) << shown;
    }
}

TEST(ServerDataDirectory, TheTableLayerKeepsAServerPathAsItIs) {
    // No server answers there; the path must reach the engine unchanged,
    // not be taken for a file name relative to the current directory.
    const std::string path = "postgresql:///zolan?host=/nonexistent-zolan-socket/ADRESS";
    testsupport::ScriptedResponder boxes;
    TPXTable t(path.c_str(), NOCREATE);
    EXPECT_STREQ(t.GetName(), path.c_str());
    EXPECT_NE(t.OpenTable(0, 0), PXSUCCESS);
    // The table layer's message names the table and the server, and why.
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string& text = boxes.Last().text;
    EXPECT_EQ(text.rfind("Can't open the table ADRESS auf dem Datenbank-Server (server "
                         "/nonexistent-zolan-socket",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("): Can't reach the database server"), std::string::npos) << text;
}

} // namespace
