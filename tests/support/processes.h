// The processes of this machine as /proc shows them, for tests of what a
// program leaves running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace dravik::testkit {

// True while `pid` runs; a zombie counts as ended.
bool running(pid_t pid);

// True once `pid` is stopped (by SIGSTOP), waiting up to `bound`; false
// when it ended or runs on.
bool stops(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(60));

// The running processes that `pid` started, directly or through others.
std::vector<pid_t> descendants(pid_t pid);

// True once none of `pids` runs, waiting up to `bound`.
bool all_end(const std::vector<pid_t>& pids,
             std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace dravik::testkit
