// What the searchCode tool adds to zoekt's own answer, paired: each query is
// sent as the tool's call (in process, as the dashboard and `dravik mcp`
// make it) and as the bare HTTP request the tool sends zoekt (the same body
// to the same server, its answer left unread), in turn, so both see the same
// load. Needs a data root where `dravik index` has published
// the repository.
//
//   search_code_bench <data-root> <slug> [--rounds N] [QUERY...]
//
// Without queries, 30 names the repository declares (every k-th of its
// distinct syntax names of four characters or more, so common and rare
// ones). Each round calls every query once each way (default 5 rounds,
// after one warm-up round). Prints p50 and p99 of both in milliseconds, the
// p50 of the per-pair difference, and the thread CPU time of each per call.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/search/http_exchange.h"
#include "dravik/search/phrase_escapes.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"
#include "percentile.h"

namespace {

using dravik::Json;
using Clock = std::chrono::steady_clock;

// The time limit the tool gives zoekt, in nanoseconds.
constexpr std::int64_t kWallTimeNs = 6'000'000'000;

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return 1e3 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec);
}

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
};

template <class Call>
Sample timed(Call&& call) {
  const double cpu = thread_cpu_ms();
  const auto start = Clock::now();
  call();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          thread_cpu_ms() - cpu};
}

double mean(const std::vector<double>& values) {
  double total = 0;
  for (double value : values) total += value;
  return total / static_cast<double>(values.size());
}

// 30 declared names, spread over the sorted distinct ones.
std::vector<std::string> declared_names(dravik::server::ToolServer& tools,
                                        const std::string& slug) {
  const dravik::server::RepoSnapshot snapshot = dravik::server::open_repo_snapshot(tools, slug);
  std::set<std::string> names;
  snapshot.conn->use([&](dravik::sqlite::Database& db) {
    auto rows = db.prepare("SELECT DISTINCT name FROM syntax_symbols WHERE length(name) >= 4");
    while (rows.step()) names.insert(rows.column_text(0));
  });
  const std::vector<std::string> all(names.begin(), names.end());
  std::vector<std::string> picked;
  for (std::size_t i = 0; i < 30 && !all.empty(); ++i) picked.push_back(all[i * all.size() / 30]);
  return picked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: search_code_bench <data-root> <slug> [--rounds N] [QUERY...]\n");
    return 2;
  }
  const std::string slug = argv[2];
  int rounds = 5;
  std::vector<std::string> queries;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      queries.push_back(argv[i]);
    }
  }
  dravik::server::ToolServer tools(argv[1]);
  if (queries.empty()) queries = declared_names(tools, slug);
  const std::string url = tools.zoekt().ensure_running();
  const dravik::server::AgentTool* tool = dravik::server::find_agent_tool("searchCode");

  std::vector<double> tool_ms, zoekt_ms, difference_ms, tool_cpu, zoekt_cpu;
  std::size_t hits = 0;
  for (int round = -1; round < rounds; ++round) {
    for (const std::string& query : queries) {
      const auto arguments =
          dravik::server::ToolArguments::bind(tool->descriptor, {{"repo", slug}, {"query", query}});
      Json answer;
      const Sample through_tool =
          timed([&] { answer = dravik::server::run_agent_tool(tools, *tool, arguments); });
      const Sample bare = timed(
          [&] { dravik::search::search_zoekt(url, dravik::search::zoekt_query(slug, query)); });
      if (round < 0) continue;  // warm-up
      if (answer.contains("hits")) hits += answer["hits"].size();
      tool_ms.push_back(through_tool.wall_ms);
      zoekt_ms.push_back(bare.wall_ms);
      difference_ms.push_back(through_tool.wall_ms - bare.wall_ms);
      tool_cpu.push_back(through_tool.cpu_ms);
      zoekt_cpu.push_back(bare.cpu_ms);
    }
  }
  std::printf("%s: %zu queries x %d rounds, %.1f hits per answer\n", slug.c_str(), queries.size(),
              rounds, static_cast<double>(hits) / static_cast<double>(tool_ms.size()));
  std::printf("%-10s %8s %8s %12s\n", "", "p50 ms", "p99 ms", "cpu ms/call");
  std::printf("%-10s %8.2f %8.2f %12.2f\n", "searchCode", percentile(tool_ms, 0.5),
              percentile(tool_ms, 0.99), mean(tool_cpu));
  std::printf("%-10s %8.2f %8.2f %12.2f\n", "zoekt", percentile(zoekt_ms, 0.5),
              percentile(zoekt_ms, 0.99), mean(zoekt_cpu));
  std::printf("searchCode - zoekt, p50 of the pairs: %+.2f ms\n", percentile(difference_ms, 0.5));
  return 0;
}
