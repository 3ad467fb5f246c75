/*
 * Decides whether a relative, "/"-separated path holds test, fixture, example or benchmark
 * material by walking its components. Each directory component is lower-cased and compared against
 * a fixed list of directory names, and only the final component goes through the file-name rules.
 * is_test_module_name reuses the directory check by appending "/", so a bare name is judged as a
 * directory and never as a file.
 */
#include "dravik/symbols/test_paths.h"

#include <algorithm>
#include <array>
#include <string>

#include "dravik/base/text.h"

namespace dravik::symbols {
namespace {

constexpr std::array<std::string_view, 19> kTestDirectories = {
    "test",     "tests",     "__tests__",  "testing",  "testdata",     "test_data", "spec",
    "specs",    "e2e",       "fixture",    "fixtures", "__fixtures__", "__mocks__", "example",
    "examples", "benchmark", "benchmarks", "bench",    "benches"};

// Splits the lower-cased name at its first dot. For example, "foo_test.go" gives stem "foo_test"
// and extensions ".go", while "x.test-d.ts" gives stem "x" and extensions ".test-d.ts", which
// matches ".test-d.". A name without a dot gets empty extensions.
bool is_test_file(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  if (lower == "conftest.py") return true;
  const std::size_t dot = lower.find('.');
  const std::string_view stem = std::string_view(lower).substr(0, dot);
  const std::string_view extensions =
      dot == std::string::npos ? std::string_view() : std::string_view(lower).substr(dot);
  if (stem.starts_with("test_") || stem.ends_with("_test") || stem.ends_with("_tests") ||
      stem.ends_with("_spec") || stem.ends_with("_bench") || stem.ends_with("_example")) {
    return true;
  }
  if (extensions.starts_with(".test.") || extensions.starts_with(".spec.") ||
      extensions.starts_with(".bench.") || extensions.starts_with(".test-d.")) {
    return true;
  }
  // Java, Kotlin, C#: FooTest.java, FooTests.kt (the original case decides,
  // so "Contest.java" is no test).
  const std::string_view original_stem = name.substr(0, std::min(name.find('.'), name.size()));
  // The length check rejects a stem of exactly "Test", while "FooTest" from "FooTest.java" passes.
  return original_stem.size() > 4 &&
         (original_stem.ends_with("Test") || original_stem.ends_with("Tests"));
}

}  // namespace

bool is_test_path(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    // When no slash is left, slash - start wraps around, but substr clamps the length, so the
    // component is the rest of the path.
    const std::string_view component = path.substr(start, slash - start);
    if (slash == std::string_view::npos) return is_test_file(component);
    const std::string lower = text::ascii_lower(component);
    if (std::find(kTestDirectories.begin(), kTestDirectories.end(), lower) !=
        kTestDirectories.end()) {
      return true;
    }
    start = slash + 1;
  }
}

// For "tests", the path becomes "tests/": "tests" is checked as a directory, and the empty file
// name after it matches no file rule.
bool is_test_module_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         is_test_path(std::string(name) + "/");
}

}  // namespace dravik::symbols
