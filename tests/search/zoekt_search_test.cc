/*
 * Tests search_zoekt, which posts a query to zoekt-webserver's /api/search and turns the answer
 * into a ZoektSearchResult: one ZoektHit per matching line, plus the match and file totals. The
 * RealSearch fixture indexes three repositories once per suite with the real zoekt tools and
 * serves them to all its tests. Those tests check hit order, totals beyond the display caps, line
 * decoding, query rejection, and cancellation in the server after a time-out. CannedSearch and
 * plain loopback servers pin down the exact request body, fallbacks for missing members, the
 * message for each kind of failed exchange, and ValueError for malformed successful answers. The
 * DecodeLine table covers base64 decoding, line-end stripping and the character cap.
 */
#include "dravik/search/zoekt_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dravik/base/base64.h"
#include "dravik/base/json.h"
#include "dravik/search/http_exchange.h"
#include "dravik/search/zoekt_lifecycle.h"
#include "expect_error.h"
#include "loopback_server.h"
#include "real_zoekt.h"
#include "scratch.h"

namespace dravik::search {
// Lets gtest print a hit as repo/path:line text @commit when a comparison fails.
void PrintTo(const ZoektHit& hit, std::ostream* out) {
  *out << hit.repo << "/" << hit.path << ":" << hit.line_number << " " << hit.line_text << " @"
       << hit.commit;
}

namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;
using testkit::ScratchDir;

// Two small repositories indexed by the real zoekt-git-index and served by
// the real zoekt-webserver for the whole suite.
class RealSearch : public testing::Test {
 protected:
  // Runs once for the suite. The scratch directory and server are kept on the heap behind static
  // pointers so they outlast each test. TearDownTestSuite stops the server before deleting the
  // directory that holds its shards.
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    const fs::path api = *scratch_ / "api-checkout";
    std::vector<std::pair<std::string, std::string>> files = {
        {"src/config.go", "package config\n\nfunc Load() Config {\n\treturn Config{}\n}\n"},
        {"README.md", "# api\nLoad the config first.\n"},
        {"text/latin.txt", "caf\xe9 latin\n"},
        {"text/crlf.txt", "windows line\r\nnext\r\n"},
        {"text/long.txt", "longline " + std::string(2500, 'x') + "\n"},
    };
    // Sixty files matching "widget", and three files of 90 "needle" lines (270 matches), give more
    // documents and more matches than the display caps let through.
    for (int i = 1; i <= 60; ++i)
      files.emplace_back("wide/w" + std::to_string(i) + ".txt", "widget\n");
    for (int f = 1; f <= 3; ++f) {
      std::string lines;
      for (int i = 0; i < 90; ++i) lines += "needle " + std::to_string(i) + "\n";
      files.emplace_back("many/m" + std::to_string(f) + ".txt", lines);
    }
    testkit::make_git_repo(api, files);
    testkit::make_git_repo(*scratch_ / "gateway",
                           {{"route.go", "package gateway\n// config routes\n"}});
    // Text that a runaway pattern takes zoekt a minute to search through,
    // in files small enough for a stopped query to end within one of them.
    std::string slow_text;
    for (int l = 0; l < 100; ++l) slow_text += "row " + std::to_string(l) + " of a slow file\n";
    std::vector<std::pair<std::string, std::string>> slow_files;
    for (int i = 0; i < 2000; ++i) {
      slow_files.emplace_back("slow/s" + std::to_string(i) + ".txt", slow_text);
    }
    testkit::make_git_repo(*scratch_ / "slow", slow_files);
    const fs::path shards = *scratch_ / "data" / ".zoekt";
    // git prints the hash with a trailing newline. pop_back removes it so the hash compares equal
    // to the commit named in hits.
    api_head_ = testkit::git(api, {"rev-parse", "HEAD"});
    api_head_.pop_back();
    gateway_head_ = testkit::git(*scratch_ / "gateway", {"rev-parse", "HEAD"});
    gateway_head_.pop_back();
    testing_zoekt::index_as(api, "api", shards, *scratch_ / "links");
    // gateway is indexed under a name beginning with "api", so an unanchored r:api reaches it too.
    testing_zoekt::index_as(*scratch_ / "gateway", "api-gateway", shards, *scratch_ / "links");
    testing_zoekt::index_as(*scratch_ / "slow", "slow", shards, *scratch_ / "links");
    server_ = new ZoektLifecycle(shards, *scratch_ / "data", {.port = free_port()});
    url_ = server_->ensure_running();
  }
  static void TearDownTestSuite() {
    server_->stop();
    delete server_;
    delete scratch_;
  }

  // Returns the ZoektUnavailableError message, or "(accepted)" when the query runs without one.
  static std::string rejection(const std::string& query) {
    try {
      search_zoekt(url_, query);
    } catch (const ZoektUnavailableError& error) {
      return error.what();
    }
    return "(accepted)";
  }

  // zoekt's own count of the searches it is running.
  static int searches_running() {
    const std::string metrics = http_get(url_ + "/metrics", 5.0).body;
    // The leading newline matches the gauge only at the start of a line, not inside a comment line
    // that names it. The number after the space is what gets parsed.
    constexpr std::string_view kGauge = "\nzoekt_search_running ";
    const size_t at = metrics.find(kGauge);
    if (at == std::string::npos) {
      ADD_FAILURE() << "zoekt reports no zoekt_search_running";
      // -1 also ends the wait loop in the time-out test, which keeps waiting only while the count
      // is above zero.
      return -1;
    }
    return std::stoi(metrics.substr(at + kGauge.size()));
  }

  static inline ScratchDir* scratch_ = nullptr;
  static inline ZoektLifecycle* server_ = nullptr;
  static inline std::string url_;
  // The commits the shards hold, which every hit names.
  static inline std::string api_head_;
  static inline std::string gateway_head_;
};

TEST_F(RealSearch, HitsAreLinesInTheServersOrder) {
  // Lines of one file in file order, without their line ends.
  EXPECT_EQ(search_zoekt(url_, "r:^api$ f:^src/ config"),
            (ZoektSearchResult{{{"api", "src/config.go", 1, "package config", api_head_},
                                {"api", "src/config.go", 3, "func Load() Config {", api_head_},
                                {"api", "src/config.go", 4, "\treturn Config{}", api_head_}},
                               3,
                               1}));
  // "r:" is a regular expression over repository names: unanchored it also
  // reaches api-gateway.
  EXPECT_THAT(search_zoekt(url_, "r:api routes").hits,
              UnorderedElementsAre(
                  ZoektHit{"api-gateway", "route.go", 2, "// config routes", gateway_head_}));
  // Anchored to "api", the same word finds nothing, since only api-gateway holds it.
  EXPECT_TRUE(search_zoekt(url_, "r:^api$ routes").hits.empty());
  EXPECT_THAT(
      search_zoekt(url_, "r:^api$ Load").hits,
      UnorderedElementsAre(ZoektHit{"api", "src/config.go", 3, "func Load() Config {", api_head_},
                           ZoektHit{"api", "README.md", 2, "Load the config first.", api_head_}));
  const auto nothing = search_zoekt(url_, "r:^api$ nowhere_to_be_found");
  // A query without hits gives an empty result with zero totals, not an error.
  EXPECT_EQ(nothing, ZoektSearchResult{});
}

TEST_F(RealSearch, TotalsAreTheServersBeyondItsDisplayCaps) {
  const auto files = search_zoekt(url_, "r:^api$ widget");
  // Sixty files match but only MAX_DOC_DISPLAY of them become hits. The totals still report all 60
  // as the server counted them.
  EXPECT_EQ(files.hits.size(), static_cast<size_t>(MAX_DOC_DISPLAY));
  EXPECT_EQ(files.total_matches, 60);
  EXPECT_EQ(files.file_count, 60);

  const auto lines = search_zoekt(url_, "r:^api$ f:^many/ needle");
  // Here the line cap binds: 3 files × 90 lines = 270 matches, of which only MAX_MATCH_DISPLAY are
  // returned.
  EXPECT_EQ(lines.hits.size(), static_cast<size_t>(MAX_MATCH_DISPLAY));
  EXPECT_EQ(lines.total_matches, 270);
  EXPECT_EQ(lines.file_count, 3);
}

TEST_F(RealSearch, LineTextIsDecodedAndCapped) {
  // The latin file's byte that does not form UTF-8 comes back as U+FFFD. The CRLF line below loses
  // both line-end characters.
  EXPECT_EQ(search_zoekt(url_, "r:^api$ latin").hits,
            (std::vector<ZoektHit>{{"api", "text/latin.txt", 1, "caf\uFFFD latin", api_head_}}));
  EXPECT_EQ(search_zoekt(url_, "r:^api$ windows").hits,
            (std::vector<ZoektHit>{{"api", "text/crlf.txt", 1, "windows line", api_head_}}));
  const auto long_line = search_zoekt(url_, "r:^api$ longline").hits;
  ASSERT_EQ(long_line.size(), 1u);
  // "longline " is 9 characters, so the kept text is exactly MAX_LINE_CHARS characters before the
  // truncation marker is appended.
  EXPECT_EQ(long_line[0].line_text,
            "longline " + std::string(MAX_LINE_CHARS - 9, 'x') + " \u2026[truncated]");
}

TEST_F(RealSearch, BaseUrlSlashesDoNotChangeTheAddress) {
  const auto expected = search_zoekt(url_, "r:^api$ Load");
  // Trailing slashes on the base URL are dropped before /api/search is added, so the answer is the
  // same.
  for (const std::string suffix : {"/", "//"}) {
    EXPECT_EQ(search_zoekt(url_ + suffix, "r:^api$ Load"), expected) << suffix;
  }
}

TEST_F(RealSearch, RejectedQueriesCarryTheServersMessage) {
  // A rejection is reported as the server's own error text behind a fixed prefix, for an
  // unbalanced pattern and for an empty query alike.
  EXPECT_EQ(rejection("r:api (config"),
            "zoekt rejected the query: error parsing regexp: missing closing ): `(config`");
  EXPECT_EQ(rejection(""), "zoekt rejected the query: missing query");
}

// A query that outlasts the call's time-out stops in zoekt too, instead of
// holding a worker for the minute it needs (zoekt's own limit would end it
// after 20 seconds).
TEST_F(RealSearch, AQueryThatTimesOutStopsInTheServer) {
  // No line holds a Z, so the pattern is tried on every byte of every file.
  EXPECT_THROW(search_zoekt(url_, "r:^slow$ (.*){1000}Z", {.timeout_seconds = 0.5}),
               ZoektUnavailableError);
  // Waits up to 10 s for zoekt's running-search gauge to fall to zero, far less than the minute
  // the query needs. A zero therefore shows the query was stopped in the server, and the next
  // search shows the server still answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (searches_running() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(searches_running(), 0);
  EXPECT_FALSE(search_zoekt(url_, "r:^api$ Load").hits.empty());
}

TEST(SearchZoekt, NoServerIsUnavailability) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(free_port());
  testkit::expect_error<ZoektUnavailableError>(
      [&] { search_zoekt(closed, "x"); },
      [&](const ZoektUnavailableError& e) {
        // The message names the method and full address, and the underlying HttpError stays nested
        // inside it.
        EXPECT_EQ(std::string(e.what()), "zoekt-webserver request failed: cannot connect (POST " +
                                             closed + "/api/search)");
        EXPECT_THROW(std::rethrow_if_nested(e), HttpError);
      });
}

// Answers the real server does not give, from a loopback server with a fixed
// status and body that remembers what it was asked.
class CannedSearch {
 public:
  // Each request body is recorded before answering. Status, body and content type are copied into
  // the handler, which reaches requests_ through this.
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
  // Declared before server_, so it is destroyed after server_ and stays valid while the server is
  // torn down.
  std::vector<std::string> requests_;
  LoopbackServer server_;
};

// Builds one line match whose Line is already base64, the form the server sends it in.
std::string line_match(int number, const std::string& base64) {
  return R"({"LineNumber": )" + std::to_string(number) + R"(, "Line": ")" + base64 +
         R"(", "Before": null})";
}

TEST(SearchZoekt, SendsTheQueryVerbatimWithTheDisplayCaps) {
  CannedSearch server(200, R"({"Result": {"Files": null}})");
  search_zoekt(server.url(), " r:api  main ");
  ASSERT_EQ(server.requests().size(), 1u);
  // The query goes out untrimmed, with the display caps and the wall-time limit in Opts, as one
  // exact body.
  EXPECT_EQ(
      server.requests()[0],
      R"({"Q": " r:api  main ", "Opts": {"MaxDocDisplayCount": 50, "MaxMatchDisplayCount": 200, "MaxWallTime": 6000000000}})");
}

TEST(SearchZoekt, MissingMembersFallBack) {
  const std::string a1 = line_match(1, "YQ=="), a2 = line_match(2, "Yg==");
  // Totals come from the server when it sends them and are otherwise counted from the hits, so
  // three hits in two files give 3 and 2. Absent or null members take empty or zero values, and a
  // LineNumber of 4.0 reads as 4. Only Result's own MatchCount is read, not Stats.MatchCount, so
  // the last case counts 1 and 1 from its single hit.
  const struct {
    const char* name;
    std::string body;
    ZoektSearchResult expected;
  } cases[] = {
      {"no result", "{}", {}},
      {"no files, totals kept",
       R"({"Result": {"Files": null, "MatchCount": 0, "FileCount": 0}})",
       {}},
      {"no files, no stats", R"({"Result": {"Files": null}})", {}},
      {"totals counted from hits when the server sends none",
       R"({"Result": {"Files": [{"Repository": "r", "FileName": "a", "LineMatches": [)" + a1 +
           ", " + a2 + R"(]}, {"Repository": "r", "FileName": "b", "LineMatches": [)" + a1 +
           "]}]}}",
       {{{"r", "a", 1, "a", ""}, {"r", "a", 2, "b", ""}, {"r", "b", 1, "a", ""}}, 3, 2}},
      {"files without line matches add no hit",
       R"({"Result": {"Files": [{"FileName": "a"}, {"FileName": "b", "LineMatches": null}],
           "MatchCount": 2, "FileCount": 2}})",
       {{}, 2, 2}},
      {"line match without number or line",
       R"({"Result": {"Files": [{"LineMatches": [{}]}]}})",
       {{{"", "", 0, "", ""}}, 1, 1}},
      {"nulls read as missing, other members skipped",
       R"({"Other": [{"Result": 1}], "Result": {"Stats": {"MatchCount": 5}, "MatchCount": null,
           "Files": [{"Repository": null, "FileName": "a", "Score": [1, {"x": []}],
                      "LineMatches": [{"LineNumber": 4.0, "Line": null, "LineFragments": [{}]}]}]}})",
       {{{"", "a", 4, "", ""}}, 1, 1}},
  };
  for (const auto& c : cases) {
    CannedSearch server(200, c.body);
    EXPECT_EQ(search_zoekt(server.url(), "x"), c.expected) << c.name;
  }
}

std::string unavailable_message(const std::string& url, int timeout_ms = 5000) {
  try {
    // Converts milliseconds to the seconds the option takes.
    search_zoekt(url, "x", {.timeout_seconds = timeout_ms / 1000.0});
  } catch (const ZoektUnavailableError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(SearchZoekt, RejectedQueryMessages) {
  // Longer than 300 characters, yet kept whole because it arrives as the JSON Error member.
  const std::string long_error =
      "error parsing regexp: missing closing ): `(" + std::string(400, 'a') + "`";
  const std::string plain(500, 'p');
  // A 400 with a string Error member gives that text in full. Any other body, whether plain text,
  // an object without Error, or a JSON array, gives its first 300 raw characters.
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
  CannedSearch failing(500, R"({"Error": "context deadline exceeded"})");
  // A 500 is a failed exchange, not a rejected query, even when its body has an Error member, so
  // the message names the status and the address.
  EXPECT_EQ(unavailable_message(failing.url()),
            "zoekt-webserver request failed: status 500 from " + failing.url() + "/api/search");

  LoopbackServer slow;
  slow.server().Post("/api/search", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content("{}", "application/json");
  });
  slow.start();
  const auto started = std::chrono::steady_clock::now();
  // The server takes 1.5 s against a 0.2 s limit. The call must give up with the advice message
  // well before the server answers, hence the 1.4 s bound below.
  EXPECT_EQ(unavailable_message(slow.url(), 200),
            "the query took longer than 0.2 s and was stopped — narrow it (a phrase in quotes, f:, "
            "lang:, r:)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));

  // A server that closes the connection mid-answer is no slow query.
  LoopbackServer closing;
  closing.server().Post("/api/search", [](const httplib::Request&, httplib::Response& response) {
    // Returning false from the content provider aborts the response. The client must then report a
    // closed connection rather than the slow-query message.
    response.set_content_provider(100, "application/json",
                                  [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  closing.start();
  EXPECT_EQ(unavailable_message(closing.url()),
            "zoekt-webserver request failed: the connection closed before the answer was "
            "complete (POST " +
                closing.url() + "/api/search)");
}

TEST(SearchZoekt, MalformedSuccessIsNotUnavailability) {
  // A 200 whose body is not JSON, is not an object, or has a member of the wrong type (such as a
  // string count or a null line match) raises ValueError rather than ZoektUnavailableError. The
  // last body is unbalanced JSON.
  for (const char* body : {
           "not json",
           "[1, 2]",
           "7",
           R"({"Result": [1]})",
           R"({"Result": {"Files": "a"}})",
           R"({"Result": {"Files": {}}})",
           R"({"Result": {"Files": [3]}})",
           R"({"Result": {"Files": [{"Repository": 1}]}})",
           R"({"Result": {"Files": [{"FileName": ["a"]}]}})",
           R"({"Result": {"Files": [{"LineMatches": {}}]}})",
           R"({"Result": {"Files": [{"LineMatches": [null]}]}})",
           R"({"Result": {"Files": [{"LineMatches": [{"Line": 5}]}]}})",
           R"({"Result": {"Files": [{"LineMatches": [{"LineNumber": "7"}]}]}})",
           R"({"Result": {"MatchCount": "9"}})",
           R"({"Result": {"FileCount": {}}})",
           R"({"Result": {"Files": null})",
       }) {
    CannedSearch server(200, body);
    EXPECT_THROW(search_zoekt(server.url(), "x"), ValueError) << body;
  }
}

TEST(DecodeLine, Table) {
  const std::string ascii_2000(2000, 'x');
  std::string snowmen_2000;
  for (int i = 0; i < 2000; ++i) snowmen_2000 += "\u2603";
  const auto encode = [](std::string_view bytes) { return base64_encode(bytes); };
  // Base64 with embedded line breaks decodes, while missing padding or a character outside the
  // alphabet gives an empty line. One trailing LF or CRLF is removed, not two. The cap counts
  // characters, not bytes: 2000 snowmen pass whole, but a 2001st character of either kind adds the
  // truncation marker. A newline after 2000 characters is stripped first and does not trigger the
  // marker.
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
      {encode("line\n"), "line"},
      {encode("line\r\n"), "line"},
      {encode("line\n\n"), "line\n"},
      {encode(ascii_2000), ascii_2000},
      {encode(ascii_2000 + "\n"), ascii_2000},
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
