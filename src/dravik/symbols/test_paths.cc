#include "dravik/symbols/test_paths.h"

#include <array>
#include <string>

#include "dravik/base/text.h"

namespace dravik::symbols {
namespace {

constexpr std::array<std::string_view, 22> kTestFolders = {
    "test",       "tests",    "testing",   "__tests__", "__test__", "spec",
    "specs",      "testdata", "test_data", "fixture",   "fixtures", "__fixtures__",
    "__mocks__",  "example",  "examples",  "bench",     "benches",  "benchmark",
    "benchmarks", "e2e",      "testsuite", "unittests"};

bool is_test_folder(std::string_view folder) {
  const std::string lower = text::ascii_lower(folder);
  for (std::string_view name : kTestFolders) {
    if (lower == name) return true;
  }
  return false;
}

bool is_test_file(std::string_view file) {
  if (file == "conftest.py") return true;
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view stem = file.substr(0, dot);
  if (stem.starts_with("test_") || stem.ends_with("_test") || stem.ends_with("_tests") ||
      stem.ends_with("_spec")) {
    return true;
  }
  // "x.test.ts", "x.spec.js", "x.bench.ts"
  for (std::string_view infix : {".test", ".spec", ".bench"}) {
    if (stem.ends_with(infix)) return true;
  }
  // "FooTest.java", "FooTests.kt"
  for (std::string_view tail : {"Test", "Tests"}) {
    if (stem.size() > tail.size() && stem.ends_with(tail)) {
      const char before = stem[stem.size() - tail.size() - 1];
      if (before != '_' && before != '-' && before != '.') return true;
    }
  }
  return false;
}

}  // namespace

bool is_test_path(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) return is_test_file(path.substr(start));
    if (is_test_folder(path.substr(start, slash - start))) return true;
    start = slash + 1;
  }
}

}  // namespace dravik::symbols
