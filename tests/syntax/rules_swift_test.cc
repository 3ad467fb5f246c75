#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view SWIFT_FIXTURE = R"(struct S {
    func f() {}
    var onTap = { print(1) }
}

protocol P {
    associatedtype T
    func g()
}

extension Foo {
    func bar() {}
}

extension Array<Int> {
    func sum() {}
}

extension Outer.Inner {
    func nested() {}
}

class C {}
enum E { case one }
actor Worker {}
typealias Callback = () -> Void

let handler = { print(1) }
let n = 1
let (a, b) = (1, 2)
)";

TEST(SwiftRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      {"S", "S", "TYPE", "", 0, 7},
      {"f", "S.f", "METHOD", "S", 1, 9},
      {"onTap", "S.onTap", "METHOD", "S", 2, 8},
      {"P", "P", "TYPE", "", 5, 9},
      {"T", "P.T", "TYPE", "P", 6, 19},
      {"g", "P.g", "METHOD", "P", 7, 9},
      // Extensions are no symbols and give no parent; generic arguments are
      // dropped and every component of a dotted type is kept.
      {"bar", "Foo.bar", "METHOD", "", 11, 9},
      {"sum", "Array.sum", "METHOD", "", 15, 9},
      {"nested", "Outer.Inner.nested", "METHOD", "", 19, 9},
      {"C", "C", "TYPE", "", 22, 6},
      {"E", "E", "TYPE", "", 23, 5},
      {"Worker", "Worker", "TYPE", "", 24, 6},
      {"Callback", "Callback", "TYPE", "", 25, 10},
      {"handler", "handler", "METHOD", "", 27, 4},
  };
  EXPECT_EQ(extract_rows("swift", SWIFT_FIXTURE), expected);
}

TEST(SwiftRule, BrokenTypeNamesNameNothing) {
  // Error recovery leaves an empty, unflagged name node here: neither the
  // struct nor the extension may contribute an empty name or qualifier.
  constexpr std::string_view source =
      "struct : P {\n    func f() {}\n}\nextension : P {\n    func g() {}\n}\n";
  ParsedSyntax parsed = testing::extract("swift", source);
  EXPECT_EQ(parsed.state, ParseState::partial);
  EXPECT_EQ(testing::rows_of(parsed.symbols),
            (std::vector<Row>{{"f", "f", "METHOD", "", 1, 9}, {"g", "g", "METHOD", "", 4, 9}}));
}

}  // namespace
}  // namespace dravik::syntax
