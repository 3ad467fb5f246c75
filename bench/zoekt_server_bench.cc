// zoekt_server_bench [SOURCE_DIR]: the zoekt tools end to end on a real
// tree (default /usr/include). Copies SOURCE_DIR into a scratch git
// repository, times zoekt-git-index on it, starts zoekt-webserver through
// the search unit's lifecycle handle and measures search_zoekt for the
// query forms the system sends: queries per second and p50/p99 latency
// for one client, then the throughput of 8 concurrent clients.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/search/zoekt_search.h"
#include "free_port.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each query gets kWarmup untimed runs before kRounds timed ones; the concurrency figure comes
// from kClients threads sending kRoundsPerClient queries each, 800 in all.
constexpr int kWarmup = 20;
constexpr int kRounds = 200;
constexpr int kClients = 8;
constexpr int kRoundsPerClient = 100;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a setup command in cwd with a fixed git author and committer identity so that git commit
// has one. Any nonzero exit prints the command's stderr and ends the program with status 1.
void run_or_die(const std::vector<std::string>& argv, const fs::path& cwd) {
  dravik::process::RunOptions options;
  options.cwd = cwd;
  options.env = {{"GIT_AUTHOR_NAME", "bench"},
                 {"GIT_AUTHOR_EMAIL", "bench@example.com"},
                 {"GIT_COMMITTER_NAME", "bench"},
                 {"GIT_COMMITTER_EMAIL", "bench@example.com"}};
  const auto result = dravik::process::run(argv, options);
  if (result.exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), result.stderr_data.c_str());
    std::exit(1);
  }
}

// The first call supplies the hit and match counts that are printed and, like the warm-up calls,
// is not timed. q/s is rounds over summed latency, that is, one client's throughput: 200 rounds
// totalling 400 ms print 500 q/s. p50 and p99 are indices 100 and 198 of the 200 sorted times.
void measure(const std::string& url, const std::string& query) {
  const auto result = dravik::search::search_zoekt(url, query);
  for (int i = 0; i < kWarmup; ++i) dravik::search::search_zoekt(url, query);
  std::vector<double> millis;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    dravik::search::search_zoekt(url, query);
    millis.push_back(1000 * seconds_since(start));
  }
  std::sort(millis.begin(), millis.end());
  double total = 0;
  for (double m : millis) total += m;
  std::printf("%-44s %7.0f q/s  p50 %7.2f ms  p99 %7.2f ms  %3zu hits  %6lld matches\n",
              query.c_str(), 1000.0 * kRounds / total, millis[millis.size() / 2],
              millis[millis.size() * 99 / 100], result.hits.size(),
              static_cast<long long>(result.total_matches));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = argc > 1 ? argv[1] : "/usr/include";
  // The scratch directory name carries the process id, and the whole directory is removed at the
  // end.
  const fs::path scratch = fs::temp_directory_path() / ("zoekt-bench-" + std::to_string(getpid()));
  const fs::path repo = scratch / "bench", shards = scratch / "data" / ".zoekt";
  fs::create_directories(scratch);
  // cp -a copies SOURCE_DIR to scratch/bench, the repository name that every query selects with
  // "r:bench".
  run_or_die({"cp", "-a", source.string(), repo.string()}, scratch);
  // The copied tree is made into a one-commit git repository so that zoekt-git-index has a
  // revision to index.
  run_or_die({"git", "init", "-q"}, repo);
  run_or_die({"git", "add", "-A"}, repo);
  run_or_die({"git", "commit", "-q", "-m", "bench"}, repo);

  auto start = Clock::now();
  // The indexer is run without run_or_die, so its exit status is not checked; only its wall time
  // and stderr are used.
  const auto indexed =
      dravik::process::run({ZOEKT_GIT_INDEX, "-index", shards.string(), "-incremental=false",
                            "-submodules=false", repo.string()});
  const double index_seconds = seconds_since(start);
  // Echoes the single stderr line that starts at the first "attempting", up to and including its
  // newline.
  const size_t count_line = indexed.stderr_data.find("attempting");
  std::printf("%s",
              indexed.stderr_data
                  .substr(count_line, indexed.stderr_data.find('\n', count_line) - count_line + 1)
                  .c_str());
  std::uintmax_t shard_bytes = 0;
  // The shard size is the sum of the file sizes in the shard directory.
  for (const auto& entry : fs::directory_iterator(shards)) shard_bytes += entry.file_size();
  std::printf("indexed in %.2f s, shard %.1f MB\n", index_seconds, shard_bytes / 1e6);

  // The web server serves the shard directory on a port chosen by free_port; ensure_running
  // returns the URL that every search below uses.
  dravik::search::ZoektLifecycle server(shards, scratch / "data",
                                        {.port = dravik::testkit::free_port(),
                                         .binary = {ZOEKT_WEBSERVER}});
  const std::string url = server.ensure_running();
  // This first query is timed on its own because it pays for loading the shard.
  start = Clock::now();
  dravik::search::search_zoekt(url, "r:bench size_t");
  std::printf("first query (loads the shard): %.2f s\n\n", seconds_since(start));

  // Covers plain terms, an "or" group, a quoted phrase, a file filter with a regex, a term that
  // should match nothing and a file filter alone.
  for (const std::string query :
       {"r:bench size_t", "r:bench pthread_mutex_lock", "r:bench XOpenDisplay",
        "r:bench (socket or bind)", "r:bench \"unsigned long long\"",
        "r:bench f:\\.h$ regex:struct\\s+sockaddr_in\\b", "r:bench zzzqqq_not_there",
        "r:bench f:^linux/ "}) {
    measure(url, query);
  }

  // done counts completed queries across all threads. The rate divides that count by the wall time
  // from before thread creation to after the last join.
  std::atomic<int> done{0};
  std::vector<std::thread> clients;
  start = Clock::now();
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < kRoundsPerClient; ++i) {
        dravik::search::search_zoekt(url, "r:bench pthread_mutex_lock");
        ++done;
      }
    });
  }
  for (auto& client : clients) client.join();
  std::printf("\n%d concurrent clients: %.0f q/s\n", kClients, done / seconds_since(start));

  // The server is stopped before the scratch directory that holds its shards is removed.
  server.stop();
  fs::remove_all(scratch);
  return 0;
}
