/*
 * Checks TypeScript declaration extraction across several tests. The fixture covers dotted
 * namespaces, ambient modules, interfaces with method and construct signatures, abstract classes,
 * enums and named arrow functions. Further tests check that tsx goes through the same rule and how
 * an export keyword shapes a declaration's range.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract;
using testing::extract_rows;
using testing::Row;

// `count: number = 1` must add nothing, while the class field `handler`, bound to an arrow
// function, is a method.
constexpr std::string_view TYPESCRIPT_FIXTURE = R"(namespace N {
  interface I { m(): void; new (x: number): I; }
}
namespace A.B { type T = number; }
declare module "ext" {
  function sig(x: number): string;
}
export interface Exported {}
abstract class Shape {
  abstract area(): number;
  handler = () => 0;
  count: number = 1;
}
enum Color { Red }
class Plain { run() {} }
const arrow = (x: number) => x;
)";

TEST(TypeScriptRule, FixtureDeclarations) {
  // The ambient module keeps its quotes in the name, and the construct signature is named `new`.
  const std::vector<Row> expected = {
      {"N", "N", "NAMESPACE", "", 0, 10},
      {"I", "N.I", "TYPE", "N", 1, 12},
      {"m", "N.I.m", "METHOD", "N.I", 1, 16},
      {"new", "N.I.new", "METHOD", "N.I", 1, 27},
      {"A.B", "A.B", "NAMESPACE", "", 3, 10},
      {"T", "A.B.T", "TYPE", "A.B", 3, 21},
      {"\"ext\"", "\"ext\"", "NAMESPACE", "", 4, 15},
      {"sig", "\"ext\".sig", "METHOD", "\"ext\"", 5, 11},
      {"Exported", "Exported", "TYPE", "", 7, 17},
      {"Shape", "Shape", "TYPE", "", 8, 15},
      {"area", "Shape.area", "METHOD", "Shape", 9, 11},
      {"handler", "Shape.handler", "METHOD", "Shape", 10, 2},
      {"Color", "Color", "TYPE", "", 13, 5},
      {"Plain", "Plain", "TYPE", "", 14, 6},
      {"run", "Plain.run", "METHOD", "Plain", 14, 14},
      {"arrow", "arrow", "METHOD", "", 15, 6},
  };
  EXPECT_EQ(extract_rows("typescript", TYPESCRIPT_FIXTURE), expected);
}

TEST(TypeScriptRule, TsxUsesTheSameRule) {
  // The arrow passed to onClick is bound to no name and yields no row.
  constexpr std::string_view source =
      "export function App() { return <div onClick={() => 1} />; }\n"
      "const Button = () => <button/>;\n";
  const std::vector<Row> expected = {
      {"App", "App", "METHOD", "", 0, 16},
      {"Button", "Button", "METHOD", "", 1, 6},
  };
  ParsedSyntax parsed = extract("tsx", source);
  EXPECT_EQ(parsed.state, ParseState::parsed);
  EXPECT_EQ(testing::rows_of(parsed.symbols), expected);
}

// The declaration's bytes start at `export` (byte 0), but its start character stays at
// `interface`, column 7.
TEST(TypeScriptRule, ExportedInterfaceRangeIncludesTheExportKeyword) {
  ParsedSyntax parsed = extract("typescript", "export interface I {}\n");
  ASSERT_EQ(parsed.symbols.size(), 1u);
  EXPECT_EQ(parsed.symbols[0].declaration.start_byte, 0);
  EXPECT_EQ(parsed.symbols[0].declaration.start_character, 7);
}

}  // namespace
}  // namespace dravik::syntax
