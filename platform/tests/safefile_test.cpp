/*
 * Runs the platform's file routines against real files in a temporary folder and judges them by
 * what is left on disk: bytes, owner, group, mode, inode number and the names beside the file.
 * Where rights matter, a fixture running as root prepares a folder and file, a callback does the
 * save as another user, and the test then inspects the result. Callbacks report through small exit
 * codes, with 0 for the expected outcome. Other tests end a save halfway, let two processes write
 * at once, or plant old temporary files before a save.
 */
#include "platform/ini.h"
#include "platform/safefile.h"
#include "platform/testsupport/scripted.h"
#include "platform/testsupport/users.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::kAnna;
using testsupport::kBernd;
using testsupport::kCarla;
using testsupport::kSharedGroup;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The line ends are part of the content: the tests compare whole files byte by byte, so a save
// that turned CRLF into LF would fail.
constexpr const char* kOld = "[Adress]\r\nDaten=/daten/\r\n[Zoleti]\r\nStandard=alt\r\n";

// A folder that cannot be opened gives an empty list, the same as an empty folder. Comparing with
// an empty list therefore also succeeds if the folder was never made.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, and callers compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// If the path cannot be examined, every field stays zero, since the result of stat is not looked
// at here.
struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Sets access and modification time alike. With minutes = 10 both become now less 600 seconds, and
// 0 makes the file look just written.
void MakeOld(const std::string& path, int minutes) {
    const timespec t[2] = {{::time(nullptr) - minutes * 60, 0},
                           {::time(nullptr) - minutes * 60, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// A missing key comes back as "(fehlt)", which keeps it apart from a key that exists with an empty
// value.
std::string Ini(const std::string& path, const char* section, const char* key) {
    char buf[256];
    platform::GetPrivateProfileString(section, key, "(fehlt)", buf, sizeof buf, path.c_str());
    return buf;
}

// A folder that other users can reach, with a temporary folder of their own.
class SharedFiles : public ::testing::Test {
protected:
    // The other users must pass through root to reach their files, hence 0755. The mode given to
    // mkdir is reduced by the umask, so chmod sets 01777 again in full: everybody may create
    // entries there, but the sticky bit stops users from removing each other's.
    void SetUp() override {
        ::chmod(root.Path().c_str(), 0755);
        ::mkdir(tmp.c_str(), 01777);
        ::chmod(tmp.c_str(), 01777);
    }
    // A folder of the given mode and group, and in it ZOLAN.INI with the
    // old content, Anna's, in the shared group, of the given mode.
    std::string Folder(const char* name, mode_t dirMode, mode_t fileMode) {
        // The folder starts as 0700 and gets its real mode last, after the file is in place with
        // its owner and mode. Setting modes with chmod also keeps the umask out of the result.
        const std::string dir = root.File(name) + "/";
        ::mkdir(dir.c_str(), 0700);
        const std::string file = dir + "ZOLAN.INI";
        WriteFileBytes(file, kOld);
        EXPECT_EQ(::chown(file.c_str(), kAnna, kSharedGroup), 0);
        ::chmod(file.c_str(), fileMode);
        // Root owns the folder, so what Anna, Bernd or Carla may create in it follows from the
        // group and other bits alone, never from owning it.
        EXPECT_EQ(::chown(dir.c_str(), 0, kSharedGroup), 0);
        ::chmod(dir.c_str(), dirMode);
        return file;
    }
    TempDir root;
    // Must stay below root, because members are initialised in the order of declaration and this
    // one uses root.
    const std::string tmp = root.File("tmp");
};

// Two ways of saving are told apart. A new file put in place of the old one is expected only where
// the writer can make it look the same: Anna with a writable folder, or root. Bernd's new file
// would belong to Bernd, and a read-only folder takes no new file, so in those cases the existing
// file has to be overwritten.
TEST_F(SharedFiles, OwnerGroupAndModeStayWhoeverWrites) {
    if (!testsupport::CanSwitchUsers()) GTEST_SKIP() << "needs root to act as other users";
    struct Case {
        const char* name;
        mode_t dirMode;
        uid_t writer;
        bool inPlace; // the file itself is written (same inode)
    };
    const Case cases[] = {
        {"the owner, group-writable folder", 02775, kAnna, false},
        {"another member, group-writable folder", 02775, kBernd, true},
        {"root", 02775, 0, false},
        {"another member, read-only folder", 0555, kBernd, true},
        {"the owner, read-only folder", 0555, kAnna, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Folder(c.name, c.dirMode, 0664);
        // A file that takes the place of another has a different inode number, while overwriting
        // keeps the number. Comparing it before and after shows which way was taken.
        const ino_t before = Stat(file).st_ino;
        const int rc = testsupport::RunAs(
            c.writer,
            [&] {
                // The profile function returns non-zero on success, so the result is turned round
                // into an exit code.
                return platform::WritePrivateProfileString("Zoleti", "Standard", "neu",
                                                           file.c_str())
                           ? 0
                           : 1;
            },
            tmp.c_str());
        ASSERT_EQ(rc, 0);
        const struct stat st = Stat(file);
        EXPECT_EQ(st.st_uid, kAnna);
        EXPECT_EQ(st.st_gid, kSharedGroup);
        // The mask drops the file type but keeps the set-id and sticky bits, so 0664 must match
        // without any extra bit.
        EXPECT_EQ(st.st_mode & 07777, 0664u);
        EXPECT_EQ(st.st_ino == before, c.inPlace);
        EXPECT_EQ(ReadFileBytes(file), "[Adress]\r\nDaten=/daten/\r\n[Zoleti]\r\nStandard=neu\r\n");
        // "ZOLAN.INI" has 9 characters; cutting them off the path leaves the folder with its
        // slash.
        EXPECT_EQ(Names(file.substr(0, file.size() - 9)), std::vector<std::string>{"ZOLAN.INI"})
            << "temporary file or copy left beside it";
    }
    // The copies of the old content in the users' temporary folders are gone too.
    for (const std::string& user : Names(tmp))
        EXPECT_EQ(Names(tmp + "/" + user), std::vector<std::string>{}) << user;
}

// Both ways of saving, one key and the whole file, must fail without touching content, owner or
// folder. Exit code 1 or 2 tells which call wrongly succeeded, and 3 that the reason was a
// different one.
TEST_F(SharedFiles, AFileThatCannotBeReadOrWrittenIsLeftAsItWas) {
    if (!testsupport::CanSwitchUsers()) GTEST_SKIP() << "needs root to act as other users";
    struct Case {
        const char* name;
        mode_t fileMode;
        uid_t writer;
        const char* why;
    };
    const Case cases[] = {
        // Writing one key would otherwise replace every other key.
        {"write-only for the group", 0620, kBernd, "kann nicht gelesen werden"},
        {"read-only for the group", 0644, kBernd, "kann nicht geschrieben werden"},
        {"not for others at all", 0660, kCarla, "kann nicht gelesen werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is writable for everyone, so a refusal can only come from the mode of the
        // file. A writer who merely replaced the file would succeed here and lose Anna's content.
        const std::string file = Folder(c.name, 02777, c.fileMode);
        const int rc = testsupport::RunAs(
            c.writer,
            [&] {
                if (platform::WritePrivateProfileString("Zoleti", "Standard", "neu", file.c_str()))
                    return 1;
                if (platform::ReplaceSharedFile(file, "alles neu")) return 2;
                // The text checked is the one left by the second call, ReplaceSharedFile.
                return platform::LastFileError().find(c.why) != std::string::npos ? 0 : 3;
            },
            tmp.c_str());
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadFileBytes(file), kOld);
        EXPECT_EQ(Stat(file).st_uid, kAnna);
        EXPECT_EQ(Names(file.substr(0, file.size() - 9)), std::vector<std::string>{"ZOLAN.INI"});
    }
}

// Three processes follow each other on one file: the first dies during its save, the second only
// reads, the third saves again. Each starts with no memory of the one before, so the old content
// can be recovered only from what lies on disk.
TEST_F(SharedFiles, ASaveCutShortLeavesTheOldContentForTheNextProgram) {
    // The program ends (a crash, a kill) in the middle of writing the file in
    // place: the file holds half of each, the copy the old content.
    struct Case {
        const char* name;
        platform::InPlaceStep step;
        bool readOnlyFolder; // the copy then lies in the user's temporary folder
    };
    const Case cases[] = {
        {"after the copy, before the file", platform::InPlaceStep::CopyWritten, false},
        {"half the file written", platform::InPlaceStep::HalfWritten, false},
        {"half written, read-only folder", platform::InPlaceStep::HalfWritten, true},
    };
    // Without root the test still runs under the current user, leaving out the case with the
    // read-only folder.
    const bool asBernd = testsupport::CanSwitchUsers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnlyFolder && !asBernd) continue;
        std::string file;
        if (asBernd) {
            file = Folder(c.name, c.readOnlyFolder ? 0555 : 02775, 0664);
        } else {
            file = root.File(std::string(c.name) + ".ini");
            WriteFileBytes(file, kOld);
        }
        auto run = [&](const std::function<int()>& fn) {
            return asBernd ? testsupport::RunAs(kBernd, fn, tmp.c_str())
                           : testsupport::RunInChild(fn);
        };
        // 40 characters replace the 7 of "/daten/". Old and new content differ from the 17th byte
        // on, right after "Daten=", so a half-written file cannot pass for the old one.
        const std::string longer = std::string(40, 'n');
        ASSERT_EQ(run([&] {
                      // Bernd would write in place anyway, but the current user in the run without
                      // root could replace the file and never reach the hook. The setting is made
                      // in the child and ends with it.
                      platform::ForceInPlaceWrites(true);
                      platform::SetInPlaceHook([&](platform::InPlaceStep s) {
                          // _exit runs no destructors and no exit handlers, so nothing can tidy up
                          // the copy, just as after a kill.
                          if (s == c.step) ::_exit(0);
                      });
                      platform::WritePrivateProfileString("Adress", "Daten", longer.c_str(),
                                                          file.c_str());
                      // Reached only if the hook never saw the wanted step; 9 then fails the
                      // assertion above the rest of the case.
                      return 9;
                  }),
                  0);
        // After CopyWritten the file itself is still untouched, so only the half-written cases
        // must differ from the old content.
        if (c.step == platform::InPlaceStep::HalfWritten) {
            EXPECT_NE(ReadFileBytes(file), kOld) << "not cut short";
        }

        // Reading alone must already give the old content, before any later save has repaired the
        // file.
        EXPECT_EQ(run([&] {
                      std::string data;
                      if (platform::ReadSharedFile(file, data) != platform::ReadState::Read)
                          return 1;
                      return data == kOld ? 0 : 2;
                  }),
                  0);
        // The next save starts from the old content and leaves no copy behind.
        EXPECT_EQ(run([&] {
                      return platform::WritePrivateProfileString("Adress", "Bilder", "/b/",
                                                                 file.c_str())
                                 ? 0
                                 : 1;
                  }),
                  0);
        // Daten has its old value again, not the 40 letters of the broken save, and the new key
        // stands at the end of its own section, before [Zoleti].
        EXPECT_EQ(ReadFileBytes(file),
                  "[Adress]\r\nDaten=/daten/\r\nBilder=/b/\r\n[Zoleti]\r\nStandard=alt\r\n");
        const std::string dir = file.substr(0, file.rfind('/') + 1);
        for (const std::string& name : Names(dir))
            EXPECT_TRUE(name.find(".alt") == std::string::npos) << name;
        if (asBernd) {
            // The user's own folder below tmp is named after the numeric user id.
            EXPECT_EQ(Names(tmp + "/zolan-" + std::to_string(kBernd)), std::vector<std::string>{});
        }
    }
}

// Every save reads the whole file, changes one key and writes everything back. If the two
// overlapped, one would write back a state without the other's latest key, and that key would be
// lost.
TEST(SharedFileWriters, TakeTurnsAndLoseNoChange) {
    // Two programs write keys of one file at the same time, one by replacing
    // the file, the other in place.
    TempDir dir;
    const std::string file = dir.File("ZOLAN.INI");
    WriteFileBytes(file, "[A]\r\n");
    constexpr int kKeys = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Writer 0 replaces the file and writer 1 overwrites it, so the turn-taking must also
            // hold when the file's inode changes between two saves.
            platform::ForceInPlaceWrites(writer == 1);
            for (int k = 0; k < kKeys; ++k) {
                // The names never collide: k0_0 to k0_39 and k1_0 to k1_39, 80 keys in the end.
                const std::string key = "k" + std::to_string(writer) + "_" + std::to_string(k);
                // The children leave by _exit, because a normal return would run the destructor of
                // dir and the rest of the test program in each of them.
                if (!platform::WritePrivateProfileString("A", key.c_str(), "1", file.c_str()))
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Both writers must have ended before the keys are counted. A child killed by a signal fails
    // as well as one that reports an error.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int writer = 0; writer < 2; ++writer)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(
                Ini(file, "A", ("k" + std::to_string(writer) + "_" + std::to_string(k)).c_str()),
                "1");
}

// A leftover goes only if its name fits, it is old enough and nobody holds it. The name is that of
// the file, a dot and six letters or digits.
TEST(SharedFileLeftovers, StaleTemporaryFilesOfTheSameFileGo) {
    TempDir dir;
    const std::string file = dir.File("ZOLAN.INI");
    WriteFileBytes(file, "[A]\r\n");
    struct Leftover {
        const char* name;
        int minutesOld;
        bool removed;
    };
    // Each kept entry breaks one condition: "abc" is too short, "Ab3dE9x" too long, "Ab-dE9" has a
    // hyphen. "Locked" fits the pattern and is old enough, so only its lock saves it. The age
    // limit lies somewhere between 1 and 10 minutes.
    const Leftover leftovers[] = {
        {"ZOLAN.INI.Ab3dE9", 10, true},   {"ZOLAN.INI.zz0000", 60 * 24, true},
        {"ZOLAN.INI.Xy12Z7", 1, false},  // a save going on now
        {"ZOLAN.INI.Locked", 10, false}, // held by a running program
        {"ZOLAN.INI.abc", 10, false},    // not one of ours
        {"ZOLAN.INI.Ab3dE9x", 10, false}, {"ZOLAN.INI.Ab-dE9", 10, false},
        {"OTHER.INI.Ab3dE9", 10, false},                                    // another file's
        {"etidat.dat.Ab3dE9", 10, false}, {".ZOLAN.INI-Ab3dE9", 10, false}, // a print job's kind
    };
    for (const Leftover& l : leftovers) {
        WriteFileBytes(dir.File(l.name), "x");
        MakeOld(dir.File(l.name), l.minutesOld);
    }
    // flock belongs to the open file, not to the process. A second open of the same file therefore
    // meets the lock even though the save runs in this very process.
    const int held = ::open(dir.File("ZOLAN.INI.Locked").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Any successful save does the clearing; the key itself does not matter here.
    ASSERT_TRUE(platform::WritePrivateProfileString("A", "k", "v", file.c_str()));
    ::close(held);
    for (const Leftover& l : leftovers)
        EXPECT_EQ(::access(dir.File(l.name).c_str(), F_OK) != 0, l.removed) << l.name;

    // The same for the print jobs of a PDF file: ".<name>-XXXXXX".
    const std::string pdf = dir.File("etiketten.pdf");
    for (const char* name :
         {".etiketten.pdf-Ab3dE9", ".etiketten.pdf-Cd4eF0", ".andere.pdf-Ab3dE9"}) {
        WriteFileBytes(dir.File(name), "%PDF");
        MakeOld(dir.File(name), 10);
    }
    // Same pattern as the first one, but fresh again, so it counts as a job still going on.
    MakeOld(dir.File(".etiketten.pdf-Cd4eF0"), 0);
    platform::SpoolFile spool;
    ASSERT_TRUE(spool.Open(pdf)) << platform::LastFileError();
    EXPECT_NE(::access(dir.File(".etiketten.pdf-Ab3dE9").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.File(".etiketten.pdf-Cd4eF0").c_str(), F_OK), 0);
    EXPECT_EQ(::access(dir.File(".andere.pdf-Ab3dE9").c_str(), F_OK), 0);
    // A job that runs long is not taken for a leftover by another program.
    MakeOld(spool.Path(), 60);
    // The first spool is still open and neither installed nor destroyed at this point. At 60
    // minutes its age alone would condemn it.
    platform::SpoolFile other;
    ASSERT_TRUE(other.Open(pdf));
    EXPECT_EQ(::access(spool.Path().c_str(), F_OK), 0);
}

// Bernd prints over Anna's PDF. A job has three steps in fixed order: Open gives a path, the
// output is written to that path, and Install brings it to the target.
TEST_F(SharedFiles, APrintJobKeepsTheTargetsOwnerAndWritesIntoAReadOnlyFolder) {
    if (!testsupport::CanSwitchUsers()) GTEST_SKIP() << "needs root to act as other users";
    struct Case {
        const char* name;
        mode_t dirMode;
        bool targetExists;
        bool ok;
    };
    const Case cases[] = {
        {"group-writable folder", 02775, true, true},
        {"read-only folder", 0555, true, true},
        {"read-only folder, no file yet", 0555, false, false},
    };
    // A read-only folder works only if the target exists, because its content can then be
    // overwritten. Without a target a new entry would be needed, and Open already refuses (exit
    // code 1), before anything is printed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = Folder(c.name, c.dirMode, 0664);
        const std::string pdf = ini.substr(0, ini.size() - 9) + "etiketten.pdf";
        // Mode 0660 gives Bernd the right to write through the group. The folder gets its tested
        // mode back afterwards.
        if (c.targetExists) {
            ::chmod(ini.substr(0, ini.size() - 9).c_str(), 02775);
            WriteFileBytes(pdf, "altes PDF");
            ::chown(pdf.c_str(), kAnna, kSharedGroup);
            ::chmod(pdf.c_str(), 0660);
            ::chmod(ini.substr(0, ini.size() - 9).c_str(), c.dirMode);
        }
        const int rc = testsupport::RunAs(
            kBernd,
            [&] {
                platform::SpoolFile spool;
                if (!spool.Open(pdf)) return 1;
                WriteFileBytes(spool.Path(), "neues PDF");
                return spool.Install() ? 0 : 2;
            },
            tmp.c_str());
        if (!c.ok) {
            EXPECT_EQ(rc, 1);
            EXPECT_NE(::access(pdf.c_str(), F_OK), 0);
            continue;
        }
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadFileBytes(pdf), "neues PDF");
        EXPECT_EQ(Stat(pdf).st_uid, kAnna);
        EXPECT_EQ(Stat(pdf).st_gid, kSharedGroup);
        EXPECT_EQ(Stat(pdf).st_mode & 07777, 0660u);
        // The names are sorted by bytes, so capitals come before small letters.
        EXPECT_EQ(Names(ini.substr(0, ini.size() - 9)),
                  (std::vector<std::string>{"ZOLAN.INI", "etiketten.pdf"}));
        // rfind with position 0 finds the text only at the very start, so this checks for a
        // prefix.
        for (const std::string& name : Names(tmp))
            EXPECT_EQ(name.rfind("zolan-print-", 0), std::string::npos) << name;
    }
}

// The result has three values: 1 for a file made, 0 for one already there and left alone, -1 for a
// failure.
TEST(SharedFileCreation, ANewFileAppearsWholeAndAnExistingOneWins) {
    TempDir dir;
    const std::string file = dir.File("ZOLAN.INI");
    EXPECT_EQ(platform::CreateSharedFile(file, "eins"), 1);
    EXPECT_EQ(platform::CreateSharedFile(file, "zwei"), 0);
    EXPECT_EQ(ReadFileBytes(file), "eins");
    EXPECT_EQ(platform::CreateSharedFile(dir.File("fehlt/ZOLAN.INI"), "x"), -1);
    EXPECT_NE(platform::LastFileError().find("fehlt/ZOLAN.INI"), std::string::npos);
    // The failed call has not made the missing folder either, and no temporary file remains.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"ZOLAN.INI"});
}

} // namespace
