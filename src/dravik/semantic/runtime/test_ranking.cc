#include "dravik/semantic/runtime/test_ranking.h"

#include <algorithm>
#include <array>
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
    if (std::find(words.begin(), words.end(), lower) != words.end()) return true;
  }
  return false;
}

void rank_tests_last(std::vector<FusedHit>& hits) {
  std::stable_partition(hits.begin(), hits.end(),
                        [](const FusedHit& hit) { return !symbols::is_test_path(hit.file_path); });
}

}  // namespace dravik::semantic
