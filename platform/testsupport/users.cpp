/*
 * Runs a function in a forked child and returns its result through the exit status, so a change of
 * user stays out of the test process.
 */
#include "platform/testsupport/users.h"

#include <cstdlib>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

int Wait(pid_t pid) {
    int status = 0;
    // A signal can interrupt waitpid, so it is called again.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool CanSwitchUsers() {
    return ::geteuid() == 0;
}

int RunAs(uid_t uid, const std::function<int()>& fn, const char* tmpDir) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const bool member = uid == kAnna || uid == kBernd;
        const gid_t gid = member ? kSharedGroup : static_cast<gid_t>(uid);
        const gid_t groups[] = {kSharedGroup};
        // Groups come before setuid, because without root they can no longer be changed.
        if (::setgroups(member ? 1 : 0, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
        if (tmpDir) ::setenv("TMPDIR", tmpDir, 1);
        ::_exit(fn());
    }
    return Wait(pid);
}

int RunInChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) ::_exit(fn());
    return Wait(pid);
}

} // namespace testsupport
