// Starting and reaping child processes: the pieces run() and Child share.
//
// Internal to the process runner; other code uses process.h. Thread-safety
// and REQUIRES as stated there.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravik/base/fd.h"
#include "dravik/base/process.h"

namespace dravik::process::detail {

using Clock = std::chrono::steady_clock;

using dravik::Fd;

// Opens the null device with `flags` (plus O_CLOEXEC).
Fd open_null_device(int flags);
// A close-on-exec pipe as {read end, write end}.
std::pair<Fd, Fd> make_pipe();

// Descriptors of the caller that become the child's 0, 1 and 2; -1 inherits.
struct StdStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Where a child started by start() stands among the caller's processes.
enum class Grouping {
  callers,      // in the caller's process group
  own_group,    // leads a process group of its own
  own_session,  // leads a session of its own
};

// Starts argv (see process.h for lookup, environment and failures) and
// returns its pid. Descriptors above 2 are closed in the child.
pid_t start(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
            const EnvOverlay& overlay, StdStreams streams, Grouping grouping = Grouping::callers);

// A descriptor that polls readable once the child `pid` has exited (a
// pidfd); the child stays to be reaped.
Fd exit_watch(pid_t pid);

// A program started under the supervisor (supervisor_protocol.h): the
// supervisor's pid, which leads the program's process group and mirrors its
// exit, and the caller's end of the lifeline. Closing the lifeline makes the
// supervisor kill the group; stop everything at once with kill(-pid, ...);
// reap the pid.
struct Supervised {
  pid_t pid = 0;
  Fd lifeline;
};

// Starts argv like start(), under dravik-supervise found beside the running
// program, in a new process group. Returns once the program runs; throws
// the start failures of process.h, and OsError when the supervisor cannot
// be started.
Supervised start_supervised(const std::vector<std::string>& argv,
                            const std::optional<std::filesystem::path>& cwd,
                            const EnvOverlay& overlay, StdStreams streams);

// Reaps `pid` if it has exited and returns its exit code; `options` 0 blocks
// until it does, WNOHANG returns nullopt while it runs.
std::optional<int> reap(pid_t pid, int options);
// reap() for a supervised child whose lifeline the caller holds: when the
// supervisor ended without reporting its program's exit (killed outright),
// its group is killed before the supervisor is reaped.
std::optional<int> reap_supervised(pid_t pid, int lifeline, int options);
// Reaps `pid` once it exits, or returns nullopt at `deadline`; with a
// `lifeline`, as reap_supervised().
std::optional<int> reap_before(pid_t pid, Clock::time_point deadline, int lifeline = -1);
// Kills the process group that `pid` leads and reaps `pid`, whatever fails:
// how an owner gives up on a supervised child.
void kill_group_and_reap(pid_t pid) noexcept;

}  // namespace dravik::process::detail
