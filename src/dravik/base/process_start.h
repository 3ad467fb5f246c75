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

#include "dravik/base/process.h"

namespace dravik::process::detail {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor; closes it on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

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

// Starts argv (see process.h for lookup, environment and failures) and
// returns its pid. Descriptors above 2 are closed in the child; with
// `new_session` the child leads a session of its own.
pid_t start(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& cwd,
            const EnvOverlay& overlay, StdStreams streams, bool new_session = false);

// Starts argv like start(), in a new process group that dies with the
// calling thread: the returned pid is a small supervisor forked from this
// process, the leader of the group, which runs argv as its own child and
// exits with argv's exit status (or by argv's signal). When the calling
// thread ends before it (the process was killed), the supervisor kills the
// whole group, so neither argv nor anything argv started outlives the
// caller. Stop everything with kill(-pid, ...); reap the pid.
pid_t start_supervised(const std::vector<std::string>& argv,
                       const std::optional<std::filesystem::path>& cwd, const EnvOverlay& overlay,
                       StdStreams streams);

// Reaps `pid` if it has exited and returns its exit code; `options` 0 blocks
// until it does, WNOHANG returns nullopt while it runs.
std::optional<int> reap(pid_t pid, int options);
// Reaps `pid` once it exits, or returns nullopt at `deadline`.
std::optional<int> reap_before(pid_t pid, Clock::time_point deadline);

}  // namespace dravik::process::detail
