// search_bench [SOURCE_DIR [RARE_IDENTIFIER]]: text search on the real zoekt
// over a real repository (default: this checkout).
//
// A git work tree is indexed as it is (zoekt-git-index reads only its HEAD);
// any other directory (/usr/include, say) is first copied into a scratch git
// repository. The shards are built by the real zoekt-git-index under the
// name "bench" and served by the real zoekt-webserver, started through the
// search unit's lifecycle handle (both programs from PATH). For five kinds of
// query, scoped as the callers scope theirs ("r:bench ..."), it prints the
// p50 and p99 latency of search_zoekt and the client's own share of the
// round trip: search_zoekt against the bare HTTP exchange of the same
// request, whose difference is JSON reading and line decoding.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/base/process.h"
#include "dravik/search/http_exchange.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "dravik/search/zoekt_search.h"
#include "free_port.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmup = 20;
constexpr int kRounds = 300;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

dravik::process::ProcessResult run_or_die(const std::vector<std::string>& argv,
                                          const fs::path& cwd) {
  dravik::process::RunOptions options;
  options.cwd = cwd;
  options.env = {{"GIT_AUTHOR_NAME", "bench"},
                 {"GIT_AUTHOR_EMAIL", "bench@example.com"},
                 {"GIT_COMMITTER_NAME", "bench"},
                 {"GIT_COMMITTER_EMAIL", "bench@example.com"}};
  auto result = dravik::process::run(argv, options);
  if (result.exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), result.stderr_data.c_str());
    std::exit(1);
  }
  return result;
}

bool is_work_tree(const fs::path& dir) {
  dravik::process::RunOptions options;
  options.cwd = dir;
  return dravik::process::run({"git", "rev-parse", "--is-inside-work-tree"}, options).exit_code ==
         0;
}

// Latencies in milliseconds of `first` and `second`, called in turn so that
// both see the same load; each list sorted.
std::pair<std::vector<double>, std::vector<double>> measure_in_turn(
    const std::function<void()>& first, const std::function<void()>& second) {
  for (int i = 0; i < kWarmup; ++i) {
    first();
    second();
  }
  std::vector<double> a, b;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    first();
    a.push_back(1000 * seconds_since(start));
    start = Clock::now();
    second();
    b.push_back(1000 * seconds_since(start));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a, b};
}

double mean(const std::vector<double>& values) {
  double total = 0;
  for (double v : values) total += v;
  return total / static_cast<double>(values.size());
}

double at(const std::vector<double>& sorted, double quantile) {
  return sorted[static_cast<size_t>(quantile * static_cast<double>(sorted.size() - 1))];
}

void report(const char* kind, const std::string& url, const std::string& query) {
  const auto result = dravik::search::search_zoekt(url, query);
  const std::string request =
      dravik::json::dump({{"Q", query},
                          {"Opts",
                           {{"MaxDocDisplayCount", dravik::search::MAX_DOC_DISPLAY},
                            {"MaxMatchDisplayCount", dravik::search::MAX_MATCH_DISPLAY}}}});
  const auto [exchange, search] =
      measure_in_turn([&] { dravik::search::http_post_json(url + "/api/search", request, 5.0); },
                      [&] { dravik::search::search_zoekt(url, query); });
  std::printf("%-18s %-36s p50 %7.2f ms  p99 %7.2f ms  client %5.1f%%  %3zu hits %7lld matches\n",
              kind, query.c_str(), at(search, 0.5), at(search, 0.99),
              100.0 * (mean(search) - mean(exchange)) / mean(search), result.hits.size(),
              static_cast<long long>(result.total_matches));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path source = fs::absolute(argc > 1 ? argv[1] : DRAVIK_SOURCE_DIR);
  const std::string rare = argc > 2 ? argv[2] : "adopt_sibling_or_raise";
  const fs::path scratch =
      fs::temp_directory_path() / ("dravik-search-bench-" + std::to_string(getpid()));
  const fs::path shards = scratch / "data" / ".zoekt";
  fs::create_directories(scratch);

  fs::path repo = source;
  if (!is_work_tree(source)) {
    repo = scratch / "source";
    run_or_die({"cp", "-a", source.string(), repo.string()}, scratch);
    run_or_die({"git", "init", "-q"}, repo);
    run_or_die({"git", "add", "-A"}, repo);
    run_or_die({"git", "commit", "-q", "-m", "bench"}, repo);
  }
  fs::create_directory_symlink(repo, scratch / "bench");
  auto start = Clock::now();
  const auto indexed =
      run_or_die({"zoekt-git-index", "-index", shards.string(), "-incremental=false",
                  "-submodules=false", (scratch / "bench").string()},
                 scratch);
  const double index_seconds = seconds_since(start);
  std::uintmax_t shard_bytes = 0;
  for (const auto& entry : fs::directory_iterator(shards)) shard_bytes += entry.file_size();
  const size_t count = indexed.stderr_data.find("attempting to index");
  std::printf(
      "%s: %s", source.c_str(),
      indexed.stderr_data.substr(count, indexed.stderr_data.find('\n', count) - count + 1).c_str());
  std::printf("zoekt-git-index %.2f s, shards %.1f MB\n", index_seconds, shard_bytes / 1e6);

  dravik::search::ZoektLifecycle server(shards, scratch / "data",
                                        {.port = dravik::testkit::free_port()});
  start = Clock::now();
  const std::string url = server.ensure_running();
  std::printf("zoekt-webserver ready in %.2f s on %s\n\n", seconds_since(start), url.c_str());

  report("common word", url, "r:bench return");
  report("rare identifier", url, "r:bench " + rare);
  report("regular expression", url, "r:bench struct \\w+ \\{");
  report("file filter", url, "r:bench f:\\.h$ namespace");
  report("absent term", url, "r:bench zqxjv_absent_term");

  server.stop();
  fs::remove_all(scratch);
  return 0;
}
