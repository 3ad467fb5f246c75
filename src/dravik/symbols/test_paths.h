// Which repository paths hold tests, fixtures, examples or benchmarks rather
// than the code they exercise. Answers list places outside such paths first,
// and may leave them out on request; the name resolution ranks definitions
// by the same rule.
//
// A pure function of the path text; thread-safe.
#pragma once

#include <string_view>

namespace dravik::symbols {

// True when `path` (relative, "/"-separated) has a directory named for
// tests, fixtures, examples or benchmarks ("tests", "__tests__", "testdata",
// "fixtures", "examples", "benchmarks", ... in any letter case), or a file
// name that test runners pick up ("test_x.py", "x_test.go", "x.spec.ts",
// "XTest.java", "conftest.py", ...), a type test ("x.test-d.ts") or an
// example of an interface ("port_example.h").
bool is_test_path(std::string_view path);

// True when a module or namespace called `name` holds tests: its name is one
// that is_test_path takes for a test directory ("tests", "test", "benches",
// ...).
bool is_test_module_name(std::string_view name);

}  // namespace dravik::symbols
