/*
 * Checks Python declaration extraction in two tests. One compares, row by row, a fixture of
 * classes, nested functions, lambdas bound to names, decorated functions and type aliases. The
 * other checks how decorators shape a definition's span.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract;
using testing::extract_rows;
using testing::Row;

// The import, `x = 1`, a lambda assigned to an attribute and a lambda inside a tuple assignment
// must yield no row.
constexpr std::string_view PYTHON_FIXTURE = R"(import os

class A(Base):
    def f(self):
        def inner():
            pass
        return inner

    g = lambda self: 1
    x = 1

@decorator
@other(1)
def decorated():
    pass

f = lambda x: x
obj.attr = lambda: 0
a, b = lambda: 0, 2
type Alias[T] = list[T]
type Simple = int

class Outer:
    class Inner:
        async def run(self): ...
)";

TEST(PythonRule, FixtureDeclarations) {
  const std::vector<Row> expected = {
      {"A", "A", "TYPE", "", 2, 6},
      {"f", "A.f", "METHOD", "A", 3, 8},
      {"inner", "A.f.inner", "METHOD", "A.f", 4, 12},
      {"g", "A.g", "METHOD", "A", 8, 4},
      {"decorated", "decorated", "METHOD", "", 13, 4},
      {"f", "f", "METHOD", "", 16, 0},
      // The first child of the "type" node, generic parameters included.
      {"Alias[T]", "Alias[T]", "TYPE", "", 19, 5},
      {"Simple", "Simple", "TYPE", "", 20, 5},
      {"Outer", "Outer", "TYPE", "", 22, 6},
      {"Inner", "Outer.Inner", "TYPE", "Outer", 23, 10},
      {"run", "Outer.Inner.run", "METHOD", "Outer.Inner", 24, 18},
  };
  EXPECT_EQ(extract_rows("python", PYTHON_FIXTURE), expected);
}

TEST(PythonRule, DecoratedDeclarationWidensBytesButKeepsItsOwnPosition) {
  constexpr std::string_view source = "x = 1\n@a\n@b\ndef f():\n    pass\n@c\ndef g(): pass\n";
  ParsedSyntax parsed = extract("python", source);
  ASSERT_EQ(parsed.symbols.size(), 2u);
  const Span& f = parsed.symbols[0].declaration;
  EXPECT_EQ(f.start_byte, 6);  // the first decorator
  EXPECT_EQ(f.end_byte, static_cast<std::int64_t>(source.find("@c")) - 1);
  EXPECT_EQ(f.start_line, 3);  // the definition itself
  EXPECT_EQ(f.start_character, 0);
  const Span& g = parsed.symbols[1].declaration;
  EXPECT_EQ(g.start_byte, static_cast<std::int64_t>(source.find("@c")));
  EXPECT_EQ(g.start_line, 6);
}

}  // namespace
}  // namespace dravik::syntax
