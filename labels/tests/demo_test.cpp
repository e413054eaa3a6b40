// The demo installation of `make run`, made by the demo script from this
// build: started again it keeps what the user changed (addresses, forms,
// settings); --reset makes it afresh. It holds every table the programs
// use, so zolinx runs clean on it.
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/testsupport/pdftext.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxengine.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"

#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// A program without a screen, as in CI.
ProgramRun Start(const QString& program, const QStringList& args, const std::string& cwd = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    if (!cwd.empty()) p.setWorkingDirectory(QString::fromStdString(cwd));
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

class Demo : public ::testing::Test {
protected:
    // The demo script on this build's programs, into demo.
    ProgramRun Script(bool reset = false) {
        QStringList args{QStringLiteral(ZOLAN_RUN_DEMO)};
        if (reset) args << QStringLiteral("--reset");
        args << QString::fromStdString(std::getenv("ZOLAN_TEST_BINARY_DIR"))
             << QString::fromStdString(demo);
        ProgramRun r = Start(QStringLiteral("bash"), args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r;
    }
    // The word of the printed PDF.
    bool Printed(const std::string& word) const {
        const testsupport::PdfText pdf = testsupport::ReadPdfText(demo + "etiketten.pdf");
        EXPECT_TRUE(pdf.ok);
        return pdf.Find(word) != nullptr;
    }
    std::string IniValue(const char* section, const char* key) const {
        char buf[256];
        platform::GetPrivateProfileString(section, key, "", buf, sizeof buf,
                                          (demo + "ZOLAN.INI").c_str());
        return buf;
    }

    testsupport::TempDir root;
    std::string demo = root.File("demo/");
};

// Gives the first address of the selection a new name, as a user would.
void RenameFirstSelected(const std::string& table, const char* name) {
    TABLEHANDLE th;
    RECORDHANDLE rh;
    ASSERT_EQ(PXTblOpen(table.c_str(), &th, 0, 0), 0);
    ASSERT_EQ(PXRecBufOpen(th, &rh), 0);
    ASSERT_EQ(PXRecFirst(th), 0);
    ASSERT_EQ(PXRecGet(th, rh), 0);
    ASSERT_EQ(PXPutAlpha(rh, FLD_NAME, name), 0);
    ASSERT_EQ(PXRecUpdate(th, rh), 0);
    PXRecBufClose(rh);
    ASSERT_EQ(PXTblClose(th), 0);
}

TEST_F(Demo, StartedAgainKeepsTheUsersChangesAndResetStartsAfresh) {
    ASSERT_EQ(TheEngine.EngineOK(), 1);
    Script();
    // The data directory by its full path; every table is there.
    EXPECT_EQ(IniValue("Adress", "Daten"), demo + "daten/");
    for (const char* t : {"ADRESS", "ADSELEK", "ADTELE", "ADMEMO", "ADSONST"}) {
        int exists = 0;
        EXPECT_EQ(PXTblExist((demo + "daten/" + t).c_str(), &exists), 0);
        EXPECT_TRUE(exists) << t;
    }
    EXPECT_FALSE(Printed("Demowechsel"));

    // The user's changes: an address, a form, a setting.
    RenameFirstSelected(demo + "daten/ADSELEK", "Demowechsel");
    const std::string forms = ReadFileBytes(demo + "etidat.dat") +
                              "Eigenes Format\t;63.50;38.10; 3; 7;0.0;0.0;0.0;4.5\r\n";
    WriteFileBytes(demo + "etidat.dat", forms);
    ASSERT_TRUE(
        platform::WritePrivateProfileString("Demo", "Probe", "1", (demo + "ZOLAN.INI").c_str()));

    Script();
    EXPECT_TRUE(Printed("Demowechsel")) << "the changed address was made anew";
    EXPECT_EQ(ReadFileBytes(demo + "etidat.dat"), forms);
    EXPECT_EQ(IniValue("Demo", "Probe"), "1");

    // zolinx finds every table it indexes.
    const ProgramRun inx = Start(QString::fromStdString(demo + "zolinx"), {}, demo);
    EXPECT_EQ(inx.exitCode, 0) << inx.out << inx.err;
    EXPECT_NE(inx.out.find("Dateien neu indiziert"), std::string::npos) << inx.out;

    Script(true);
    EXPECT_FALSE(Printed("Demowechsel"));
    EXPECT_NE(ReadFileBytes(demo + "etidat.dat"), forms);
    EXPECT_EQ(IniValue("Demo", "Probe"), "");
}

TEST_F(Demo, AFolderThatIsNoDemoIsLeftAlone) {
    WriteFileBytes(root.File("brief.txt"), "Lieber Jürgen");
    demo = root.Path();
    const ProgramRun r =
        Start(QStringLiteral("bash"), {QStringLiteral(ZOLAN_RUN_DEMO), QStringLiteral("--reset"),
                                       QString::fromStdString(std::getenv("ZOLAN_TEST_BINARY_DIR")),
                                       QString::fromStdString(demo)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is no demo installation"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(root.File("brief.txt")), "Lieber Jürgen");
    EXPECT_FALSE(platform::FileExists(root.File("ZOLAN.INI")));
}

// The demo on a throwaway server of its own prints the labels the SQLite demo
// prints, and its server is gone when the script ends.
TEST_F(Demo, OnAServerTheSameLabelsArePrintedAndTheServerStopsAfterwards) {
    Script();
    const testsupport::PdfText onFiles = testsupport::ReadPdfText(demo + "etiketten.pdf");
    ASSERT_TRUE(onFiles.ok);
    demo = root.File("server-demo/");
    const ProgramRun r =
        Start(QStringLiteral("bash"), {QStringLiteral(ZOLAN_RUN_DEMO_SERVER),
                                       QString::fromStdString(std::getenv("ZOLAN_TEST_BINARY_DIR")),
                                       QString::fromStdString(demo)});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string data = IniValue("Adress", "Daten");
    EXPECT_EQ(data.rfind("postgresql://", 0), 0u) << data;
    EXPECT_EQ(IniValue("Zoleti", "Daten"), data);
    const testsupport::PdfText onServer = testsupport::ReadPdfText(demo + "etiketten.pdf");
    ASSERT_TRUE(onServer.ok);
    ASSERT_EQ(onServer.words.size(), onFiles.words.size());
    for (std::size_t i = 0; i < onFiles.words.size(); ++i)
        EXPECT_EQ(onServer.words[i].text, onFiles.words[i].text) << i;

    // The server's folder (the socket's parent) went with it.
    const std::size_t host = data.find("host=");
    ASSERT_NE(host, std::string::npos) << data;
    std::string socket = data.substr(host + 5);
    while (!socket.empty() && socket.back() == '/') socket.pop_back();
    const std::string serverDir = socket.substr(0, socket.rfind('/'));
    ASSERT_FALSE(serverDir.empty());
    EXPECT_FALSE(platform::DirectoryExists(serverDir)) << serverDir;
}

} // namespace
