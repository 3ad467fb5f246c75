/*
 * Decides whether a path is test code: each folder and the file name are cut into words checked
 * against TEST_WORDS, and the file name's stem is also checked for a camel-case test name.
 */
#include "dravik/base/test_paths.h"

#include <algorithm>
#include <array>

#include "dravik/base/text.h"

namespace dravik {
namespace {

constexpr std::array<std::string_view, 14> TEST_WORDS = {
    "test", "tests", "spec",  "specs",   "fixture",   "fixtures",   "testdata",
    "mock", "mocks", "bench", "benches", "benchmark", "benchmarks", "e2e",
};

bool has_test_word(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  std::size_t start = 0;
  // "__tests__" splits into "", "", "tests", "", ""; empty parts never match, and a start past the
  // size ends the loop.
  while (start <= lower.size()) {
    std::size_t end = lower.find_first_of("._-", start);
    if (end == std::string::npos) end = lower.size();
    const std::string_view part = std::string_view(lower).substr(start, end - start);
    if (std::find(TEST_WORDS.begin(), TEST_WORDS.end(), part) != TEST_WORDS.end()) return true;
    start = end + 1;
  }
  return false;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// "ParserTest", "ParserTests", "ParserSpec", "TestParser".
bool is_camel_test_name(std::string_view stem) {
  for (std::string_view suffix : {"Test", "Tests", "Spec"}) {
    // The suffix must follow a lower-case letter, as "ParserTest" has 'r' before "Test"; matching
    // is case-sensitive, so "Contest" fails.
    if (stem.size() > suffix.size() && stem.ends_with(suffix) &&
        is_lower(stem[stem.size() - suffix.size() - 1])) {
      return true;
    }
  }
  return stem.size() > 4 && stem.starts_with("Test") && is_upper(stem[4]);
}

}  // namespace

bool is_test_path(std::string_view rel_path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = rel_path.find('/', start);
    // With no slash left, slash - start wraps to a huge count that substr clamps, so part is the
    // file name.
    const std::string_view part = rel_path.substr(start, slash - start);
    if (slash == std::string_view::npos) {
      const std::size_t dot = part.find('.');
      // Only the file name gets the camel-case check, on its text before the first dot.
      return has_test_word(part) || is_camel_test_name(part.substr(0, dot));
    }
    if (has_test_word(part)) return true;
    start = slash + 1;
  }
}

}  // namespace dravik
