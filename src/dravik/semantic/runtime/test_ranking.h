// Tests rank below code in a hybrid search's answer.
//
// A question about what the code does is answered by the code: test, fixture,
// example, benchmark and type-test files (symbols::is_test_path, the rule
// the name resolution ranks by too) repeat its words and names, and would
// crowd it out of the first results. So do tests inside a source file, in a
// module named for tests (symbols::is_test_module_name: Rust's
// `#[cfg(test)] mod tests`), which the snapshot's syntax table locates. Tests
// keep their place only when the question asks about them.
// test_blocks() reads the snapshot it is given; the rest is pure. Safe on any
// thread that may use that snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {

// Line spans (1-based, inclusive) of the modules named for tests, by file.
using TestBlocks = std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>>;

// Whether a word of `query` names tests: test, tests, testing, tested,
// unittest, spec, specs, fixture, fixtures, mock, mocks, mocked, bench,
// benchmark, benchmarks, e2e or testcase (ASCII case ignored).
bool asks_about_tests(std::string_view query);

// The test blocks that `snapshot`'s syntax_symbols declare in the files of
// `hits`; none when the snapshot cannot answer.
TestBlocks test_blocks(sqlite::Database& snapshot, const std::vector<FusedHit>& hits);

// Moves the hits in tests behind all others, each group keeping its order: a
// hit is in tests when its file is a test path, or when more than half of
// its lines lie in one of `blocks`.
void rank_tests_last(std::vector<FusedHit>& hits, const TestBlocks& blocks = {});

}  // namespace dravik::semantic
