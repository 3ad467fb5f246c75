// The memory of the long-lived servers over many index runs: one `dravik
// mcp` and one dashboard answer calls after each run of a repository whose
// snapshots each cost a server tens of MB of name indexes, outlines and
// sources to answer from. What a server keeps of a snapshot goes once a
// newer one has replaced it, so its resident set levels off instead of
// growing by a snapshot's worth with every run.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dashboard_fixture.h"

namespace dravik::e2e {
namespace {

constexpr int kRuns = 25;
// From this run on the servers hold all they hold of one snapshot.
constexpr int kSettledRun = 10;
// Keeping every snapshot grows each server by about 14 MB a run here, some
// 210 MB from the settled run to the last; what they hold of one snapshot
// (their caches are larger) is what may come and go.
constexpr long kGrowthCeilingKib = 100L << 10;

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  ADD_FAILURE() << "no VmRSS for " << pid;
  return 0;
}

bool answered(const Json& reply) {
  return reply.is_object() && reply.contains("result") && !reply["result"].value("isError", false);
}

// Python modules of many classes and functions: 30,000 declarations.
std::vector<std::pair<std::string, std::string>> many_declarations() {
  std::vector<std::pair<std::string, std::string>> files;
  for (int module = 0; module < 40; ++module) {
    std::ostringstream text;
    for (int i = 0; i < 250; ++i) {
      const std::string tag = std::to_string(module) + "_" + std::to_string(i);
      text << "class Widget" << tag << ":\n    def render(self, value):\n        return helper"
           << tag << "(value)\n\n\ndef helper" << tag << "(value):\n    return value + " << i
           << "\n\n\n";
    }
    files.emplace_back("mod_" + std::to_string(module) + ".py", text.str());
  }
  return files;
}

// `dravik mcp` as a child over pipes: it takes the caller's standard input,
// which is the pipe's end while it starts.
class McpChild {
 public:
  explicit McpChild(const process::EnvOverlay& env) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const int saved = ::dup(0);
    ::dup2(in[0], 0);
    process::SpawnOptions options;
    options.env = env;
    options.stdout_fd = out[1];
    child_.emplace(process::spawn({DRAVIK_BIN, "mcp"}, options));
    ::dup2(saved, 0);
    ::close(saved);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    ask("initialize", {{"protocolVersion", "2025-06-18"},
                       {"capabilities", Json::object()},
                       {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  ~McpChild() {
    ::close(to_);  // the end of its input ends it
    if (!child_->wait(std::chrono::seconds(30))) {
      child_->send_signal(SIGKILL);
      child_->wait();
    }
    ::close(from_);
  }

  pid_t pid() const { return child_->pid(); }

  Json call(const std::string& tool, const Json& arguments) {
    return ask("tools/call", {{"name", tool}, {"arguments", arguments}});
  }

 private:
  void send(const Json& message) {
    const std::string line = message.dump() + "\n";
    EXPECT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  Json ask(const std::string& method, const Json& params) {
    send({{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}});
    for (;;) {
      const std::string line = testkit::read_line(from_, 120000);
      if (line.empty()) return Json();
      Json reply = json::parse(line);
      if (reply.value("id", 0) == id_) return reply;
    }
  }

  std::optional<process::Child> child_;
  int to_ = -1;
  int from_ = -1;
  int id_ = 0;
};

class ServerMemoryTest : public DashboardTest {
 protected:
  // A session of the dashboard's /mcp.
  void open_dashboard_session(httplib::Client& client) {
    const Json initialize = {{"jsonrpc", "2.0"},
                             {"id", 1},
                             {"method", "initialize"},
                             {"params",
                              {{"protocolVersion", "2025-06-18"},
                               {"capabilities", Json::object()},
                               {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
    const auto reply = client.Post("/mcp", {{"Accept", "application/json"}}, initialize.dump(),
                                   "application/json");
    ASSERT_TRUE(reply && reply->status == 200) << (reply ? reply->body : "no reply");
    session_ = reply->get_header_value("Mcp-Session-Id");
    client.Post("/mcp", mcp_headers(), R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                "application/json");
  }
  httplib::Headers mcp_headers() const {
    return {{"Accept", "application/json"},
            {"Mcp-Session-Id", session_},
            {"MCP-Protocol-Version", "2025-06-18"}};
  }
  Json dashboard_call(httplib::Client& client, const std::string& tool, const Json& arguments) {
    const Json message = {{"jsonrpc", "2.0"},
                          {"id", 2},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    const auto reply = client.Post("/mcp", mcp_headers(), message.dump(), "application/json");
    return reply ? json::parse(reply->body) : Json();
  }

  std::string session_;
};

TEST_F(ServerMemoryTest, ResidentSetLevelsOffOverManyIndexRuns) {
  const fs::path repo = dir_ / "many";
  testkit::make_git_repo(repo, many_declarations());
  index(repo);
  McpChild mcp(env_);
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  open_dashboard_session(client);

  std::map<std::string, long> settled;
  for (int run = 1; run <= kRuns; ++run) {
    std::ofstream(repo / "mod_0.py", std::ios::app) << "\n\ndef round" << run << "():\n    pass\n";
    testkit::git(repo, {"commit", "-qam", "round " + std::to_string(run)});
    index(repo);
    for (int module = 0; module < 4; ++module) {
      const std::string tag = std::to_string(module) + "_" + std::to_string(run);
      const std::string path = "mod_" + std::to_string(module) + ".py";
      for (const auto& [tool, arguments] : std::vector<std::pair<std::string, Json>>{
               {"goToDefinition", {{"repo", "many"}, {"symbol", "Widget" + tag}}},
               {"documentSymbols", {{"repo", "many"}, {"path", path}}},
           }) {
        for (const Json& reply :
             {mcp.call(tool, arguments), dashboard_call(client, tool, arguments)}) {
          EXPECT_TRUE(answered(reply)) << tool << ": " << reply.dump().substr(0, 400);
        }
      }
      const auto page = client.Get("/api/repos/many/file?p=" + path);
      EXPECT_TRUE(page && page->status == 200);
    }
    if (run == kSettledRun || run == kRuns) {
      for (const auto& [server, pid] :
           {std::pair<std::string, pid_t>{"mcp", mcp.pid()},
            std::pair<std::string, pid_t>{"dashboard", child_->pid()}}) {
        const long rss = rss_kib(pid);
        if (run == kSettledRun) {
          settled[server] = rss;
        } else {
          EXPECT_LT(rss - settled[server], kGrowthCeilingKib)
              << server << ": " << settled[server] << " KiB after run " << kSettledRun << ", "
              << rss << " KiB after run " << kRuns;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dravik::e2e
