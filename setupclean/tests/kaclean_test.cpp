/*
 * Checks the setup clean-up on two levels: the name rule by calling the library directly, and the
 * whole program by running it as a child process. The fixture puts a copy of ka-clean into one
 * temporary directory and uses a second as the Windows directory. Its tests fill these with files,
 * start the copy with a chosen WINDIR or none, wait for it to end and then look at which files are
 * left. A copy of /bin/sleep under the setup name plays the running setup program.
 */
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"
#include "platform/testsupport/users.h"
#include "setupclean/kaclean.h"

#include <QFile>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::kAnna;
using testsupport::kCarla;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

TEST(KaCleanName, SetupProgramIsRecognisedByTheOldNameRule) {
    struct Case {
        const char* path;
        bool setup;
    };
    // Each path is reduced to name and extension before the comparison. "KA-SETUPXY.EXE" becomes
    // "KA-SETUP" and ".EXE" and counts, while "KA.SETUP.EXE" becomes "KA" and ".SET" and does not.
    // In "/a/KA-SETUP.EXE/sleep" only "sleep" is looked at.
    const Case cases[] = {
        {"/opt/setup/KA-SETUP.EXE", true},
        {"/tmp/other/ka-setup.exe", true},
        {"Ka-SeTuP.eXe", true},
        {"/a.b/KA-SETUP.EXE", true},         // a point in the directory does not count
        {"/a/KA-SETUPXY.EXE", true},         // the name is cut to 8 characters
        {"/a/KA-SETUP.EXEC", true},          // the extension to 4
        {"/a/KA-SETUP.EXE (deleted)", true}, // replaced while running
        {"/a/KA-SETUP.EX", false},
        {"/a/KA-SETUP", false},
        {"/a/KA-SET.EXE", false},
        {"/a/KA.SETUP.EXE", false}, // split at the first point
        {"/a/KA-SETUP.INI", false},
        {"/a/KA-SETUP.EXE/sleep", false},
        {"/a/KA-SETUP.\xC9XE", false},       // only ASCII letters fold
        {"C:\\KASETUP\\KA-SETUP.EXE", true}, // a command line of the old platform
        {"C:KA-SETUP.EXE", true},
        {"KA-SETUP.EXE", true}, // a process's name alone
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kaclean::IsSetupModuleName(c.path), c.setup) << c.path;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as present even when its target is
    // gone.
    return ::lstat(path.c_str(), &st) == 0;
}

// Starts program with args, as the user uid when it is not 0.
void StartAs(QProcess& p, uid_t uid, const std::string& program, QStringList args) {
    if (uid == 0) {
        p.start(QString::fromStdString(program), args);
        return;
    }
    // Each prepend goes in front of the one before, so the command reads in reverse: setpriv
    // --reuid --regid --clear-groups program args. setpriv then replaces itself with the program,
    // so killing p hits the program and not a parent of it.
    args.prepend(QString::fromStdString(program));
    args.prepend(QStringLiteral("--clear-groups"));
    args.prepend(QStringLiteral("--regid=%1").arg(uid));
    args.prepend(QStringLiteral("--reuid=%1").arg(uid));
    p.start(QStringLiteral("setpriv"), args);
}

// QFile::copy refuses to overwrite, so the target must not exist yet. A failed ASSERT here leaves
// only this helper; the calling test goes on.
void CopyExecutable(const std::string& from, const std::string& to) {
    ASSERT_TRUE(QFile::copy(QString::fromStdString(from), QString::fromStdString(to))) << to;
    ASSERT_EQ(::chmod(to.c_str(), 0755), 0);
}

class KaClean : public ::testing::Test {
protected:
    KaClean() {
        // The program runs from a directory of its own because without WINDIR it cleans the
        // directory it lies in.
        program = programDir.File("ka-clean");
        EXPECT_TRUE(testsupport::PlaceProgram("ka-clean", program));
    }

    // Starts ka-clean; windir nullptr leaves WINDIR unset. As another user
    // when uid is not 0.
    void Start(const char* windir, QStringList args = {}, uid_t uid = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A WINDIR inherited from the caller's environment would hide the case in which the
        // variable is unset.
        env.remove(QStringLiteral("WINDIR"));
        if (windir) env.insert(QStringLiteral("WINDIR"), QString::fromStdString(windir));
        clean.setProcessEnvironment(env);
        StartAs(clean, uid, program, args);
        ASSERT_TRUE(clean.waitForStarted());
    }
    void ExpectEndsWithZero() {
        ASSERT_TRUE(clean.waitForFinished(30000)) << "ka-clean did not end";
        EXPECT_EQ(clean.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(clean.exitCode(), 0);
        EXPECT_EQ(clean.readAllStandardOutput(), QByteArray());
        EXPECT_EQ(clean.readAllStandardError(), QByteArray());
    }
    void TearDown() override {
        // A failed ASSERT can end a test while ka-clean still waits for a setup program, so the
        // process is stopped here.
        if (clean.state() != QProcess::NotRunning) {
            clean.kill();
            clean.waitForFinished();
        }
    }

    // The directories are declared before the process and so are destroyed after it; their files
    // outlive the running program.
    TempDir programDir;
    TempDir windows;
    std::string program;
    QProcess clean;
};

// Runs a fake setup program, checks that ka-clean stays alive and deletes nothing meanwhile, then
// ends it and expects the deletion. With 300 ms between scans, the 1500 ms watched leave time for
// about five of them.
TEST_F(KaClean, WaitsUntilTheSetupProgramHasEnded) {
    struct Case {
        const char* name;
        bool inWindowsDirectory; // else in a folder of its own
        const char* file;
        bool throughLink; // started through a link of that name to a program of another
        uid_t setupUser;  // 0: this user
        uid_t cleanUser;
    };
    const Case cases[] = {
        {"KA-SETUP.EXE in the Windows directory", true, "KA-SETUP.EXE", false, 0, 0},
        {"ka-setup.exe in another folder", false, "ka-setup.exe", false, 0, 0},
        {"started through a link", false, "KA-SETUP.EXE", true, 0, 0},
        {"run by another user", false, "KA-SETUP.EXE", false, kAnna, kCarla},
        {"through a link by another user", false, "KA-SETUP.EXE", true, kAnna, kCarla},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting processes under other user ids needs rights the test run may lack; those cases
        // are then passed over without a failure.
        if ((c.setupUser || c.cleanUser) && !testsupport::CanSwitchUsers()) continue;
        TempDir elsewhere;
        // Deleting a file needs write access to its directory, not to the file, so the directories
        // are opened to the other users.
        for (const TempDir* d : {&elsewhere, &windows, &programDir})
            ::chmod(d->Path().c_str(), 0777);
        WriteFileBytes(windows.File("KA-SETUP.EXE"), "");
        WriteFileBytes(windows.File("KA-SETUP.INI"), "[Setup]\r\n");
        const std::string setupFile = (c.inWindowsDirectory ? windows : elsewhere).File(c.file);
        // The empty placeholder has to go first, since CopyExecutable cannot replace an existing
        // file.
        if (c.inWindowsDirectory) ::unlink(setupFile.c_str());
        if (c.throughLink) {
            // The program file is now called "installer" and only the link has the setup name, so
            // ka-clean must recognise the process by its comm or its first command line word.
            CopyExecutable("/bin/sleep", elsewhere.File("installer"));
            ASSERT_EQ(::symlink(elsewhere.File("installer").c_str(), setupFile.c_str()), 0);
        } else {
            CopyExecutable("/bin/sleep", setupFile);
        }

        // Declared after elsewhere, so an early return from the test kills the process before its
        // directory is removed.
        QProcess setup;
        StartAs(setup, c.setupUser, setupFile, {QStringLiteral("120")});
        ASSERT_TRUE(setup.waitForStarted());
        Start(windows.Path().c_str(), {}, c.cleanUser);

        // Several scans go by while the setup program runs: nothing is deleted.
        EXPECT_FALSE(clean.waitForFinished(1500)) << "ended while the setup program ran";
        EXPECT_TRUE(Exists(windows.File("KA-SETUP.EXE")));
        EXPECT_TRUE(Exists(windows.File("KA-SETUP.INI")));

        setup.kill();
        ASSERT_TRUE(setup.waitForFinished());
        ExpectEndsWithZero();
        EXPECT_FALSE(Exists(windows.File("KA-SETUP.EXE")));
        EXPECT_FALSE(Exists(windows.File("KA-SETUP.INI")));
        // The setup file must be gone if it lay in the Windows directory and still be there if it
        // lay elsewhere; the two flags must therefore differ.
        EXPECT_TRUE(Exists(setupFile) != c.inWindowsDirectory) << "only the Windows directory";
    }
}

TEST_F(KaClean, HelpShowsTheUsageAndDeletesNothing) {
    WriteFileBytes(windows.File("KA-SETUP.EXE"), "MZ");
    WriteFileBytes(windows.File("KA-SETUP.INI"), "[Setup]\r\n");
    Start(windows.Path().c_str(), {QStringLiteral("--help")});
    ASSERT_TRUE(clean.waitForFinished(30000));
    EXPECT_EQ(clean.exitCode(), 0);
    EXPECT_TRUE(clean.readAllStandardOutput().startsWith("Aufruf: ka-clean"));
    EXPECT_TRUE(Exists(windows.File("KA-SETUP.EXE")));
    EXPECT_TRUE(Exists(windows.File("KA-SETUP.INI")));
}

// One of the two files being absent is no error, and another INI file in the same directory stays.
TEST_F(KaClean, OnlyTheIniFilePresent) {
    WriteFileBytes(windows.File("KA-SETUP.INI"), "[Setup]\r\n");
    WriteFileBytes(windows.File("SYSTEM.INI"), "[boot]\r\n");
    Start(windows.Path().c_str());
    ExpectEndsWithZero();
    EXPECT_FALSE(Exists(windows.File("KA-SETUP.INI")));
    EXPECT_TRUE(Exists(windows.File("SYSTEM.INI")));
}

// An empty WINDIR has to act like an unset one, and a value must work with or without its final
// '/'. Both directories hold the same files, so the test shows which one was cleaned and that the
// other was left alone.
TEST_F(KaClean, WindowsDirectoryFromWindirOrTheProgramsOwn) {
    enum class Windir { Unset, Empty, WithSlash, WithoutSlash };
    for (Windir w : {Windir::Unset, Windir::Empty, Windir::WithSlash, Windir::WithoutSlash}) {
        SCOPED_TRACE(static_cast<int>(w));
        for (const TempDir* d : {&programDir, &windows}) {
            WriteFileBytes(d->File("KA-SETUP.EXE"), "MZ");
            WriteFileBytes(d->File("KA-SETUP.INI"), "[Setup]\r\n");
        }
        std::string value = windows.Path(); // ends in '/'
        if (w == Windir::WithoutSlash) value.pop_back();
        if (w == Windir::Empty) value.clear();
        Start(w == Windir::Unset ? nullptr : value.c_str());
        ExpectEndsWithZero();

        const bool fromWindir = w == Windir::WithSlash || w == Windir::WithoutSlash;
        const TempDir& cleaned = fromWindir ? windows : programDir;
        const TempDir& kept = fromWindir ? programDir : windows;
        EXPECT_FALSE(Exists(cleaned.File("KA-SETUP.EXE")));
        EXPECT_FALSE(Exists(cleaned.File("KA-SETUP.INI")));
        EXPECT_TRUE(Exists(kept.File("KA-SETUP.EXE")));
        EXPECT_TRUE(Exists(kept.File("KA-SETUP.INI")));
        EXPECT_TRUE(Exists(program)) << "the program itself stays";
        // Clears what the round left in the kept directory, so that the next round starts from the
        // same state.
        for (const TempDir* d : {&programDir, &windows}) {
            ::unlink(d->File("KA-SETUP.EXE").c_str());
            ::unlink(d->File("KA-SETUP.INI").c_str());
        }
    }
}

// The directory has the exact name and the file only a variant of it, so the search must not stop
// at the directory. "KA-SETUP.EXE.BAK" would pass the cut name rule for processes, but deletion
// compares the full name.
TEST_F(KaClean, NamesAreFoundInAnyCaseAndOnlyFilesGo) {
    WriteFileBytes(windows.File("ka-setup.exe"), "MZ");
    WriteFileBytes(windows.File("Ka-Setup.Ini"), "[Setup]\r\n");
    WriteFileBytes(windows.File("KA-SETUP.EXE.BAK"), "MZ");
    WriteFileBytes(windows.File("KA-SETUP.TXT"), "text");
    ASSERT_EQ(::mkdir(windows.File("KA-SETUP.EXE").c_str(), 0755), 0);
    WriteFileBytes(windows.File("KA-SETUP.EXE/inside"), "x");
    Start(windows.Path().c_str());
    ExpectEndsWithZero();
    EXPECT_FALSE(Exists(windows.File("ka-setup.exe")));
    EXPECT_FALSE(Exists(windows.File("Ka-Setup.Ini")));
    EXPECT_TRUE(Exists(windows.File("KA-SETUP.EXE.BAK")));
    EXPECT_TRUE(Exists(windows.File("KA-SETUP.TXT")));
    EXPECT_TRUE(Exists(windows.File("KA-SETUP.EXE/inside")));
}

} // namespace
