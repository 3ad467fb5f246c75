// What the read side serves of a file is the snapshot's bytes, read within
// bounds, whatever the working tree holds at its path now: a tracked file
// replaced by a hard link to a file outside the repository, and tracked
// files grown to sparse giants, through `dravik dashboard`, `dravik mcp`
// and `dravik status`; and the dashboard's guards, on every request of a
// connection.
#include <sys/socket.h>

#include <sstream>
#include <vector>

#include "dashboard_fixture.h"
#include "loopback.h"

namespace dravik::e2e {
namespace {

class SnapshotReadsTest : public DashboardTest {
 protected:
  // Indexes a repository `swap` and then changes its work tree under the
  // snapshot: swap/ok.py becomes a hard link to a file outside, big.py a
  // sparse 4 GB file, huge.py a sparse 64 GB one (sparse files take no
  // disk), and core.py, which git is told is unchanged, a sparse 2 GB one.
  void make_swapped_repo() {
    testkit::make_git_repo(dir_ / "swap", {{"swap/ok.py", "def ok():\n    return 1\n"},
                                           {"lib.py", "def helper():\n    return 3\n"},
                                           {"big.py", "def big():\n    return 2\n"},
                                           {"huge.py", "def huge():\n    return 4\n"},
                                           {"core.py", "VALUE = 5\n"}});
    index(dir_ / "swap");
    testkit::write_file(dir_ / "passwd", "root:x:0:0:root:/root:/bin/bash\nx = 1\nhelper()\n");
    fs::remove(dir_ / "swap/swap/ok.py");
    fs::create_hard_link(dir_ / "passwd", dir_ / "swap/swap/ok.py");
    fs::resize_file(dir_ / "swap/big.py", std::uintmax_t{4} << 30);
    fs::resize_file(dir_ / "swap/huge.py", std::uintmax_t{64} << 30);
    testkit::git(dir_ / "swap", {"update-index", "--assume-unchanged", "core.py"});
    fs::resize_file(dir_ / "swap/core.py", std::uintmax_t{2} << 30);
  }

  // The text of one tool call through `dravik mcp`, and whether it is an
  // error.
  std::pair<std::string, bool> mcp_call(const std::string& name, const Json& arguments) {
    const Json requests[] = {{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "initialize"},
                              {"params",
                               {{"protocolVersion", "2025-06-18"},
                                {"capabilities", Json::object()},
                                {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}},
                             {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                             {{"jsonrpc", "2.0"},
                              {"id", 2},
                              {"method", "tools/call"},
                              {"params", {{"name", name}, {"arguments", arguments}}}}};
    std::string input;
    for (const Json& request : requests) input += request.dump() + "\n";
    process::RunOptions options;
    options.env = env_;
    options.stdin_data = input;
    const process::ProcessResult run = process::run({DRAVIK_BIN, "mcp"}, options);
    std::istringstream lines(run.stdout_data);
    for (std::string line; std::getline(lines, line);) {
      const Json reply = json::parse(line);
      if (reply.value("id", 0) != 2) continue;
      const Json& result = reply["result"];
      return {result["content"][0]["text"].get<std::string>(), result.value("isError", false)};
    }
    ADD_FAILURE() << run.stdout_data << run.stderr_data;
    return {"", true};
  }
};

TEST_F(SnapshotReadsTest, FileViewPositionsAndStatusReadTheSnapshotWithinBounds) {
  make_swapped_repo();
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  const std::string changed =
      "changed since the snapshot was taken: shown as the snapshot holds it";
  struct Page {
    std::string file;
    int start;
    Json lines;
  };
  for (const Page& page : std::vector<Page>{
           {"swap/ok.py", 1, {"def ok():", "    return 1"}},
           {"swap/ok.py", 3, Json::array()},  // past the snapshot's end
           {"big.py", 1, {"def big():", "    return 2"}},
           {"huge.py", 2, {"    return 4"}},
       }) {
    const Json slice = json_of(
        client.Get("/api/repos/swap/file?p=" + page.file + "&start=" + std::to_string(page.start)));
    EXPECT_EQ(slice["lines"], page.lines) << page.file << " " << slice;
    EXPECT_EQ(slice["note"], page.file + " " + changed + " — index again to see it as it is now")
        << slice;
  }

  struct Position {
    int line;
    std::string answer;  // a part of the tool's text
    bool error;
  };
  for (const Position& position : std::vector<Position>{
           {1,
            "swap/ok.py changed since the snapshot was taken: line 1 is read as the snapshot "
            "holds it: 'def ok():'",
            false},
           // The outside file's third line names helper: never read.
           {3, "swap/ok.py has no line 3 — lines count from 1 (the snapshot's file", true},
       }) {
    const auto [text, error] = mcp_call(
        "goToDefinition", {{"repo", "swap"}, {"path", "swap/ok.py"}, {"line", position.line}});
    EXPECT_EQ(error, position.error) << text;
    EXPECT_NE(text.find(position.answer), std::string::npos) << text;
  }
  const auto [outline, outline_error] =
      mcp_call("documentSymbols", {{"repo", "swap"}, {"path", "swap/ok.py"}});
  EXPECT_FALSE(outline_error) << outline;
  EXPECT_NE(outline.find("swap/ok.py changed since the snapshot was taken: these lines are the "
                         "snapshot's"),
            std::string::npos)
      << outline;

  // git takes core.py for unchanged; status finds it changed, by its size.
  const process::ProcessResult status = dravik({"status", "swap"});
  EXPECT_EQ(status.exit_code, 0) << status.stderr_data;
  EXPECT_NE(status.stdout_data.find("core.py"), std::string::npos) << status.stdout_data;
}

// A file text search holds without its text (too large, binary) is named
// in the run's summary, in `status`, getIndexStatus and the dashboard, and
// where a search could have found something in it; a later commit that
// gives it text takes it off the list.
TEST_F(SnapshotReadsTest, FilesLeftOutOfTextSearchAreSaid) {
  testkit::make_git_repo(dir_ / "docs",
                         {{"app.py", "def main():\n    return 1\n"},
                          {"data/one-line.txt", std::string(50 << 20, 'a') + " needle\n"},
                          {"data/blob.bin", std::string("needle\0binary", 13)}});
  const std::string listed = "data/one-line.txt (over 2 MiB), data/blob.bin (binary)";
  const process::ProcessResult run =
      dravik({"index", (dir_ / "docs").string(), "--no-scip", "--no-semantic"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  EXPECT_NE(run.stderr_data.find("summary: text search leaves out 2 files — " + listed + "\n"),
            std::string::npos)
      << run.stderr_data;
  const process::ProcessResult status = dravik({"status", "docs"});
  EXPECT_NE(status.stdout_data.find("\nunsearchedFiles: 2 files — " + listed + "\n"),
            std::string::npos)
      << status.stdout_data;

  const auto [search, search_error] =
      mcp_call("searchCode", {{"repo", "docs"}, {"query", "needle"}});
  EXPECT_FALSE(search_error) << search;
  const Json found = json::parse(search);
  EXPECT_EQ(found["hits"], Json::array()) << found;
  const std::string note =
      "2 files are left out of text search, so what they hold is not found: " + listed;
  EXPECT_EQ(found["unsearchedNote"], note) << found;
  // A query that names other files says nothing of these.
  const Json scoped =
      json::parse(mcp_call("searchCode", {{"repo", "docs"}, {"query", "needle f:\\.py$"}}).first);
  EXPECT_FALSE(scoped.contains("unsearchedNote")) << scoped;
  // The lines zoekt keeps in place of their text are none of theirs.
  for (const std::string query : {"NOT-INDEXED", "exceeds the maximum", "binary content"}) {
    const Json placeholder =
        json::parse(mcp_call("searchCode", {{"repo", "docs"}, {"query", query}}).first);
    EXPECT_EQ(placeholder["hits"], Json::array()) << placeholder;
    EXPECT_EQ(placeholder["total"], 0) << placeholder;
  }

  const Json index_status = json::parse(mcp_call("getIndexStatus", {{"repo", "docs"}}).first);
  EXPECT_EQ(index_status["unsearchedFiles"],
            (Json{{{"path", "data/one-line.txt"}, {"reason", "over 2 MiB"}},
                  {{"path", "data/blob.bin"}, {"reason", "binary"}}}))
      << index_status;
  EXPECT_EQ(index_status["unsearchedNote"], note) << index_status;
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  httplib::Client client("127.0.0.1", port);
  const Json page = json_of(client.Get("/api/repos/docs"));
  EXPECT_EQ(page["capabilities"]["unsearchedNote"], note) << page;

  // The binary file becomes text: the next run (a delta on the live shards
  // or a whole build) lists the big file alone.
  testkit::write_file(dir_ / "docs/data/blob.bin", "needle as text\n");
  testkit::git(dir_ / "docs", {"commit", "-qam", "text now"});
  const process::ProcessResult again =
      dravik({"index", (dir_ / "docs").string(), "--no-scip", "--no-semantic"});
  ASSERT_EQ(again.exit_code, 0) << again.stderr_data;
  EXPECT_NE(again.stderr_data.find(
                "summary: text search leaves out 1 file — data/one-line.txt (over 2 MiB)\n"),
            std::string::npos)
      << again.stderr_data;
  EXPECT_NE(dravik({"status", "docs"})
                .stdout_data.find("\nunsearchedFiles: 1 file — data/one-line.txt (over 2 MiB)\n"),
            std::string::npos);
}

// The dashboard's guards hold on every request of a connection and before
// any body is read; a repository parameter names a registered one on every
// route; a message with bytes after its end is no message.
TEST_F(SnapshotReadsTest, GuardsHoldOnEveryRequest) {
  testkit::make_git_repo(dir_ / "alpha", {{"app.py", "def main():\n    return 1\n"}});
  index(dir_ / "alpha");
  const int port = start_dashboard();
  ASSERT_NE(port, 0);
  const std::string ok = "GET /api/repos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    std::string name, bytes, first_status, then;
  };
  for (const Case& c : std::vector<Case>{
           {"two Host headers",
            "GET /api/repos HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n",
            "HTTP/1.1 403", "forbidden Host: 2 Host headers"},
           {"foreign Host on a second request",
            ok + "GET /api/repos HTTP/1.1\r\nHost: evil\r\n\r\n", "HTTP/1.1 200",
            "forbidden Host 'evil'"},
           {"Host before the body",
            "POST /api/repos/alpha/reindex HTTP/1.1\r\nHost: evil\r\nContent-Length: 5\r\n\r\n"
            "{nope",
            "HTTP/1.1 403", "forbidden Host 'evil'"},
           {"unknown repository on a route that ignores it",
            "GET /api/graph?repo=" + std::string(10000, 'x') +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 404", "no such repo: xxx"},
       }) {
    const std::string answer = testkit::exchange_loopback(port, c.bytes);
    EXPECT_TRUE(answer.starts_with(c.first_status)) << c.name << "\n" << answer;
    EXPECT_NE(answer.find(c.then), std::string::npos) << c.name << "\n" << answer;
  }

  process::RunOptions options;
  options.env = env_;
  options.stdin_data =
      std::string(R"({"jsonrpc":"2.0","id":7,"method":"ping"})") + '\0' + "garbage\n";
  const process::ProcessResult run = process::run({DRAVIK_BIN, "mcp"}, options);
  const Json reply = json::parse(run.stdout_data.substr(0, run.stdout_data.find('\n')));
  EXPECT_EQ(reply["error"]["code"], -32700) << run.stdout_data;
  EXPECT_FALSE(reply.contains("result")) << run.stdout_data;
}

}  // namespace
}  // namespace dravik::e2e
