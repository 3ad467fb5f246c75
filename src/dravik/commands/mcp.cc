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
#include <memory>
#include <thread>

#include "dravik/base/error.h"
#include "dravik/base/stop_signals.h"
#include "dravik/commands/commands.h"
#include "dravik/config/config.h"
#include "dravik/mcp/session.h"
#include "dravik/mcp/stdio_server.h"
#include "dravik/server/registry_rows.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"

namespace dravik::commands {
namespace {

// How long a semantic search still running may delay the end.
constexpr auto kSemanticShutdownBound = std::chrono::seconds(30);

// SIGPIPE is ignored while this guard lives, so a client that goes away
// makes a write fail instead of ending the process.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoredSigpipe() { sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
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
    IgnoredSigpipe ignored_sigpipe;
    const std::shared_ptr<server::ToolServer> tools = server::process_tool_server();
    // The registry's rows, which the session's first call would otherwise
    // wait for, are read while the client starts it up.
    std::jthread read_ahead([root = tools->data_root()] {
      try {
        server::keep_registry_rows(config::registry_db(root));
      } catch (const std::exception&) {
        // The first call reads the registry itself and tells what fails.
      }
    });
    mcp::Session session(tools, server::process_semantic_gate());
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
