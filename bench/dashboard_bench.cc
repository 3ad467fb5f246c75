// dashboard_bench: requests per second and latency of `dravik dashboard`.
//
// Builds a scratch data root with 50 registered repositories (each a small
// git work tree with a published snapshot, a shard file and a vector-table
// folder; one also holds a 10 MB text file), starts the dravik program's
// dashboard on it, and measures over HTTP with keep-alive connections:
// GET /api/overview, GET /api/repos, and source slices of the 10 MB file at
// its start and at its end. For each it prints p50 and p99 of sequential
// requests and the throughput of 8 concurrent clients. It then checks that
// neither view started zoekt-webserver or opened a snapshot database.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/config/config.h"
#include "dravik/git/git.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/registry/registry.h"
#include "free_port.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRepos = 50;
constexpr int kClients = 8;
constexpr auto kThroughputTime = std::chrono::seconds(3);

void die(const std::string& message) {
  std::fprintf(stderr, "dashboard_bench: %s\n", message.c_str());
  std::exit(1);
}

// One registered repository with a published snapshot, a shard and a
// vector-table folder.
void make_repo(const fs::path& data, const fs::path& tree, const std::string& slug,
               dravik::registry::Registry& registry) {
  dravik::testkit::make_git_repo(tree, {{"main.py", "def main():\n    return 0\n"}});
  const std::string head = dravik::git::head(tree);
  const fs::path index_dir = dravik::config::index_dir(slug, data);
  const std::string name = dravik::keeper::snapshot_name(head, "1");
  dravik::testkit::write_file(index_dir / name, std::string(64 * 1024, 'x'));
  dravik::testkit::write_file(
      index_dir / dravik::keeper::metadata_file_name(name),
      dravik::json::dump(dravik::Json{{"commit_sha", head}, {"generation", "1"}}));
  dravik::testkit::write_file(index_dir / dravik::keeper::POINTER_FILENAME, name + "\n");
  dravik::testkit::write_file(dravik::config::zoekt_dir(data) / (slug + "_v16.00000.zoekt"),
                              std::string(4096, 'z'));
  dravik::testkit::write_file(dravik::config::lancedb_table(slug, data) / "rows.db",
                              std::string(1024, 'l'));
  registry.upsert(slug, tree.string(), "python", head, dravik::registry::RunStatus::indexed);
}

struct Latency {
  double p50_ms, p99_ms;
};

Latency sequential(httplib::Client& client, const std::string& path, int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds + 5; ++i) {
    auto start = Clock::now();
    auto result = client.Get(path);
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!result || result->status != 200) die("GET " + path + " failed");
    if (i >= 5) ms.push_back(elapsed);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

double throughput(int port, const std::string& path) {
  std::atomic<long> done{0};
  std::vector<std::thread> clients;
  const auto until = Clock::now() + kThroughputTime;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      while (Clock::now() < until) {
        auto result = client.Get(path);
        if (!result || result->status != 200) die("GET " + path + " failed under load");
        ++done;
      }
    });
  }
  for (auto& t : clients) t.join();
  return static_cast<double>(done) / std::chrono::duration<double>(kThroughputTime).count();
}

// Snapshot databases the process has open.
int open_snapshot_files(pid_t pid) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && dravik::keeper::matches_snapshot_pattern(target.filename().string())) ++count;
  }
  return count;
}

}  // namespace

int main() {
  dravik::testkit::ScratchDir dir;
  const fs::path data = dir / "data";
  {
    dravik::registry::Registry registry(dravik::config::registry_db(data));
    for (int i = 0; i < kRepos; ++i) {
      make_repo(data, dir / ("trees/repo" + std::to_string(i)), "repo" + std::to_string(i),
                registry);
    }
  }
  std::string big;
  for (int line = 1; big.size() < 10 * 1000 * 1000; ++line) {
    big += "    value_" + std::to_string(line) + " = compute(value_" + std::to_string(line - 1) +
           ", 'some text to make a line of ordinary length')\n";
  }
  const int big_lines = static_cast<int>(std::count(big.begin(), big.end(), '\n'));
  dravik::testkit::write_file(dir / "trees/repo0/big.txt", big);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) die("pipe");
  dravik::process::SpawnOptions options;
  options.env = {{"DRAVIK_HOME", data.string()},
                 {"DRAVIK_ZOEKT_PORT", std::to_string(dravik::testkit::free_port())}};
  options.stdout_fd = out[1];
  auto child =
      dravik::process::spawn({DRAVIK_BIN, "dashboard", "--no-open", "--port", "0"}, options);
  ::close(out[1]);
  std::string banner;
  char byte;
  pollfd entry{.fd = out[0], .events = POLLIN, .revents = 0};
  while (banner.find('\n') == std::string::npos && ::poll(&entry, 1, 10000) > 0 &&
         ::read(out[0], &byte, 1) == 1) {
    banner += byte;
  }
  size_t colon = banner.rfind(':');
  if (colon == std::string::npos) die("no banner: " + banner);
  const int port = std::atoi(banner.c_str() + colon + 1);

  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  const std::string slice_start = "/api/repos/repo0/file?p=big.txt&start=1";
  const std::string slice_end =
      "/api/repos/repo0/file?p=big.txt&start=" + std::to_string(big_lines - 199);
  struct Case {
    std::string label, path;
    int rounds;
  };
  const Case cases[] = {
      {"GET /api/overview (50 repositories)", "/api/overview", 300},
      {"GET /api/repos (50 repositories)", "/api/repos", 50},
      {"source slice, 10 MB file, first 201 lines", slice_start, 300},
      {"source slice, 10 MB file, last 200 lines", slice_end, 50},
  };
  std::printf("%-44s %10s %10s %12s\n", "request", "p50 ms", "p99 ms", "req/s (x8)");
  for (const auto& c : cases) {
    Latency latency = sequential(client, c.path, c.rounds);
    double rate = throughput(port, c.path);
    std::printf("%-44s %10.2f %10.2f %12.1f\n", c.label.c_str(), latency.p50_ms, latency.p99_ms,
                rate);
    if (c.path == "/api/repos") {
      const bool zoekt = fs::exists(data / "zoekt-webserver.pid");
      const int snapshots = open_snapshot_files(child.pid());
      std::printf(
          "after overview and repos: zoekt-webserver started: %s, snapshot files open: %d\n",
          zoekt ? "yes" : "no", snapshots);
    }
  }
  child.send_signal(SIGINT);
  auto code = child.wait(std::chrono::milliseconds(10000));
  std::printf("dashboard exit status after SIGINT: %d\n", code.value_or(-1));
  return 0;
}
