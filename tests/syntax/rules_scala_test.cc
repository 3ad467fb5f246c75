/*
 * Checks Scala declaration extraction in two tests. The fixture has chained package clauses,
 * classes, case classes, traits, objects and a package object. The second test shows how a package
 * with a body differs from one without.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

// `val n`, the tuple pattern and the `var` bound to a function must add nothing. `package object
// util` gives a TYPE.
constexpr std::string_view SCALA_FIXTURE = R"(package a
package b

class C(x: Int) {
  def f(): Int = 1
  def g(y: Int): Int
  val h = (y: Int) => y
  val n = 1
  val (p, q) = (1, 2)
  var v = (y: Int) => y
}

case class Point(x: Int, y: Int)
trait T { type U }
object O { def run(): Unit = () }
package object util {}
)";

TEST(ScalaRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      // Bodiless package clauses chain.
      {"a", "a", "NAMESPACE", "", 0, 8},
      {"b", "a.b", "NAMESPACE", "a", 1, 8},
      {"C", "a.b.C", "TYPE", "a.b", 3, 6},
      {"f", "a.b.C.f", "METHOD", "a.b.C", 4, 6},
      {"g", "a.b.C.g", "METHOD", "a.b.C", 5, 6},
      // Only a val bound to an anonymous function; never a var.
      {"h", "a.b.C.h", "METHOD", "a.b.C", 6, 6},
      {"Point", "a.b.Point", "TYPE", "a.b", 12, 11},
      {"T", "a.b.T", "TYPE", "a.b", 13, 6},
      {"U", "a.b.T.U", "TYPE", "a.b.T", 13, 15},
      {"O", "a.b.O", "TYPE", "a.b", 14, 7},
      {"run", "a.b.O.run", "METHOD", "a.b.O", 14, 15},
      {"util", "a.b.util", "TYPE", "a.b", 15, 15},
  };
  EXPECT_EQ(extract_rows("scala", SCALA_FIXTURE), expected);
}

TEST(ScalaRule, PackageWithBodyQualifiesOnlyItsBody) {
  // `package a {` qualifies only C, so D is top-level. The later `package a.b` is one namespace
  // named a.b and is not nested in the earlier braced a.
  constexpr std::string_view source = "package a {\n  class C\n}\nclass D\npackage a.b\nclass E\n";
  const std::vector<Row> expected = {
      {"a", "a", "NAMESPACE", "", 0, 8},   {"C", "a.C", "TYPE", "a", 1, 8},
      {"D", "D", "TYPE", "", 3, 6},        {"a.b", "a.b", "NAMESPACE", "", 4, 8},
      {"E", "a.b.E", "TYPE", "a.b", 5, 6},
  };
  EXPECT_EQ(extract_rows("scala", source), expected);
}

}  // namespace
}  // namespace dravik::syntax
