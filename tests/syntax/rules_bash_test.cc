/*
 * Checks that the bash rule reports functions written both as `name()` and with the `function`
 * keyword, and nests an inner function under its enclosing one. The variable and the alias in the
 * source yield no rows.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

TEST(BashRule, FunctionsInBothSpellings) {
  constexpr std::string_view source =
      "#!/bin/bash\nNAME=world\nalias ll='ls -l'\ngreet() { echo \"hi $NAME\"; }\n"
      "function outer {\n    inner() { :; }\n}\n";
  const std::vector<Row> expected = {
      {"greet", "greet", "METHOD", "", 3, 0},
      {"outer", "outer", "METHOD", "", 4, 9},
      {"inner", "outer.inner", "METHOD", "outer", 5, 4},
  };
  EXPECT_EQ(extract_rows("bash", source), expected);
}

}  // namespace
}  // namespace dravik::syntax
