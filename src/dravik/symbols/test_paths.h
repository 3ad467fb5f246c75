// Which files of a repository hold tests, fixtures, examples or benchmarks
// rather than the code they exercise: answers list the repository's own code
// before them. Pure and thread-safe.
#pragma once

#include <string_view>

namespace dravik::symbols {

// True when the repository-relative, "/"-separated `path` lies in a folder
// named for tests, fixtures, examples or benchmarks ("tests", "__tests__",
// "testdata", "fixtures", "examples", "bench", ...; case ignored) or is a
// test file by the naming rule of its language ("test_x.py", "x_test.py",
// "x_test.go", "x_test.cc", "x.test.ts", "x.spec.js", "x_spec.rb",
// "XTest.java", "conftest.py").
bool is_test_path(std::string_view path);

}  // namespace dravik::symbols
