// search_bench [BASE_URL QUERY]: queries per second and latency percentiles
// of search_zoekt, next to the bare HTTP exchange of the same request, so
// the client's own share (JSON reading, base64 and UTF-8 decoding) shows.
//
// With BASE_URL and QUERY it measures a running zoekt-webserver. Without
// them it serves a canned answer of full size (50 files, 200 line matches of
// about 100 characters) from a loopback server in this process.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dravik/base/base64.h"
#include "dravik/base/json.h"
#include "dravik/search/http_exchange.h"
#include "dravik/search/zoekt_search.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmup = 100;
constexpr int kRounds = 2000;


std::string canned_answer() {
  dravik::Json files = dravik::Json::array();
  for (int f = 0; f < dravik::search::MAX_DOC_DISPLAY; ++f) {
    dravik::Json lines = dravik::Json::array();
    for (int l = 0; l < dravik::search::MAX_MATCH_DISPLAY / dravik::search::MAX_DOC_DISPLAY; ++l) {
      const std::string line =
          "    result := handler.ServeRequest(ctx, request, options) // line " + std::to_string(l) +
          " of file " + std::to_string(f) + " \u00e9t\u00e9";
      lines.push_back({{"LineNumber", 10 * l + 1},
                       {"Line", dravik::base64_encode(line)},
                       {"Before", nullptr},
                       {"After", nullptr},
                       {"FileName", false},
                       {"Score", 501.5}});
    }
    files.push_back({{"Repository", "api"},
                     {"FileName", "pkg/server/handler_" + std::to_string(f) + ".go"},
                     {"Language", "Go"},
                     {"Branches", {"HEAD"}},
                     {"LineMatches", lines}});
  }
  dravik::Json answer = {
      {"Result", {{"Files", files}, {"Stats", {{"MatchCount", 812}, {"FileCount", 97}}}}}};
  return dravik::json::dump(answer);
}

void report(const char* name, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  double total = 0;
  for (double m : micros) total += m;
  const auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  std::printf("%-16s %8.0f q/s   p50 %7.1f us   p99 %7.1f us\n", name, 1e6 * micros.size() / total,
              at(0.50), at(0.99));
}

std::vector<double> measure(const std::function<void()>& call) {
  for (int i = 0; i < kWarmup; ++i) call();
  std::vector<double> micros;
  micros.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    call();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  httplib::Server canned;
  std::thread serving;
  const std::string answer = canned_answer();
  std::string base_url, query = "r:api handler";
  if (argc == 3) {
    base_url = argv[1];
    query = argv[2];
  } else {
    canned.Post("/api/search", [&answer](const httplib::Request&, httplib::Response& response) {
      response.set_content(answer, "application/json");
    });
    const int port = canned.bind_to_any_port("127.0.0.1");
    serving = std::thread([&] { canned.listen_after_bind(); });
    while (!canned.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    base_url = "http://127.0.0.1:" + std::to_string(port);
    std::printf("canned answer: %zu bytes\n", answer.size());
  }

  const auto result = dravik::search::search_zoekt(base_url, query);
  std::printf("%s  query %s: %zu hits\n", base_url.c_str(), query.c_str(), result.hits.size());
  const std::string request =
      dravik::json::dump({{"Q", query},
                          {"Opts",
                           {{"MaxDocDisplayCount", dravik::search::MAX_DOC_DISPLAY},
                            {"MaxMatchDisplayCount", dravik::search::MAX_MATCH_DISPLAY}}}});
  const auto exchange =
      measure([&] { dravik::search::http_post_json(base_url + "/api/search", request, 5.0); });
  const auto search = measure([&] { dravik::search::search_zoekt(base_url, query); });
  report("http exchange", exchange);
  report("search_zoekt", search);
  double exchange_total = 0, search_total = 0;
  for (double m : exchange) exchange_total += m;
  for (double m : search) search_total += m;
  std::printf("client overhead: %.1f%% of the round trip\n",
              100.0 * (search_total - exchange_total) / search_total);

  if (serving.joinable()) {
    canned.stop();
    serving.join();
  }
  return 0;
}
