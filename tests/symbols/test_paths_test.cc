/*
 * Checks is_test_path, which tells paths of tests, fixtures, examples and benchmarks from ordinary
 * code by directory and file-name markers, and is_test_module_name, which does the same for a
 * single module name.
 */
#include "dravik/symbols/test_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(TestPaths, TellsTestsFixturesExamplesAndBenchmarksFromCode) {
  const std::pair<const char*, bool> cases[] = {
      {"tests/test_main.py", true},
      {"pydantic/main.py", false},
      {"packages/runtime-core/__tests__/apiWatch.spec.ts", true},
      {"src/Tests/Helpers.cs", true},
      {"testdata/input.go", true},
      {"internal/fixtures/repo.ts", true},
      {"examples/basic/main.rs", true},
      {"benches/search.rs", true},
      {"port/port_example.h", true},
      {"pkg/server/handler_test.go", true},
      {"lib/util.test.js", true},
      {"src/Parser.spec.tsx", true},
      {"packages/dts-test/ref.test-d.ts", true},
      {"src/main/java/org/x/ParserTest.java", true},
      {"conftest.py", true},
      {"test_x.py", true},
      // Names that only look alike.
      {"src/latest.py", false},
      {"src/Contest.java", false},
      {"src/testament/book.py", false},
      {"lib/attestation.ts", false},
      {"", false},
  };
  // The look-alike cases show that a marker only counts as a whole name part or affix: latest.py,
  // Contest.java and attestation.ts hold 'test' inside a word and stay code.
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(dravik::symbols::is_test_path(path), expected) << path;
  }
}

TEST(TestPaths, ModulesNamedForTests) {
  // A module name counts only as a whole name, 'Tests' as well as 'tests'. 'testing_util' and a
  // path such as 'tests/x' are not test modules.
  const std::pair<const char*, bool> cases[] = {
      {"tests", true},  {"test", true},          {"benches", true}, {"Tests", true},
      {"parse", false}, {"testing_util", false}, {"", false},       {"tests/x", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(dravik::symbols::is_test_module_name(name), expected) << name;
  }
}

}  // namespace
