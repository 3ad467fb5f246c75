// Which repository paths hold tests rather than the code they test: test,
// spec, fixture, mock, benchmark and type-test files and folders. Answers
// that list code rank such paths last. Pure; safe from any thread.
#pragma once

#include <string_view>

namespace dravik {

// True when a folder of `rel_path` ("/"-separated) or its file name says
// test: a folder or file-name part (split at ".", "_" and "-", ASCII case
// ignored) that is one of test, tests, spec, specs, fixture, fixtures,
// testdata, mock, mocks, bench, benches, benchmark, benchmarks or e2e
// ("test_url.py", "url_test.go", "ref.spec.ts", "api.test-d.ts",
// "__tests__/", "testdata/"), or a file name that is a capitalised word
// followed by Test, Tests or Spec, or Test followed by one ("ParserTest.java",
// "TestParser.cs"). Folders named testing or test-like words inside a name
// ("latest.py", "contest/") do not count.
bool is_test_path(std::string_view rel_path);

}  // namespace dravik
