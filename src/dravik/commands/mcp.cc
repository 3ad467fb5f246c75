// The mcp command: serves the agent tools to one coding agent over the
// Model Context Protocol on standard input and output, until the agent
// closes standard input or SIGINT or SIGTERM arrives. zoekt-webserver and
// the embedding model start on first use; a zoekt-webserver this process
// started is stopped when it exits.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

#include "dravik/base/error.h"
#include "dravik/commands/commands.h"
#include "dravik/mcp/session.h"
#include "dravik/mcp/stdio_server.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::commands {
namespace {

// How long a semantic search still running may delay the end.
constexpr auto kSemanticShutdownBound = std::chrono::seconds(30);

// The write end of the pipe that a stop signal wakes the server with.
volatile sig_atomic_t stop_write_fd = -1;

void on_stop_signal(int) {
  const int saved = errno;
  if (stop_write_fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stop_write_fd, &byte, 1);
  }
  errno = saved;
}

// SIGINT and SIGTERM write to a pipe while this guard lives; SIGPIPE is
// ignored, so a client that goes away makes a write fail instead.
class StopSignals {
 public:
  StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw os_error(errno, "cannot create a pipe");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    stop_write_fd = write_fd_;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
    stop_write_fd = -1;
    ::close(read_fd_);
    ::close(write_fd_);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int read_fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  struct sigaction previous_int_ {
  }, previous_term_{}, previous_pipe_{};
};

// The protocol's own copies of standard input and output. Descriptors 0
// and 1 then become the null device and standard error, so that neither a
// child (zoekt-webserver, an index run) nor a stray write of this process
// can read from or write into the protocol's streams.
struct ProtocolStreams {
  int in = -1;
  int out = -1;

  ProtocolStreams() {
    in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0) throw os_error(errno, "cannot take over standard input and output");
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~ProtocolStreams() {
    ::close(in);
    ::close(out);
  }
  ProtocolStreams(const ProtocolStreams&) = delete;
  ProtocolStreams& operator=(const ProtocolStreams&) = delete;
};

}  // namespace

int cmd_mcp(const Options&) {
  try {
    ProtocolStreams streams;
    StopSignals signals;
    mcp::Session session(server::process_tool_server(), server::process_semantic_gate());
    mcp::serve_stdio(session, streams.in, streams.out, signals.read_fd());
  } catch (const OsError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  if (!server::process_semantic_gate().shutdown(kSemanticShutdownBound)) {
    std::cerr << "mcp: a semantic search was still running after " << kSemanticShutdownBound.count()
              << " s and was left behind" << std::endl;
  }
  return 0;
}

}  // namespace dravik::commands
