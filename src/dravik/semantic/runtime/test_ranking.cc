/*
 * Moves test code behind other code in hybrid search hits. asks_about_tests matches the query's
 * words against a fixed list; test_blocks turns the snapshot's namespace symbols with test module
 * names into 1-based line spans for each hit file; rank_tests_last uses those spans and the test
 * path rule to split the hits stably.
 */
#include "dravik/semantic/runtime/test_ranking.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "dravik/base/text.h"
#include "dravik/namefinder/extract_tokens.h"
#include "dravik/symbols/test_paths.h"

namespace dravik::semantic {

bool asks_about_tests(std::string_view query) {
  static constexpr std::array<std::string_view, 17> words = {
      "test",  "tests",     "testing",    "tested", "unittest", "spec",
      "specs", "fixture",   "fixtures",   "mock",   "mocks",    "mocked",
      "bench", "benchmark", "benchmarks", "e2e",    "testcase",
  };
  for (std::string_view word : namefinder::query_words(query)) {
    const std::string lower = text::ascii_lower(word);
    // The list is all lowercase and each word is lowered first, so "Tests" and "MOCK" match too.
    if (std::find(words.begin(), words.end(), lower) != words.end()) return true;
  }
  return false;
}

TestBlocks test_blocks(sqlite::Database& snapshot, const std::vector<FusedHit>& hits) {
  TestBlocks blocks;
  try {
    auto statement = snapshot.prepare(
        "SELECT name, declaration_start_line, declaration_end_line, declaration_end_character"
        " FROM syntax_symbols WHERE file_path = ? AND kind = 'NAMESPACE'");
    std::set<std::string> asked;
    for (const FusedHit& hit : hits) {
      // Each file is queried once, however many hits it has.
      if (!asked.insert(hit.file_path).second) continue;
      statement.reset();
      statement.bind_all(hit.file_path);
      while (statement.step()) {
        if (!symbols::is_test_module_name(statement.column_text(0))) continue;
        // Rows count lines from 0; a span ending at a line's start ends on
        // the line before.
        const std::int64_t end_row = statement.column_int64(2);
        blocks[hit.file_path].emplace_back(statement.column_int64(1) + 1,
                                           statement.column_int64(3) == 0 ? end_row : end_row + 1);
      }
    }
  } catch (const std::exception&) {
    // Any failure drops every block found so far, so only test paths are moved then.
    return {};
  }
  return blocks;
}

void rank_tests_last(std::vector<FusedHit>& hits, const TestBlocks& blocks) {
  const auto in_code = [&](const FusedHit& hit) {
    if (symbols::is_test_path(hit.file_path)) return false;
    const auto found = blocks.find(hit.file_path);
    if (found == blocks.end()) return true;
    const std::int64_t lines = hit.end_line - hit.start_line + 1;
    for (const auto& [start, end] : found->second) {
      const std::int64_t inside = std::min(end, hit.end_line) - std::max(start, hit.start_line) + 1;
      if (2 * inside > lines) return false;
    }
    return true;
  };
  std::stable_partition(hits.begin(), hits.end(), in_code);
}

}  // namespace dravik::semantic
