/*
 * Exercises the in-memory search over a fixed list of two shards. CompiledQuery parses a query,
 * search() runs it under SearchLimits, and results are flattened to "repo/path:line" strings for
 * comparison. list_repositories and the JSON handlers answer_search and answer_list are checked on
 * their own. The tests cover the query syntax, ranking, limits and match offsets, repository
 * listing, and the handling of malformed requests.
 */
#include "dravik/zoekt/search.h"

#include <gtest/gtest.h>

#include "dravik/base/json.h"
#include "dravik/zoekt/json_api.h"
#include "scratch.h"

namespace dravik::zoekt {
namespace {

// Each document stores its path, its content, and fold_ascii of that content. Every shard gets the
// same commit.
std::shared_ptr<const LoadedShard> shard(
    const std::string& repository, const std::vector<std::pair<std::string, std::string>>& files) {
  auto loaded = std::make_shared<LoadedShard>();
  loaded->repository = repository;
  loaded->commit = "c0ffee";
  for (const auto& [path, content] : files) {
    loaded->documents.push_back({path, content, fold_ascii(content)});
  }
  return loaded;
}

// Built once on the first call and shared by all tests. "api-gateway" begins with "api", so the
// regexes "^api$" and "api" pick different repositories. One file has non-ASCII bytes in both its
// name and its content.
const ShardList& fixture() {
  static const ShardList shards = {
      shard("api",
            {{"README.md", "Config loading\n\nSee src/main.cc for the ConfigLoader.\n"},
             {"src/main.cc", "int main() {\n  Config config = load();\n  return run(config);\n}\n"},
             {"src/util.h",
              "// helpers\nstd::vector<int> parse(std::string_view text);\nint Parse();\n"},
             {"src/\xc3\xa9t\xc3\xa9.txt", "\xc3\x89T\xc3\x89 and \xc3\xa9t\xc3\xa9\n"}}),
      shard("api-gateway",
            {{"gate.go", "package gate\n// config of the gateway\nfunc Route() {}\n"}}),
  };
  return shards;
}

// "repo/path:line" of every shown line, in answer order; "repo/path" for a
// file without lines.
std::vector<std::string> hits(const std::string& query, const SearchLimits& limits = {}) {
  // A file without lines shows as "repo/path". A file-name match shows with line number 0, as the
  // "f:README" case expects.
  std::vector<std::string> shown;
  for (const FileMatch& file : search(fixture(), CompiledQuery(query), limits).files) {
    if (file.lines.empty()) shown.push_back(file.repository + "/" + file.path);
    for (const LineMatch& line : file.lines) {
      shown.push_back(file.repository + "/" + file.path + ":" + std::to_string(line.line_number));
    }
  }
  return shown;
}

using Hits = std::vector<std::string>;

TEST(QueryLanguage, SelectsFilesAndLines) {
  const std::string main = "api/src/main.cc:", readme = "api/README.md:", util = "api/src/util.h:";
  const std::string gate = "api-gateway/gate.go:";
  struct Case {
    std::string query;
    Hits expected;
  };
  const std::vector<Case> cases = {
      // Lower case: case-insensitive; an upper-case letter or case:yes: sensitive.
      {"config", {readme + "1", readme + "3", main + "2", main + "3", gate + "2"}},
      {"Config", {readme + "1", readme + "3", main + "2"}},
      {"case:no Config", {readme + "1", readme + "3", main + "2", main + "3", gate + "2"}},
      {"case:yes config", {main + "2", main + "3", gate + "2"}},
      {"\xc3\xa9t\xc3\xa9", {"api/src/\xc3\xa9t\xc3\xa9.txt:1"}},
      // Terms are ANDed within a file; "-" negates; r: and f: are regular expressions.
      {"config return", {main + "2", main + "3"}},
      {"config -loading", {main + "2", main + "3", gate + "2"}},
      {"r:^api$ config", {readme + "1", readme + "3", main + "2", main + "3"}},
      {"r:gate config", {gate + "2"}},
      {"-r:api config", {}},
      {"f:\\.h$ parse", {util + "2", util + "3"}},
      {"config -f:README -f:\\.cc$", {gate + "2"}},
      // Groups, "or", phrases and words with parentheses of their own.
      {"(route or parse)", {util + "2", util + "3", gate + "3"}},
      {"-(config or parse) r:^api$", {"api/src/\xc3\xa9t\xc3\xa9.txt"}},
      {"\"std::vector<int> parse\"", {util + "2"}},
      {"std::string_view", {util + "2"}},
      {"run(config)", {main + "3"}},
      {"(run(config) or Route)", {main + "3", gate + "3"}},
      {"regex:^int\\s+\\w+\\(", {main + "1", util + "3"}},
      {"regex:load(ing)?$", {readme + "1"}},
      {"case:no regex:CONFIG\\s+CONFIG|PARSE\\(\\)", {main + "2", util + "3"}},
      {"nothing-like-this", {}},
      // Without a content term a path term makes a file-name match, and
      // repository terms alone list files without lines.
      {"f:README", {readme + "0"}},
      {"r:gateway", {"api-gateway/gate.go"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hits(c.query), c.expected) << c.query;
}

// Files are ranked by the number of distinct terms they match before their line counts are
// considered, and a base-name hit comes first.
TEST(QueryLanguage, FilesMatchingMoreTermsRankFirst) {
  // README.md holds both terms, so it leads although src/main.cc holds more lines.
  EXPECT_EQ(hits("(loading or config) r:^api$").front(), "api/README.md:1");
  // A base name holding the term ranks before other files.
  EXPECT_EQ(hits("gate").front(), "api-gateway/gate.go:1");
}

// Each query must throw QueryError with the expected text in its message; if one compiles, the
// test fails.
TEST(QueryLanguage, RefusesWhatItDoesNotKnow) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(config", "missing closing )"},
      {"()", "empty group ()"},
      {"config or", "\"or\" needs a term on each side"},
      {"or config", "\"or\" needs a term on each side"},
      {"\"open phrase", "unterminated quoted phrase"},
      {"\"\"", "empty phrase"},
      {"r: config", "empty value after \"r:\""},
      {"case:maybe x", "case: takes yes, no or auto"},
      {"lang:go x", "unsupported query field \"lang:\""},
      {"regex:(", "invalid regular expression \"(\""},
      {"f:[a-", "invalid regular expression"},
  };
  for (const auto& [query, message] : cases) {
    try {
      CompiledQuery compiled(query);
      ADD_FAILURE() << query << " was accepted";
    } catch (const QueryError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
          << query << ": " << error.what();
    }
  }
}

// max_files and max_lines trim only the answer, so the stats still count 6 matches in 3 files and
// match_limit_hit stays false. max_matches 2 stops counting at 2 and sets the flag.
TEST(Search, LimitsCapTheAnswerButNotTheTotals) {
  const SearchResult capped =
      search(fixture(), CompiledQuery("config"), {.max_files = 2, .max_lines = 3});
  ASSERT_EQ(capped.files.size(), 2u);
  EXPECT_EQ(capped.files[0].lines.size() + capped.files[1].lines.size(), 3u);
  EXPECT_EQ(capped.stats.match_count, 6);  // README.md 2, src/main.cc 3, gate.go 1
  EXPECT_EQ(capped.stats.file_count, 3);
  EXPECT_FALSE(capped.stats.match_limit_hit);

  const SearchResult stopped = search(fixture(), CompiledQuery("config"), {.max_matches = 2});
  EXPECT_TRUE(stopped.stats.match_limit_hit);
  EXPECT_EQ(stopped.stats.match_count, 2);

  // Fragments locate every match within its line.
  const SearchResult one = search(fixture(), CompiledQuery("r:^api$ f:main config"), {});
  ASSERT_EQ(one.files.size(), 1u);
  const LineMatch& line = one.files[0].lines[0];
  EXPECT_EQ(line.line, "  Config config = load();");
  ASSERT_EQ(line.fragments.size(), 2u);
  EXPECT_EQ(line.fragments[0].line_offset, 2);
  EXPECT_EQ(line.fragments[1].line_offset, 9);
  EXPECT_EQ(line.fragments[1].offset, 13 + 9);
  EXPECT_EQ(line.fragments[1].length, 6);

  // A file-name match puts the path in place of the line text, and offset 4 skips "src/".
  const SearchResult by_name = search(fixture(), CompiledQuery("f:main\\.cc"), {});
  ASSERT_EQ(by_name.files.size(), 1u);
  EXPECT_TRUE(by_name.files[0].lines[0].file_name);
  EXPECT_EQ(by_name.files[0].lines[0].line, "src/main.cc");
  EXPECT_EQ(by_name.files[0].lines[0].fragments[0].offset, 4);
}

// Repository terms select repositories by name, while content terms select those with a matching
// file. Either way, the count is every document in the repository, and an empty query lists all of
// them.
TEST(Search, ListingSelectsRepositoriesByNameOrByFiles) {
  const auto names = [](const std::string& query) {
    std::vector<std::string> listed;
    for (const auto& repo : list_repositories(fixture(), CompiledQuery(query))) {
      listed.push_back(repo.name + "=" + std::to_string(repo.documents));
    }
    return listed;
  };
  EXPECT_EQ(names("r:^api$"), std::vector<std::string>{"api=4"});
  EXPECT_EQ(names("r:api"), (std::vector<std::string>{"api=4", "api-gateway=1"}));
  EXPECT_EQ(names("r:^ap$"), std::vector<std::string>{});
  EXPECT_EQ(names("Route"), std::vector<std::string>{"api-gateway=1"});
  EXPECT_EQ(names(""), (std::vector<std::string>{"api=4", "api-gateway=1"}));
}

TEST(JsonApi, RejectsMalformedRequestsWithAnError) {
  testkit::ScratchDir scratch;
  std::ostringstream log;
  // The directory does not exist, so the set has no shards; the log stream receives whatever it
  // reports.
  ShardSet shards(scratch / "no-such-dir", log);
  // The rejected bodies are non-JSON, an array, a body without Q, a non-string Q, a negative
  // option and a query syntax error. Each must give status 400 and an Error string.
  for (const std::string body :
       {"not json", "[]", "{}", R"({"Q": 3})", R"({"Q": "x", "Opts": {"MaxDocDisplayCount": -1}})",
        R"({"Q": "(x"})"}) {
    const ApiAnswer answer = answer_search(body, shards);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_TRUE(json::parse(answer.body).at("Error").is_string()) << answer.body;
  }
  // No shards yet: an empty, well-formed answer.
  const ApiAnswer empty = answer_search(R"({"Q": "x"})", shards);
  EXPECT_EQ(empty.status, 200);
  // With no shards, Files is null rather than an empty array and all stats are zero.
  EXPECT_EQ(empty.body, R"({"Result":{"Files":null,"Stats":{"MatchCount":0,"FileCount":0,)"
                        R"("FilesConsidered":0,"MatchLimitHit":false}}})");
  EXPECT_EQ(answer_list(R"({"Q": "r:x"})", shards).body, R"({"List":{"Repos":[]}})");
}

}  // namespace
}  // namespace dravik::zoekt
