/*
 * Starts child processes and manages them through Child handles. spawn connects the child's stdin,
 * stdout and stderr to given descriptors or to the null device, then starts the child either
 * plainly (in the caller's group or its own session) or supervised, in which case Child also keeps
 * a lifeline descriptor. poll and wait reap the child and cache the exit code, so later calls
 * return the cached value. Destroying or move-assigning over a supervised Child that has no
 * recorded exit kills its process group and reaps it before closing the lifeline.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "dravik/base/process.h"
#include "dravik/base/process_start.h"

namespace dravik::process {

using detail::Clock;
using detail::reap;

Child spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (options.supervised && options.new_session) {
    throw ValueError("a supervised child cannot lead a session of its own");
  }
  detail::Fd null_device;
  // The null device is opened at most once, write-only, and shared by stdout and stderr when
  // neither is given.
  auto target = [&](const std::optional<int>& fd) {
    if (fd) return *fd;
    if (!null_device.is_open()) null_device = detail::open_null_device(O_WRONLY);
    return null_device.get();
  };
  detail::Fd null_input;
  detail::StdStreams streams;
  // stdin reads from the null device unless inherit_stdin is set, in which case streams.in keeps
  // its default.
  if (!options.inherit_stdin) {
    null_input = detail::open_null_device(O_RDONLY);
    streams.in = null_input.get();
  }
  streams.out = target(options.stdout_fd);
  streams.err = target(options.stderr_fd);
  if (options.supervised) {
    detail::Supervised started = detail::start_supervised(argv, options.cwd, options.env, streams);
    // Ownership of the lifeline moves into Child. Unsupervised children get -1, and every method
    // tests lifeline_ < 0 to tell the two kinds apart.
    return Child(started.pid, started.lifeline.release());
  }
  const detail::Grouping grouping =
      options.new_session ? detail::Grouping::own_session : detail::Grouping::callers;
  return Child(detail::start(argv, options.cwd, options.env, streams, grouping), -1);
}

// The source is left with pid -1 and lifeline -1, so its destructor does nothing and its poll and
// wait throw.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(other.exit_code_),
      lifeline_(std::exchange(other.lifeline_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child this handle already owns is ended first, so it is not leaked.
    end_supervised();
    pid_ = std::exchange(other.pid_, -1);
    exit_code_ = other.exit_code_;
    lifeline_ = std::exchange(other.lifeline_, -1);
  }
  return *this;
}

Child::~Child() { end_supervised(); }

void Child::end_supervised() noexcept {
  if (lifeline_ < 0) return;
  // A recorded exit code means the child was already reaped, so only an unreaped child is killed
  // and reaped here.
  if (!exit_code_) detail::kill_group_and_reap(pid_);
  ::close(lifeline_);
  lifeline_ = -1;
}

std::optional<int> Child::reap_child(int options) {
  return lifeline_ >= 0 ? detail::reap_supervised(pid_, lifeline_, options) : reap(pid_, options);
}

std::optional<int> Child::poll() {
  if (pid_ <= 0) throw ValueError("Child handle was moved from");
  if (!exit_code_) exit_code_ = reap_child(WNOHANG);
  return exit_code_;
}

std::optional<int> Child::wait(std::optional<std::chrono::milliseconds> timeout) {
  if (pid_ <= 0) throw ValueError("Child handle was moved from");
  // The result of reaping is stored even when it is empty, so a wait that times out leaves the
  // child to be reaped by a later call.
  if (!exit_code_) {
    exit_code_ =
        timeout ? detail::reap_before(pid_, Clock::now() + *timeout, lifeline_) : reap_child(0);
  }
  return exit_code_;
}

void Child::send_signal(int signal) {
  // No signal is sent once the exit has been reaped.
  if (poll()) return;
  // SIGKILL to a supervised child goes to its whole process group (a negative pid). Other signals,
  // and every signal to an unsupervised child, reach only the pid. ESRCH is tolerated below.
  const pid_t target = lifeline_ >= 0 && signal == SIGKILL ? -pid_ : pid_;
  if (::kill(target, signal) != 0 && errno != ESRCH) {
    throw os_error(errno, "kill " + std::to_string(target));
  }
}

}  // namespace dravik::process
