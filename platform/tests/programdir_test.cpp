// The built programs started from a folder whose name the programs' texts
// cannot hold: they refuse at once instead of looking for ZOLAN.INI under
// another name and working on the wrong data.
#include "platform/testsupport/scripted.h"

#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string err; // UTF-8
};

ProgramRun Start(const std::string& program, const QStringList& args, const std::string& cwd) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(cwd));
    p.start(QString::fromStdString(program), args);
    ProgramRun r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program << " did not end by itself";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError().toStdString();
    return r;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProgramDirectory, AFolderNameTheProgramsCannotHoldIsRefusedAtStart) {
    testsupport::TempDir root;
    // "ř" (UTF-8) has no Windows-1252 form; "ä" has one.
    const std::string refused = root.Path() + "Programm\xC5\x99/";
    const std::string held = root.Path() + "Programm\xC3\xA4/";
    const std::string cwd = root.Path() + "arbeit/";
    for (const std::string& d : {refused, held, cwd}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    const std::vector<std::string> programs = {"zoladr", "zoleti",  "zolimp",
                                               "zolinx", "zolkonv", "zolshow"};
    for (const std::string& name : programs)
        ASSERT_TRUE(testsupport::PlaceProgram(name.c_str(), refused + name)) << name;

    struct Case {
        const char* program;
        QStringList args;
    };
    const Case cases[] = {
        {"zoleti", {}},
        {"zoleti", {QStringLiteral("--print")}},
        {"zolimp", {}},
        {"zolinx", {}},
        {"zolinx", {QStringLiteral("-s")}},
        {"zolshow", {QStringLiteral("-NOSOUND")}},
        {"zolkonv", {}},
        {"zoladr", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        const ProgramRun r = Start(refused + c.program, c.args, cwd);
        EXPECT_EQ(r.exitCode, 1);
        // The message names the folder as it is.
        EXPECT_NE(r.err.find("Programm\xC5\x99/"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Zeichen"), std::string::npos) << r.err;
    }
    // Nothing was made anywhere: no ZOLAN.INI, no tables.
    EXPECT_EQ(Names(refused), programs);
    EXPECT_EQ(Names(cwd), std::vector<std::string>{});

    // A folder with an umlaut is the programs' own: zolinx runs there.
    ASSERT_TRUE(testsupport::PlaceProgram("zolinx", held + "zolinx"));
    const ProgramRun r = Start(held + "zolinx", {}, cwd);
    EXPECT_EQ(r.err.find("Zeichen"), std::string::npos) << r.err;
}

} // namespace
