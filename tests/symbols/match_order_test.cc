#include "dravik/symbols/match_order.h"

#include <gtest/gtest.h>

namespace dravik::symbols {
namespace {

// Each criterion decides before every later one: the better match of each
// pair ties on the criteria before it, wins on it and loses on all after it
// (the exact case of a definition, or of a package's binding, comes first).
TEST(MatchOrderTest, EachCriterionOutweighsTheOnesAfterIt) {
  struct Case {
    std::string criterion;
    MatchRank better;
    MatchRank worse;
  };
  MatchRank strong;  // wins on every criterion
  strong.in_repository = true;
  strong.in_tests = false;
  strong.nesting = Nesting::top_level;
  strong.exact_case = true;
  strong.callable = true;
  strong.references = 50;
  strong.indexed = true;
  strong.has_body = true;
  strong.segments = 1;
  strong.path = "a.py";
  strong.line = 1;
  auto with = [&](auto change) {
    MatchRank rank = strong;
    change(rank);
    return rank;
  };
  const std::vector<Case> cases = {
      {"a package's binding of the exact name",
       {.nesting = Nesting::local, .exact_case = true, .bound = true},
       with([](MatchRank& r) { r.exact_case = false; })},
      {"defined in the repository",
       {.in_repository = true, .in_tests = true, .nesting = Nesting::local},
       with([](MatchRank& r) { r.in_repository = false; })},
      {"outside built output",
       {.in_repository = true,
        .in_tests = true,
        .in_stub = true,
        .nesting = Nesting::local,
        .exact_case = true},
       with([](MatchRank& r) { r.in_built_output = true; })},
      {"outside tests",
       {.in_repository = true, .in_stub = true, .nesting = Nesting::local, .exact_case = true},
       with([](MatchRank& r) { r.in_tests = true; })},
      {"an implementation before a stub",
       {.in_repository = true, .nesting = Nesting::local, .exact_case = true},
       with([](MatchRank& r) { r.in_stub = true; })},
      {"top-level", {.in_repository = true, .exact_case = true}, with([](MatchRank& r) {
         r.nesting = Nesting::member;
       })},
      {"member before local",
       {.in_repository = true, .nesting = Nesting::member, .exact_case = true},
       with([](MatchRank& r) { r.nesting = Nesting::local; })},
      // A definition of the exact name before any other case, nested as it
      // may be.
      {"exact case",
       {.in_repository = true, .in_stub = true, .nesting = Nesting::local, .exact_case = true},
       with([](MatchRank& r) { r.exact_case = false; })},
      {"a function, method or property before a variable",
       {.in_repository = true, .exact_case = true, .callable = true},
       with([](MatchRank& r) { r.callable = false; })},
      {"more references",
       {.in_repository = true, .exact_case = true, .callable = true, .references = 2},
       with([](MatchRank& r) { r.references = 1; })},
      {"indexed by SCIP",
       {.in_repository = true,
        .exact_case = true,
        .callable = true,
        .references = 50,
        .indexed = true},
       with([](MatchRank& r) { r.indexed = false; })},
      {"a body",
       {.in_repository = true,
        .exact_case = true,
        .callable = true,
        .references = 50,
        .indexed = true,
        .has_body = true,
        .segments = 9},
       with([](MatchRank& r) { r.has_body = false; })},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ranks_before(c.better, c.worse)) << c.criterion;
    EXPECT_FALSE(ranks_before(c.worse, c.better)) << c.criterion;
  }
  EXPECT_FALSE(ranks_before(strong, strong));
  // In tests, the exact case does not outweigh the code's own definitions.
  MatchRank test_exact = strong;
  test_exact.in_tests = true;
  MatchRank code_other_case = strong;
  code_other_case.exact_case = false;
  EXPECT_TRUE(ranks_before(code_other_case, test_exact));
}

}  // namespace
}  // namespace dravik::symbols
