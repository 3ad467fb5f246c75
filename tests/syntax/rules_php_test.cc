/*
 * Checks PHP declaration extraction against expected rows, compared as whole vectors in output
 * order. The fixture's bodiless namespace header qualifies everything after it. The second test
 * shows a braced namespace qualifying only its own body, and an unnamed block qualifying nothing.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view PHP_FIXTURE = R"(<?php
namespace App\Models;

interface Named {}
trait Greets {}
enum Status { case On; }

class User {
    function save() {
        $handler = function ($x) {};
        $this->h = function () {};
        $n = 5;
    }
}

function helper() {}
$f = fn($x) => $x;
namespace Other;
class Admin {}
)";

TEST(PhpRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      // A namespace is named by its first segment.
      {"App", "App", "NAMESPACE", "", 1, 10},
      {"Named", "App.Named", "TYPE", "App", 3, 10},
      {"Greets", "App.Greets", "TYPE", "App", 4, 6},
      {"Status", "App.Status", "TYPE", "App", 5, 5},
      {"User", "App.User", "TYPE", "App", 7, 6},
      {"save", "App.User.save", "METHOD", "App.User", 8, 13},
      // Named without the dollar sign; property targets give nothing.
      {"handler", "App.User.save.handler", "METHOD", "App.User.save", 9, 9},
      {"helper", "App.helper", "METHOD", "App", 15, 9},
      {"f", "App.f", "METHOD", "App", 16, 1},
      // A later header extends the qualification the earlier one set.
      {"Other", "App.Other", "NAMESPACE", "App", 17, 10},
      {"Admin", "App.Other.Admin", "TYPE", "App.Other", 18, 6},
  };
  EXPECT_EQ(extract_rows("php", PHP_FIXTURE), expected);
}

TEST(PhpRule, BracedNamespacesQualifyOnlyTheirBody) {
  // Plain sits in `namespace {`, so its row has no qualifier and no parent.
  constexpr std::string_view source =
      "<?php\nnamespace App {\n    class User {}\n}\nnamespace {\n    class Plain {}\n}\n";
  const std::vector<Row> expected = {
      {"App", "App", "NAMESPACE", "", 1, 10},
      {"User", "App.User", "TYPE", "App", 2, 10},
      {"Plain", "Plain", "TYPE", "", 5, 10},
  };
  EXPECT_EQ(extract_rows("php", source), expected);
}

}  // namespace
}  // namespace dravik::syntax
