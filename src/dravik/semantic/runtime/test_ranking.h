// Tests rank below code in a hybrid search's answer.
//
// A question about what the code does is answered by the code: test, fixture,
// example, benchmark and type-test files (symbols::is_test_path, the rule
// the name resolution ranks by too) repeat its words and names, and would
// crowd it out of the first results. They keep their place only when the
// question asks about tests. Pure; safe on any thread.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/semantic/records.h"

namespace dravik::semantic {

// Whether a word of `query` names tests: test, tests, testing, tested,
// unittest, spec, specs, fixture, fixtures, mock, mocks, mocked, bench,
// benchmark, benchmarks, e2e or testcase (ASCII case ignored).
bool asks_about_tests(std::string_view query);

// Moves the hits whose file is a test path behind all others; each group
// keeps its order.
void rank_tests_last(std::vector<FusedHit>& hits);

}  // namespace dravik::semantic
