#include "dravik/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "dravik/base/interrupt.h"
#include "dravik/base/process_start.h"
#include "dravik/base/supervisor_protocol.h"
#include "dravik/base/text.h"

namespace dravik::process {
namespace {

using detail::Clock;
using detail::Fd;
using detail::reap;

// How long a wait may go without noticing an interrupt request.
constexpr auto kInterruptCheck = std::chrono::milliseconds(100);

// Kills the process group of a child that run() is abandoning and reaps the
// child, unless released.
class KillOnExit {
 public:
  explicit KillOnExit(pid_t pid) : pid_(pid) {}
  ~KillOnExit() {
    if (pid_ >= 0) detail::kill_group_and_reap(pid_);
  }
  KillOnExit(const KillOnExit&) = delete;
  KillOnExit& operator=(const KillOnExit&) = delete;
  void release() { pid_ = -1; }

 private:
  pid_t pid_;
};

// write() that turns a closed pipe into EPIPE without raising SIGPIPE in the
// calling process (the signal is blocked for this thread and a SIGPIPE the
// write produced is consumed).
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return n;
}

// Sets up one output stream of run(); returns the child's descriptor.
int prepare_output(Output mode, Fd& parent_end, Fd& child_end) {
  switch (mode) {
    case Output::capture: {
      auto [read_end, write_end] = detail::make_pipe();
      parent_end = std::move(read_end);
      child_end = std::move(write_end);
      return child_end.get();
    }
    case Output::discard:
      child_end = detail::open_null_device(O_WRONLY);
      return child_end.get();
    case Output::inherit:
      return -1;
  }
  return -1;
}

// Reads what is available on `fd` into `sink`; closes `fd` at end of file.
void drain(Fd& fd, std::string& sink) {
  char buffer[65536];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<size_t>(n));
  } else if (n == 0) {
    fd.reset();
  } else if (errno != EINTR && errno != EAGAIN) {
    throw os_error(errno, "read from child");
  }
}

// Writes the next part of `pending` to `fd`; closes `fd` once everything is
// written or the child stopped reading.
void feed(Fd& fd, std::string_view& pending) {
  ssize_t n = write_without_sigpipe(fd.get(), pending.data(), pending.size());
  if (n >= 0) {
    pending.remove_prefix(static_cast<size_t>(n));
    if (pending.empty()) fd.reset();
  } else if (errno == EPIPE) {
    fd.reset();
  } else if (errno != EAGAIN) {
    throw os_error(errno, "write to child");
  }
}

}  // namespace

ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  Fd stdin_parent, stdout_parent, stderr_parent;
  detail::StdStreams streams;
  pid_t pid = 0;
  // A supervisor holds the other end of its lifeline until it exits; a
  // program started directly is watched through its pidfd. Either tells that
  // the child is ready to be reaped.
  Fd exited;
  {
    Fd stdin_child, stdout_child, stderr_child;
    if (options.stdin_data) {
      auto [read_end, write_end] = detail::make_pipe();
      if (::fcntl(write_end.get(), F_SETFL, O_NONBLOCK) != 0) throw os_error(errno, "fcntl");
      stdin_child = std::move(read_end);
      stdin_parent = std::move(write_end);
      streams.in = stdin_child.get();
    } else if (!options.inherit_stdin) {
      stdin_child = detail::open_null_device(O_RDONLY);
      streams.in = stdin_child.get();
    }
    streams.out = prepare_output(options.stdout_mode, stdout_parent, stdout_child);
    streams.err = prepare_output(options.stderr_mode, stderr_parent, stderr_child);
    if (options.supervised) {
      detail::Supervised started =
          detail::start_supervised(argv, options.cwd, options.env, streams);
      pid = started.pid;
      exited = std::move(started.lifeline);
    } else {
      pid = detail::start(argv, options.cwd, options.env, streams, detail::Grouping::own_group);
    }
  }  // the child's ends close here, so end of file arrives when it exits
  KillOnExit guard(pid);
  if (!options.supervised) exited = detail::exit_watch(pid);

  ProcessResult result;
  std::string lifeline_news;  // what the supervisor sent after its start report
  std::string_view pending;
  if (options.stdin_data) pending = *options.stdin_data;
  if (pending.empty()) stdin_parent.reset();

  while (stdin_parent.is_open() || stdout_parent.is_open() || stderr_parent.is_open() ||
         exited.is_open()) {
    throw_if_interrupted();
    int wait_ms = static_cast<int>(kInterruptCheck.count());
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), wait_ms));
    }
    pollfd fds[4];
    nfds_t count = 0;
    Fd* owners[4];
    for (Fd* fd : {&stdin_parent, &stdout_parent, &stderr_parent, &exited}) {
      if (!fd->is_open()) continue;
      short events = fd == &stdin_parent ? POLLOUT : POLLIN;
      fds[count] = pollfd{fd->get(), events, 0};
      owners[count++] = fd;
    }
    if (::poll(fds, count, wait_ms) < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno, "poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &stdin_parent) {
        feed(stdin_parent, pending);
      } else if (owners[i] == &exited) {
        if (!options.supervised) {
          exited.reset();
          continue;
        }
        drain(exited, lifeline_news);
        // A supervisor killed outright leaves its program running: end the
        // group while the unreaped supervisor's pid still names it.
        if (!exited.is_open() && lifeline_news.find(supervisor::kExitMark) == std::string::npos) {
          ::kill(-pid, SIGKILL);
        }
      } else {
        drain(*owners[i], owners[i] == &stdout_parent ? result.stdout_data : result.stderr_data);
      }
    }
  }

  if (result.timed_out) ::kill(-pid, SIGKILL);
  result.exit_code = *reap(pid, 0);
  guard.release();
  return result;
}

std::string decode_output(const std::string& bytes) {
  std::string text = text::decode_utf8_replace(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace dravik::process
