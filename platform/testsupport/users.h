// Code run as another user in a child process, for the tests of files that
// several users share. Switching users needs root; the CI runs the tests as
// root, elsewhere such tests skip.
#pragma once

#include <functional>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Users and a group that exist only as numbers: Anna and Bernd share the
// group, Carla does not.
constexpr gid_t kSharedGroup = 54320;
constexpr uid_t kAnna = 54321;
constexpr uid_t kBernd = 54322;
constexpr uid_t kCarla = 54323;

bool CanSwitchUsers();

// Runs fn in a child process as uid, with gid as its group and, for Anna
// and Bernd, the shared group besides. The child's temporary folder is
// tmpDir when given. Returns fn's result (0..125), or -1 when the child
// could not switch or died.
int RunAs(uid_t uid, const std::function<int()>& fn, const char* tmpDir = nullptr);

// Runs fn in a child process as this user; the same results as RunAs.
int RunInChild(const std::function<int()>& fn);

} // namespace testsupport
