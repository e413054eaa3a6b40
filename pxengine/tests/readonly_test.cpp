// Tables that cannot be written are read all the same; writers are told why.
#include "pxengine/tests/fixture.h"

#include "platform/testsupport/users.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pxtest {
namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

TEST_F(EngineTest, ATableThatCannotBeWrittenIsReadAndRefusesChanges) {
    PXTEST_FILES_ONLY();
    // The worker reads three rows, finds a key, and tries to add and to lock.
    struct Case {
        const char* what;
        bool asOtherUser;    // runs as a user without the right to write
        mode_t folder, file; // modes of the table's folder and file
        const char* robind;  // "1": the folder is a read-only mount
        PXCODE refused;      // what writers get
    } cases[] = {
        {"folder without write permission", true, 0755, 0644, "0", PXERR_TABLEWRITEPROT},
        {"file without write permission", true, 0777, 0644, "0", PXERR_TABLEWRITEPROT},
        {"read-only mount", false, 0755, 0644, "1", PXERR_DISKWRITEPROT},
    };
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asOtherUser && !testsupport::CanSwitchUsers()) {
            std::printf("%s: needs a second user, left out\n", c.what);
            continue;
        }
        std::string folder = Path("ro" + std::to_string(++n));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        std::string path = folder + "/ADRESS";
        CreateSmall(path, true, true);
        TABLEHANDLE th = Open(path);
        for (const char* k : {"000001", "000002", "000003"}) ASSERT_EQ(Add(th, k, "X"), 0);
        ASSERT_EQ(PXTblClose(th), 0);
        // As an installation copied onto read-only media: no lock file.
        ASSERT_EQ(::unlink((path + ".LCK").c_str()), 0);
        ASSERT_EQ(::chmod((path + ".DB").c_str(), c.file), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);

        Worker w({"readonly", path, c.robind}, {}, c.asOtherUser ? testsupport::kCarla : 0);
        std::string line = w.ReadLine();
        EXPECT_EQ(w.Wait(), 0);
        if (line == "skip") {
            std::printf("%s: no private mount here, left out\n", c.what);
            continue;
        }
        std::string refused = std::to_string(c.refused);
        EXPECT_EQ(line,
                  "open 0 rows 3 found 0 append " + refused + " lock " + refused + " close 0");
        if (c.folder == 0755) {
            for (const char* side : {".DB-wal", ".DB-shm", ".LCK"})
                EXPECT_FALSE(Exists(path + side)) << side;
        }
    }
}

} // namespace
} // namespace pxtest
