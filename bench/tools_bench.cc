// Latency of the agent tools over a repository that `dravik index` has
// already published, on a warm connection (each tool is called once before
// it is timed).
//
//   tools_bench <data-root> <slug> <file> <symbol>... [--runs N]
//
// Every navigation tool is called for each symbol (documentSymbols for the
// file), `runs` times round (default 50); prints p50 and p99 per tool in
// milliseconds, and how many answers were errors.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_server.h"
#include "percentile.h"

namespace {

using dravik::Json;

struct Timing {
  std::vector<double> ms;
  int errors = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tools_bench <data-root> <slug> <file> <symbol>... [--runs N]\n");
    return 2;
  }
  const std::string slug = argv[2];
  const std::string file = argv[3];
  std::vector<std::string> symbols;
  int runs = 50;
  for (int i = 4; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      symbols.push_back(argv[i]);
    }
  }
  dravik::server::ToolServer tools(argv[1]);
  std::vector<std::pair<std::string, Json>> calls = {
      {"documentSymbols", {{"repo", slug}, {"path", file}}}, {"getIndexStatus", {{"repo", slug}}}};
  for (const std::string& symbol : symbols) {
    for (const char* tool :
         {"goToDefinition", "findReferences", "callHierarchy", "typeHierarchy"}) {
      calls.push_back({tool, {{"repo", slug}, {"symbol", symbol}}});
    }
    calls.push_back({"blastRadius", {{"repo", slug}, {"symbol_or_package", symbol}}});
  }
  std::map<std::string, Timing> timings;
  for (int run = -1; run < runs; ++run) {
    for (const auto& [name, arguments] : calls) {
      const dravik::server::AgentTool* tool = dravik::server::find_agent_tool(name);
      const auto bound = dravik::server::ToolArguments::bind(tool->descriptor, arguments);
      const auto start = std::chrono::steady_clock::now();
      const Json answer = dravik::server::run_agent_tool(tools, *tool, bound);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (run < 0) continue;  // warm-up
      Timing& timing = timings[name];
      timing.ms.push_back(ms);
      if (answer.is_object() && answer.contains("error")) ++timing.errors;
    }
  }
  std::printf("%-16s %8s %8s %8s %7s\n", "tool", "calls", "p50 ms", "p99 ms", "errors");
  for (const auto& [name, timing] : timings) {
    std::printf("%-16s %8zu %8.2f %8.2f %7d\n", name.c_str(), timing.ms.size(),
                percentile(timing.ms, 0.5), percentile(timing.ms, 0.99), timing.errors);
  }
  return 0;
}
