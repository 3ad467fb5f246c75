// What the agent protocol adds to a tool call: tools/call goToDefinition
// over standard I/O against `dravik mcp`, against the same call in process,
// on a repository that `dravik index` has already published.
//
//   DRAVIK_HOME=<data-root> mcp_bench <slug> <symbol>... [--runs N]
//
// For each symbol, round after round (default 200; one warm-up round):
//   in-process  argument binding and the tool call, as the dashboard runs it
//   session     the request text through a protocol session (framing,
//               dispatch, the result and its JSON text), without a transport
//   stdio       one request line written to a `dravik mcp` child and its
//               reply line read back
//   stdio ping  the same for ping, which the child answers on its reading
//               thread: the floor of the transport (two wake-ups)
// Prints p50 and p99 of each in milliseconds, and the protocol's own share
// (stdio minus in-process, at the median). A tools/call runs on a thread of
// its own in the child, one wake-up more than a ping; on a loaded machine
// each wake-up waits for a processor, so the load average is printed too.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/config/config.h"
#include "dravik/mcp/session.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/semantic_gate.h"
#include "dravik/server/tool_server.h"
#include "percentile.h"

namespace {

using dravik::Json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A `dravik mcp` child on two pipes, initialized.
class McpChild {
 public:
  McpChild() {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    // The runner hands the child this process's standard input: make it the
    // pipe for the moment of the start.
    const int saved_stdin = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(to_child[0], STDIN_FILENO);
    dravik::process::SpawnOptions options;
    options.stdout_fd = from_child[1];
    options.inherit_stdin = true;
    child_.emplace(dravik::process::spawn({DRAVIK_BIN, "mcp"}, options));
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
             R"("2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    write_line(initialized);
  }
  ~McpChild() {
    ::close(in_);  // the session ends with its input
    child_->wait();
    ::close(out_);
  }

  // Writes one request line and returns the reply line.
  std::string exchange(const std::string& request) {
    write_line(request);
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("dravik mcp closed its output");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  void write_line(const std::string& text) {
    const std::string line = text + "\n";
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("cannot write to dravik mcp");
      done += static_cast<size_t>(n);
    }
  }

  std::optional<dravik::process::Child> child_;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

void report(const char* name, const std::vector<double>& ms) {
  std::printf("%-11s %7zu %8.3f %8.3f\n", name, ms.size(), percentile(ms, 0.5),
              percentile(ms, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: DRAVIK_HOME=<data-root> mcp_bench <slug> <symbol>... [--runs N]\n");
    return 2;
  }
  const std::string slug = argv[1];
  std::vector<std::string> symbols;
  int runs = 200;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      symbols.push_back(argv[i]);
    }
  }

  McpChild child;  // first, while this process runs no other thread
  auto tools = std::make_shared<dravik::server::ToolServer>(dravik::config::data_dir());
  dravik::server::SemanticGate gate;
  dravik::mcp::Session session(tools, gate);
  session.handle_text(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)"
                      R"({"protocolVersion":"2025-11-25"}})");
  const dravik::server::AgentTool* tool = dravik::server::find_agent_tool("goToDefinition");

  std::vector<double> in_process, in_session, over_stdio, ping_stdio;
  int errors = 0;
  for (int run = -1; run < runs; ++run) {
    for (const std::string& symbol : symbols) {
      const Json arguments = {{"repo", slug}, {"symbol", symbol}};
      const std::string request = dravik::mcp::json_text(
          {{"jsonrpc", "2.0"},
           {"id", run + 1},
           {"method", "tools/call"},
           {"params", {{"name", "goToDefinition"}, {"arguments", arguments}}}});

      auto start = Clock::now();
      const auto bound = dravik::server::ToolArguments::bind(tool->descriptor, arguments);
      const Json answer = dravik::server::run_agent_tool(*tools, *tool, bound);
      const double direct = ms_since(start);

      start = Clock::now();
      const std::string reply = dravik::mcp::json_text(*session.handle_text(request));
      const double framed = ms_since(start);

      start = Clock::now();
      const std::string line = child.exchange(request);
      const double piped = ms_since(start);

      start = Clock::now();
      child.exchange(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
      const double pinged = ms_since(start);

      if (run < 0) continue;  // warm-up
      ping_stdio.push_back(pinged);
      in_process.push_back(direct);
      in_session.push_back(framed);
      over_stdio.push_back(piped);
      if (answer.contains("error") || line.find("\"isError\":true") != std::string::npos) ++errors;
    }
  }
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf(
      "goToDefinition on %s, %zu symbol(s), %d round(s); %d error answer(s); load average "
      "%.1f\n",
      slug.c_str(), symbols.size(), runs, errors, load[0]);
  std::printf("%-11s %7s %8s %8s\n", "path", "calls", "p50 ms", "p99 ms");
  report("in-process", in_process);
  report("session", in_session);
  report("stdio", over_stdio);
  report("stdio ping", ping_stdio);
  std::printf("protocol share at p50: %.3f ms (session %.3f ms)\n",
              percentile(over_stdio, 0.5) - percentile(in_process, 0.5),
              percentile(in_session, 0.5) - percentile(in_process, 0.5));
  return 0;
}
