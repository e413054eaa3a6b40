/*
 * Keeps one engine session open around all tests, gives each test table names of its own, and
 * wraps the engine calls that tests repeat. Add, Get and Column go through short-lived record
 * buffers, so the buffers a test holds stay untouched, but they do move or use the cursor of the
 * handle. Worker starts a second process on the same tables and talks to it line by line over two
 * pipes. Its input must be closed before it is waited for, as the destructor does.
 */
#include "pxengine/tests/fixture.h"

#include "platform/text.h"
#include "pxengine/storage/tests/pgtest.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pxtest {
namespace {

// One engine session for the whole test program, as in the programs.
class Session : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(PXWinInit("tests", PXSHARED), 0); }
    void TearDown() override { PXExit(); }
};
// Registering while globals are set up puts the session in place before the first test. GoogleTest
// owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const kSession =
    ::testing::AddGlobalTestEnvironment(new Session);

} // namespace

bool OnServer() {
    // Read once: changing the variable later in the run has no effect.
    static const bool server = [] {
        const char* s = std::getenv("ZOLAN_TEST_STORE");
        return s && std::string(s) == "server";
    }();
    return server;
}

EngineTest::EngineTest() {
    // The process number keeps parallel runs apart, the counter the tests within one run. Process
    // 4711 in its second test names table T "t4711_2_T".
    static int n = 0;
    if (OnServer())
        base_ = pgtest::ServerUri() + "/t" + std::to_string(::getpid()) + "_" +
                std::to_string(++n) + "_";
    else
        base_ = dir.Path();
}

std::string Key(long i) {
    char k[16];
    // Zeros in front make text order equal number order: 42 gives "000042". From 1000000 on the
    // key has seven digits and no longer fits KDNR.
    platform::FormatText(k, sizeof k, "%06ld", i);
    return k;
}

std::string NameOf(long i) {
    return "Name " + std::to_string(i);
}

void EngineTest::CreateSmall(const std::string& path, bool keyed, bool nameIndex) {
    ASSERT_EQ(PXTblCreate(path.c_str(), 3, kNames, kTypes), 0);
    FIELDHANDLE one = 1, two = 2;
    if (keyed) {
        ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &one, PXPRIMARY), 0);
    }
    if (nameIndex) {
        ASSERT_EQ(PXKeyAdd(path.c_str(), 1, &two, PXINCSECONDARY), 0);
    }
}

TABLEHANDLE EngineTest::Open(const std::string& path, int index, int save) {
    TABLEHANDLE th = 0;
    EXPECT_EQ(PXTblOpen(path.c_str(), &th, index, save), 0);
    return th;
}

PXCODE EngineTest::Add(TABLEHANDLE th, const char* kdnr, const char* name, const char* plz) {
    RECORDHANDLE rh;
    if (PXCODE err = PXRecBufOpen(th, &rh)) return err;
    PXCODE err = PXPutAlpha(rh, 1, kdnr);
    if (!err) err = PXPutAlpha(rh, 2, name);
    if (!err) err = PXPutAlpha(rh, 3, plz);
    if (!err) err = PXRecAppend(th, rh);
    // The buffer is closed after a failure too, and err keeps the first failure.
    PXRecBufClose(rh);
    return err;
}

std::string EngineTest::Get(TABLEHANDLE th, FIELDHANDLE fh) {
    RECORDHANDLE rh;
    EXPECT_EQ(PXRecBufOpen(th, &rh), 0);
    char buf[256] = "";
    PXCODE err = PXRecGet(th, rh);
    if (!err) err = PXGetAlpha(rh, fh, sizeof buf, buf);
    PXRecBufClose(rh);
    // A failure comes back as text, so the comparison in the test fails and shows the code.
    return err ? "error " + std::to_string(err) : std::string(buf);
}

std::vector<std::string> EngineTest::Column(TABLEHANDLE th, FIELDHANDLE fh) {
    std::vector<std::string> out;
    if (PXRecFirst(th)) return out;
    do out.push_back(Get(th, fh));
    while (PXRecNext(th) == 0);
    return out;
}

RECORDNUMBER EngineTest::RecNo(TABLEHANDLE th) {
    RECORDNUMBER n = -1;
    PXCODE err = PXRecNum(th, &n);
    // Record numbers start at 1, so a negated code cannot be taken for one.
    return err ? -err : n;
}

Worker::Worker(const std::vector<std::string>& args, const std::vector<std::string>& env,
               uid_t uid) {
    int toChild[2], fromChild[2];
    // The flag closes the pipe ends when a worker program starts, while the copies made by dup2
    // stay open. Otherwise a worker would hold the write end of its own input and never see it
    // end.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    std::vector<char*> argv;
    std::string exe = PXENGINE_WORKER;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        if (uid) {
            const gid_t group = static_cast<gid_t>(uid);
            // Groups go first: after setuid the process may no longer change them.
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        }
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
}

Worker::~Worker() {
    // A worker still reading its input ends only when that closes, so waiting first could last
    // forever.
    CloseInput();
    if (pid_ > 0) Wait();
    if (out_ >= 0) ::close(out_);
}

std::string Worker::ReadLine() {
    for (;;) {
        // One read may bring part of a line or several. After "0\n1\n" this call returns "0" and
        // the next takes "1" without reading.
        std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) {
            std::string rest = pending_;
            pending_.clear();
            return rest;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

void Worker::Send(const std::string& line) {
    std::string l = line + "\n";
    if (in_ >= 0 && ::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
        ADD_FAILURE() << "cannot write to the worker";
}

void Worker::CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

int Worker::Wait() {
    if (pid_ <= 0) return -1000;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Forgetting the number keeps a later Kill or Wait from reaching a process that has since been
    // given it.
    pid_ = -1;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

void Worker::Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

} // namespace pxtest
