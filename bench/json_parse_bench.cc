// How long a frame of one object with very many members takes to parse, as
// both transports of the agent protocol parse it (standard I/O and HTTP
// read a message through mcp::parse_json, the dashboard's bodies through
// json::parse), beside nlohmann's own ordered parser for the smaller sizes.
//
//   json_parse_bench [--runs N]
//
// For 50k, 100k and 200k members ("k<i>": i, in a "params" object of a
// ping), prints the frame's size and the median of N runs (default 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dravik/base/json.h"
#include "dravik/mcp/jsonrpc.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string frame_of(int members) {
  std::string text = R"({"jsonrpc": "2.0", "id": 1, "method": "ping", "params": {)";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ", ";
    text += "\"k" + std::to_string(i) + "\": " + std::to_string(i);
  }
  return text + "}}";
}

double median_seconds(int runs, const std::function<void()>& step) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    step();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::printf("%-9s %10s %14s %14s %18s\n", "members", "bytes", "parse_json s", "json::parse s",
              "ordered_json s");
  for (int members : {50'000, 100'000, 200'000}) {
    const std::string frame = frame_of(members);
    const double rpc = median_seconds(runs, [&] { dravik::mcp::parse_json(frame); });
    const double plain = median_seconds(runs, [&] { dravik::json::parse(frame); });
    // nlohmann's ordered parser is quadratic: timed once, and only where it
    // ends in reasonable time.
    std::string ordered = "-";
    if (members <= 50'000) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3f",
                    median_seconds(1, [&] { dravik::Json::parse(frame); }));
      ordered = text;
    }
    std::printf("%-9d %10zu %14.3f %14.3f %18s\n", members, frame.size(), rpc, plain,
                ordered.c_str());
  }
  return 0;
}
