#include "dravik/search/zoekt_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dravik/base/json.h"
#include "dravik/search/http_exchange.h"
#include "dravik/base/base64.h"
#include "loopback_server.h"

namespace dravik::search {
namespace {

// A zoekt-like server answering /api/search with a fixed status and body,
// remembering what it was asked.
class CannedSearch {
 public:
  CannedSearch(int status, std::string body, std::string content_type = "application/json") {
    server_.server().Post("/api/search",
                          [=, this](const httplib::Request& request, httplib::Response& response) {
                            requests_.push_back(request.body);
                            response.status = status;
                            response.set_content(body, content_type.c_str());
                          });
    server_.start();
  }
  std::string url() const { return server_.url(); }
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  std::vector<std::string> requests_;
  LoopbackServer server_;
};

std::string line_match(int number, const std::string& base64) {
  return R"({"LineNumber": )" + std::to_string(number) + R"(, "Line": ")" + base64 +
         R"(", "Before": null})";
}

TEST(SearchZoekt, ReadsHitsAndTotalsInAnswerOrder) {
  CannedSearch server(200, R"({"Result": {
      "Files": [
        {"Repository": "api", "FileName": "src/main.go", "Language": "Go",
         "LineMatches": [)" + line_match(3, "ZnVuYyBtYWluKCkgew==") +
                               ", " + line_match(9, "Ly8gbWFpbiBsb29w") + R"(]},
        {"Repository": "web", "FileName": "app.ts", "LineMatches": [)" +
                               line_match(1, "Y29uc3QgbWFpbiA9IDE=") + R"(]}],
      "Stats": {"MatchCount": 17, "FileCount": 5, "Duration": 1234}}})");

  const auto result = search_zoekt(server.url() + "//", "r:api main");

  EXPECT_EQ(result, (ZoektSearchResult{{{"api", "src/main.go", 3, "func main() {"},
                                        {"api", "src/main.go", 9, "// main loop"},
                                        {"web", "app.ts", 1, "const main = 1"}},
                                       17,
                                       5}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(
      server.requests()[0],
      R"({"Q": "r:api main", "Opts": {"MaxDocDisplayCount": 50, "MaxMatchDisplayCount": 200}})");
}

TEST(SearchZoekt, BaseUrlSlashesDoNotChangeTheAddress) {
  CannedSearch server(200, R"({"Result": {"Files": null}})");
  for (const std::string suffix : {"", "/", "//"}) {
    EXPECT_NO_THROW(search_zoekt(server.url() + suffix, "x")) << suffix;
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(SearchZoekt, MissingMembersFallBack) {
  const std::string a1 = line_match(1, "YQ=="), a2 = line_match(2, "Yg==");
  const struct {
    const char* name;
    std::string body;
    ZoektSearchResult expected;
  } cases[] = {
      {"no result", "{}", {}},
      {"no files, stats kept",
       R"({"Result": {"Files": null, "Stats": {"MatchCount": 0, "FileCount": 0}}})",
       {}},
      {"no files, no stats", R"({"Result": {"Files": null}})", {}},
      {"totals counted from hits without stats",
       R"({"Result": {"Files": [{"Repository": "r", "FileName": "a", "LineMatches": [)" + a1 +
           ", " + a2 + R"(]}, {"Repository": "r", "FileName": "b", "LineMatches": [)" + a1 +
           "]}]}}",
       {{{"r", "a", 1, "a"}, {"r", "a", 2, "b"}, {"r", "b", 1, "a"}}, 3, 2}},
      {"server counts kept even when larger than the hits",
       R"({"Result": {"Files": [{"Repository": "r", "FileName": "a", "LineMatches": [)" + a1 +
           R"(]}], "Stats": {"MatchCount": 900, "FileCount": 40}}})",
       {{{"r", "a", 1, "a"}}, 900, 40}},
      {"files without line matches add no hit",
       R"({"Result": {"Files": [{"FileName": "a"}, {"FileName": "b", "LineMatches": null}],
           "Stats": {"MatchCount": 2, "FileCount": 2}}})",
       {{}, 2, 2}},
      {"line match without number or line",
       R"({"Result": {"Files": [{"LineMatches": [{}]}]}})",
       {{{"", "", 0, ""}}, 1, 1}},
  };
  for (const auto& c : cases) {
    CannedSearch server(200, c.body);
    EXPECT_EQ(search_zoekt(server.url(), "x"), c.expected) << c.name;
  }
}

std::string unavailable_message(const std::string& url, int timeout_ms = 5000) {
  try {
    search_zoekt(url, "x", {.timeout_seconds = timeout_ms / 1000.0});
  } catch (const ZoektUnavailableError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SearchZoekt, RejectedQueryMessages) {
  const std::string long_error =
      "error parsing regexp: missing closing ): `(" + std::string(400, 'a') + "`";
  const std::string plain(500, 'p');
  const struct {
    std::string body;
    std::string content_type;
    std::string message;
  } cases[] = {
      {json::dump(Json{{"Error", long_error}}), "application/json",
       "zoekt rejected the query: " + long_error},
      {plain, "text/plain", "zoekt rejected the query: " + std::string(300, 'p')},
      {R"({"Message": ")" + plain + R"("})", "application/json",
       "zoekt rejected the query: " + (R"({"Message": ")" + plain).substr(0, 300)},
      {"[\"" + plain + "\"]", "application/json",
       "zoekt rejected the query: " + ("[\"" + plain).substr(0, 300)},
  };
  for (const auto& c : cases) {
    CannedSearch server(400, c.body, c.content_type);
    EXPECT_EQ(unavailable_message(server.url()), c.message);
  }
}

TEST(SearchZoekt, FailedExchangesCarryTheClientFailure) {
  CannedSearch failing(500, "internal error", "text/plain");
  EXPECT_EQ(unavailable_message(failing.url()),
            "zoekt-webserver request failed: status 500 from " + failing.url() + "/api/search");

  const std::string closed = "http://127.0.0.1:" + std::to_string(free_port());
  try {
    search_zoekt(closed, "x");
    FAIL();
  } catch (const ZoektUnavailableError& e) {
    EXPECT_EQ(std::string(e.what()),
              "zoekt-webserver request failed: cannot connect (POST " + closed + "/api/search)");
    EXPECT_THROW(std::rethrow_if_nested(e), HttpError);
  }

  LoopbackServer slow;
  slow.server().Post("/api/search", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content("{}", "application/json");
  });
  slow.start();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(unavailable_message(slow.url(), 200).rfind("zoekt-webserver request failed: ", 0), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
}

TEST(SearchZoekt, MalformedSuccessIsNotUnavailability) {
  for (const char* body :
       {"not json", "[1, 2]", R"({"Result": {"Files": [{"LineMatches": [{"Line": 5}]}]}})"}) {
    CannedSearch server(200, body);
    EXPECT_THROW(search_zoekt(server.url(), "x"), ValueError) << body;
  }
}

TEST(DecodeLine, Table) {
  const std::string ascii_2000(2000, 'x');
  std::string snowmen_2000;
  for (int i = 0; i < 2000; ++i) snowmen_2000 += "\u2603";
  const auto encode = [](std::string_view bytes) { return base64_encode(bytes); };
  const struct {
    std::string raw;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVs\nbG8=\r\n", "hello"},
      {"aGVsbG8", ""},  // three data characters left over, no padding
      {"aGVsbG", ""},   // two
      {"aGVsbA", ""},   // two
      {"aGVsb", ""},    // one
      {"aGVsbG8\u00e9", ""},
      {encode("ok \xff\xfe end"), "ok \uFFFD\uFFFD end"},
      {encode(ascii_2000), ascii_2000},
      {encode(ascii_2000 + "y"), ascii_2000 + " \u2026[truncated]"},
      {encode(snowmen_2000), snowmen_2000},
      {encode(snowmen_2000 + "\u2603"), snowmen_2000 + " \u2026[truncated]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::decode_line(c.raw), c.expected) << c.raw.substr(0, 40);
  }
}

}  // namespace
}  // namespace dravik::search
