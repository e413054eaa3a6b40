// Child process of the engine tests: works on a table in another process.
//   hold <path> <index>            open the table, say "ready", wait for end of input
//   append <path> <first> <count> <save> [full]
//                                  add rows first.. (KDNR as six digits, NAME and PLZ
//                                  made from it); prints each KDNR once it is stored;
//                                  full 1: under a full lock
//   count <path>                   prints the number of rows
//   session <path> <save>          opens the table, then runs one command per
//                                  input line and prints its result code:
//                                  lock T, unlock T, add FIRST COUNT, count
//                                  (prints the rows), close
//   fill <dir> <fsize|tmpfs> <idle>
//                                  fills a new table in dir until the space
//                                  runs out (a file-size limit, or a tiny
//                                  file system mounted privately on dir), with
//                                  pauses for idle commits when idle is 1;
//                                  then checks what the engine reports, makes
//                                  room and checks what was kept (see Fill)
//   readonly <path> <robind>       reads and tries to change a table that it
//                                  cannot write; with robind 1 its folder is
//                                  first made a read-only mount (privately)
//   rebuild <path>                 rebuilds the indexes (primary on field 1, secondary
//                                  on fields 2 and 3); says "start" first
//   openloop <path> <index> <expected>
//                                  opens, counts and closes the table (pausing
//                                  a little) until end of input; prints how often each open code
//                                  came as "code:times ...", rows counted other than <expected>
//                                  (argv[4]) as "rows:N"
// The exit code is 0 or the engine's error code. PXWORKER_LOCKWAIT_MS
// shortens the engine's wait for other processes' locks.
#include "platform/text.h"
#include "pxengine/internal.h"
#include "pxengine/pxengine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

int Fail(const char* what, int err) {
    std::fprintf(stderr, "worker: %s: %d\n", what, err);
    return err;
}

int Append(const char* path, long first, long count, int save, bool full) {
    TABLEHANDLE th;
    if (int err = PXTblOpen(path, &th, 0, save)) return Fail("open", err);
    if (full)
        if (int err = PXNetTblLock(th, PXFL)) return Fail("lock", err);
    RECORDHANDLE rh;
    if (int err = PXRecBufOpen(th, &rh)) return Fail("buffer", err);
    for (long k = first; count < 0 || k < first + count; ++k) {
        char kdnr[16], name[48], plz[16];
        platform::FormatText(kdnr, sizeof kdnr, "%06ld", k);
        platform::FormatText(name, sizeof name, "Name %ld", k);
        platform::FormatText(plz, sizeof plz, "%05ld", k % 99999);
        PXRecBufEmpty(rh);
        PXPutAlpha(rh, 1, kdnr);
        PXPutAlpha(rh, 2, name);
        PXPutAlpha(rh, 3, plz);
        if (int err = PXRecAppend(th, rh)) return Fail("append", err);
        if (save) {
            std::printf("%s\n", kdnr);
            std::fflush(stdout);
        }
    }
    PXRecBufClose(rh);
    if (int err = PXTblClose(th)) return Fail("close", err);
    return 0;
}

int AddRows(TABLEHANDLE th, long first, long count) {
    RECORDHANDLE rh;
    if (int err = PXRecBufOpen(th, &rh)) return err;
    int err = 0;
    for (long k = first; !err && k < first + count; ++k) {
        char kdnr[16], name[48];
        platform::FormatText(kdnr, sizeof kdnr, "%06ld", k);
        platform::FormatText(name, sizeof name, "Name %ld", k);
        PXRecBufEmpty(rh);
        PXPutAlpha(rh, 1, kdnr);
        PXPutAlpha(rh, 2, name);
        err = PXRecAppend(th, rh);
    }
    PXRecBufClose(rh);
    return err;
}

// Prints, one per line: "confirmed N failed F" (adds that returned 0, the
// first failure), "after A B" (an add and a row count after it), "close C",
// and once there is room again "stored S prefix P" (rows kept, 1 when they
// are the keys 1..S) and "again X Y" (an add and a close).
int Fill(const std::string& dir, const std::string& how, bool idle) {
    const long kRoom = 768 * 1024;
    std::signal(SIGXFSZ, SIG_IGN);
    if (how == "tmpfs") {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("pxfill", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(kRoom)).c_str()) !=
                0) {
            std::printf("skip\n");
            return 0;
        }
    }
    std::string path = dir + "/T";
    const char* const names[] = {"KDNR", "NAME", "PLZ"};
    const char* const types[] = {"A6", "A40", "A7"};
    FIELDHANDLE one = 1, two = 2;
    if (int err = PXTblCreate(path.c_str(), 3, names, types)) return Fail("create", err);
    if (int err = PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY)) return Fail("key", err);
    if (int err = PXKeyAdd(path.c_str(), 1, &two, PXINCSECONDARY)) return Fail("index", err);
    struct rlimit rl;
    ::getrlimit(RLIMIT_FSIZE, &rl);
    rlim_t hard = rl.rlim_max;
    if (how == "fsize") {
        rl.rlim_cur = kRoom;
        ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    TABLEHANDLE th;
    if (int err = PXTblOpen(path.c_str(), &th, 0, 0)) return Fail("open", err);
    long confirmed = 0;
    int failed = 0;
    while (!failed && confirmed < 999999) {
        failed = AddRows(th, confirmed + 1, 1);
        if (!failed) ++confirmed;
        if (idle && confirmed % 500 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    RECORDNUMBER n = 0;
    int after = AddRows(th, 999999, 1);
    int count = PXTblNRecs(th, &n);
    int close = PXTblClose(th);
    std::printf("confirmed %ld failed %d\nafter %d %d\nclose %d\n", confirmed, failed, after, count,
                close);
    // Room again.
    if (how == "fsize") {
        rl.rlim_cur = hard;
        ::setrlimit(RLIMIT_FSIZE, &rl);
    } else {
        ::mount("pxfill", dir.c_str(), "tmpfs", MS_REMOUNT, "size=64m");
    }
    if (int err = PXTblOpen(path.c_str(), &th, 0, 0)) return Fail("reopen", err);
    RECORDHANDLE rh;
    PXRecBufOpen(th, &rh);
    long stored = 0;
    bool prefix = true;
    if (PXRecFirst(th) == 0) do {
            char kdnr[16] = "", want[16];
            PXRecGet(th, rh);
            PXGetAlpha(rh, 1, sizeof kdnr, kdnr);
            platform::FormatText(want, sizeof want, "%06ld", ++stored);
            prefix = prefix && std::strcmp(kdnr, want) == 0;
        } while (PXRecNext(th) == 0);
    PXRecBufClose(rh);
    int again = AddRows(th, 999998, 1);
    std::printf("stored %ld prefix %d\nagain %d %d\n", stored, prefix ? 1 : 0, again,
                PXTblClose(th));
    return 0;
}

// Prints "open O rows N found F append A lock L close C".
int ReadOnly(const std::string& path, bool robind) {
    if (robind) {
        std::string dir = path.substr(0, path.rfind('/'));
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0) {
            std::printf("skip\n");
            return 0;
        }
    }
    TABLEHANDLE th;
    int open = PXTblOpen(path.c_str(), &th, 0, 0);
    if (open) {
        std::printf("open %d\n", open);
        return 0;
    }
    long rows = 0;
    if (PXRecFirst(th) == 0) do
            ++rows;
        while (PXRecNext(th) == 0);
    RECORDHANDLE rh;
    PXRecBufOpen(th, &rh);
    PXPutAlpha(rh, 1, "000002");
    int found = PXSrchKey(th, rh, 1, PXSEARCHFIRST);
    PXRecBufClose(rh);
    int append = AddRows(th, 500, 1);
    int lock = PXNetTblLock(th, PXWL);
    std::printf("open %d rows %ld found %d append %d lock %d close %d\n", open, rows, found, append,
                lock, PXTblClose(th));
    return 0;
}

int Session(const char* path, int save) {
    TABLEHANDLE th;
    int rc = PXTblOpen(path, &th, 0, save);
    std::printf("%d\n", rc);
    std::fflush(stdout);
    if (rc) return rc;
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        char cmd[32] = "";
        long a = 0, b = 0;
        if (std::sscanf(line, "%31s %ld %ld", cmd, &a, &b) < 1) continue;
        std::string c = cmd;
        if (c == "lock") {
            rc = PXNetTblLock(th, static_cast<int>(a));
        } else if (c == "unlock") {
            rc = PXNetTblUnlock(th, static_cast<int>(a));
        } else if (c == "add") {
            rc = AddRows(th, a, b);
        } else if (c == "count") {
            RECORDNUMBER n = 0;
            rc = PXTblNRecs(th, &n);
            if (!rc) rc = n;
        } else if (c == "close") {
            rc = PXTblClose(th);
        } else {
            rc = 33;
        }
        std::printf("%d\n", rc);
        std::fflush(stdout);
    }
    return 0;
}

int OpenLoop(const char* path, int index, long expected) {
    std::map<int, long> codes;
    std::set<long> wrongCounts;
    int flags = ::fcntl(0, F_GETFL);
    ::fcntl(0, F_SETFL, flags | O_NONBLOCK);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        char buf[64];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EAGAIN)) break;
        TABLEHANDLE th;
        int rc = PXTblOpen(path, &th, index, 0);
        ++codes[rc];
        if (rc == 0) {
            RECORDNUMBER rows = 0;
            PXTblNRecs(th, &rows);
            if (rows != expected) wrongCounts.insert(rows);
            PXTblClose(th);
        }
        // Room for structural operations of others in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& [code, times] : codes) std::printf("%d:%ld ", code, times);
    for (long rows : wrongCounts) std::printf("rows:%ld ", rows);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 33;
    if (const char* ms = std::getenv("PXWORKER_LOCKWAIT_MS"))
        pxengine::SetLockWait(std::chrono::milliseconds(std::atol(ms)));
    if (int err = PXWinInit("worker", PXSHARED)) return Fail("init", err);
    std::string cmd = argv[1];
    const char* path = argv[2];
    int rc = 0;
    if (cmd == "hold" && argc >= 4) {
        TABLEHANDLE th;
        rc = PXTblOpen(path, &th, std::atoi(argv[3]), 0);
        std::printf(rc ? "error %d\n" : "ready\n", rc);
        std::fflush(stdout);
        char buf[64];
        while (::read(0, buf, sizeof buf) > 0) {
        }
        if (!rc) rc = PXTblClose(th);
    } else if (cmd == "append" && argc >= 6) {
        rc = Append(path, std::atol(argv[3]), std::atol(argv[4]), std::atoi(argv[5]),
                    argc >= 7 && std::atoi(argv[6]) != 0);
    } else if (cmd == "fill" && argc >= 5) {
        rc = Fill(path, argv[3], std::atoi(argv[4]) != 0);
    } else if (cmd == "readonly" && argc >= 4) {
        rc = ReadOnly(path, std::atoi(argv[3]) != 0);
    } else if (cmd == "session" && argc >= 4) {
        rc = Session(path, std::atoi(argv[3]));
    } else if (cmd == "rebuild") {
        std::printf("start\n");
        std::fflush(stdout);
        const FIELDHANDLE sec[] = {2, 3};
        rc = PXKeyRebuild(path, 1, 2, sec, PXINCSECONDARY, nullptr, nullptr, nullptr);
    } else if (cmd == "openloop" && argc >= 5) {
        rc = OpenLoop(path, std::atoi(argv[3]), std::atol(argv[4]));
    } else if (cmd == "count") {
        TABLEHANDLE th;
        RECORDNUMBER n = 0;
        rc = PXTblOpen(path, &th, 0, 0);
        if (!rc) rc = PXTblNRecs(th, &n);
        if (!rc) rc = PXTblClose(th);
        std::printf("%d\n", static_cast<int>(n));
    } else {
        rc = 33;
    }
    PXExit();
    return rc;
}
