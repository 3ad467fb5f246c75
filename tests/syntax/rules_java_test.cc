/*
 * Checks the Java rule's rows for packages, modules, classes, records, annotation types, enums,
 * fields and methods. It also checks the byte spans and the parent link of a package header. One
 * fixture covers the common shapes, and table-driven cases isolate fields, constants and enum
 * constant bodies.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract;
using testing::extract_rows;
using testing::Row;

constexpr std::string_view JAVA_FIXTURE = R"(package a.b;

import java.util.List;

public class C {
    private int field = 1;

    public C() {}

    void m() {
        Runnable r = new Runnable() {
            public void run() {}
        };
    }

    interface Inner { void call(); }
}

record Point(int x, int y) {
    Point {}
}

@interface A {
    String value() default "";
}

enum Color { RED, GREEN; int shade; }
)";

TEST(JavaRule, FixtureDeclarations) {
  // The package name is both the qualifier and the parent of every top-level type, and "field"
  // starts at character 16 after "    private int ".
  const std::vector<Row> expected = {
      {"a.b", "a.b", "NAMESPACE", "", 0, 8},
      {"C", "a.b.C", "TYPE", "a.b", 4, 13},
      {"field", "a.b.C.field", "TERM", "a.b.C", 5, 16},
      {"C", "a.b.C.C", "METHOD", "a.b.C", 7, 11},
      {"m", "a.b.C.m", "METHOD", "a.b.C", 9, 9},
      // The anonymous class is no symbol; its method belongs to m.
      {"run", "a.b.C.m.run", "METHOD", "a.b.C.m", 11, 24},
      {"Inner", "a.b.C.Inner", "TYPE", "a.b.C", 15, 14},
      {"call", "a.b.C.Inner.call", "METHOD", "a.b.C.Inner", 15, 27},
      {"Point", "a.b.Point", "TYPE", "a.b", 18, 7},
      // Record components are the record's fields.
      {"x", "a.b.Point.x", "TERM", "a.b.Point", 18, 17},
      {"y", "a.b.Point.y", "TERM", "a.b.Point", 18, 24},
      {"Point", "a.b.Point.Point", "METHOD", "a.b.Point", 19, 4},
      {"A", "a.b.A", "TYPE", "a.b", 22, 11},
      {"value", "a.b.A.value", "METHOD", "a.b.A", 23, 11},
      {"Color", "a.b.Color", "TYPE", "a.b", 26, 5},
      {"RED", "a.b.Color.RED", "TERM", "a.b.Color", 26, 13},
      {"GREEN", "a.b.Color.GREEN", "TERM", "a.b.Color", 26, 18},
      {"shade", "a.b.Color.shade", "TERM", "a.b.Color", 26, 29},
  };
  EXPECT_EQ(extract_rows("java", JAVA_FIXTURE), expected);
}

TEST(JavaRule, FieldsConstantsAndEnumConstantBodies) {
  const std::vector<std::pair<std::string_view, std::vector<Row>>> cases = {
      // Each name of a declaration with several; a local variable is none.
      {"class F { static final int A = 1, B; void m() { int local = 0; } }\n",
       {{"F", "F", "TYPE", "", 0, 6},
        {"A", "F.A", "TERM", "F", 0, 27},
        {"B", "F.B", "TERM", "F", 0, 34},
        {"m", "F.m", "METHOD", "F", 0, 42}}},
      // An interface's constants.
      {"interface I { int LIMIT = 3; }\n",
       {{"I", "I", "TYPE", "", 0, 10}, {"LIMIT", "I.LIMIT", "TERM", "I", 0, 18}}},
      // A method of an enum constant's body belongs to the constant.
      {"enum S { INITIAL { void run() { go(); } }; abstract void run(); }\n",
       {{"S", "S", "TYPE", "", 0, 5},
        {"INITIAL", "S.INITIAL", "TERM", "S", 0, 9},
        {"run", "S.INITIAL.run", "METHOD", "S.INITIAL", 0, 24},
        {"run", "S.run", "METHOD", "S", 0, 57}}},
      // A parameter of a method or constructor is no field.
      {"record R(String name) { R(int n) { this(\"\"); } void m(int p) {} }\n",
       {{"R", "R", "TYPE", "", 0, 7},
        {"name", "R.name", "TERM", "R", 0, 16},
        {"R", "R.R", "METHOD", "R", 0, 24},
        {"m", "R.m", "METHOD", "R", 0, 52}}},
  };
  for (const auto& [source, expected] : cases) {
    // Streaming the source names the failing case, since the cases share one test.
    EXPECT_EQ(extract_rows("java", source), expected) << source;
  }
}

TEST(JavaRule, PackageHeaderSpansTheWholeDeclaration) {
  ParsedSyntax parsed = extract("java", "package a.b;\nclass C {}\n");
  // The assertion stops the test before the index reads below if the row count is wrong.
  ASSERT_EQ(parsed.symbols.size(), 2u);
  const SyntaxSymbol& package = parsed.symbols[0];
  EXPECT_EQ(package.declaration.start_byte, 0);
  // "package a.b;" is 12 bytes, so the declaration covers the whole statement through the
  // semicolon with an exclusive end. The selection, 8 to 11, covers only "a.b".
  EXPECT_EQ(package.declaration.end_byte, 12);
  EXPECT_EQ(package.selection.start_byte, 8);
  EXPECT_EQ(package.selection.end_byte, 11);
  // The class links to the package by its symbol, not just by the "a.b" prefix of its qualified
  // name.
  EXPECT_EQ(parsed.symbols[1].parent_symbol, package.symbol);
}

TEST(JavaRule, SingleIdentifierPackageAndModules) {
  EXPECT_EQ(extract_rows("java", "package single;\nclass D {}\n"),
            (std::vector<Row>{{"single", "single", "NAMESPACE", "", 0, 8},
                              {"D", "single.D", "TYPE", "single", 1, 6}}));
  // Without a package clause a type stays unqualified. The module name starts after "module ", at
  // character 7.
  EXPECT_EQ(extract_rows("java", "class D {}\n"), (std::vector<Row>{{"D", "D", "TYPE", "", 0, 6}}));
  // A module is an ordinary declaration; its directives declare nothing.
  EXPECT_EQ(extract_rows("java", "module com.example.app {\n    requires java.base;\n}\n"),
            (std::vector<Row>{{"com.example.app", "com.example.app", "NAMESPACE", "", 0, 7}}));
}

}  // namespace
}  // namespace dravik::syntax
