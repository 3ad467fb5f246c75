/*
 * Checks the JavaScript rule's rows for classes, functions, callable variables, object literal
 * members and CommonJS or prototype member assignments. It also checks how an export statement and
 * a single declarator set the declaration's byte range, line and character. TypeScript is checked
 * once against the same member-assignment behaviour.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract;
using testing::extract_rows;
using testing::Row;

constexpr std::string_view JAVASCRIPT_FIXTURE = R"(class A {
  m() {}
  #priv = () => 1;
  field = 5;
  static s = function () {};
}
function f() {}
function* gen() {}
const g = function h() {};
const arrow = () => 1;
const C = class { inner() {} };
const {a} = () => 1;
const n = 5;
const obj = {
  key: () => 1,
  'quoted': function () {},
  "double": function* () {},
  42: () => 1,
  [computed]: () => 1,
  short() {},
};
export default class {}
export function exported() {}
)";

TEST(JavaScriptRule, FixtureDeclarations) {
  // field, n, the destructured {a}, the numeric key 42, the computed key and the anonymous
  // default-exported class all yield no row. A named function expression such as h nests under the
  // variable it is assigned to.
  const std::vector<Row> expected = {
      {"A", "A", "TYPE", "", 0, 6},
      {"m", "A.m", "METHOD", "A", 1, 2},
      {"#priv", "A.#priv", "METHOD", "A", 2, 2},
      {"s", "A.s", "METHOD", "A", 4, 9},
      {"f", "f", "METHOD", "", 6, 9},
      {"gen", "gen", "METHOD", "", 7, 10},
      {"g", "g", "METHOD", "", 8, 6},
      {"h", "g.h", "METHOD", "g", 8, 19},
      {"arrow", "arrow", "METHOD", "", 9, 6},
      {"C", "C", "TYPE", "", 10, 6},
      {"inner", "C.inner", "METHOD", "C", 10, 18},
      // An object literal's members, qualified by the object's name.
      {"key", "obj.key", "METHOD", "", 14, 2},
      {"'quoted'", "obj.'quoted'", "METHOD", "", 15, 2},
      {"\"double\"", "obj.\"double\"", "METHOD", "", 16, 2},
      {"short", "obj.short", "METHOD", "", 19, 2},
      {"exported", "exported", "METHOD", "", 22, 16},
  };
  EXPECT_EQ(extract_rows("javascript", JAVASCRIPT_FIXTURE), expected);
}

// CommonJS and prototype code declares its functions by assigning them to
// members: each is a member of the object path it is assigned on. What the
// module's own statements export is declared whatever its value.
TEST(JavaScriptRule, MemberAssignmentsOfFunctionsDeclareMembers) {
  constexpr std::string_view source = R"(function View(name) {}
View.prototype.render = function render(options) {};
exports.compileTrust = function (val) {};
module.exports.parse = (text) => 1;
req.acceptsLanguages = function* () {};
Router.prototype = { handle() {}, use: () => 1 };
module.exports = { create() {} };
module.exports = function createApplication() {};
this.x = function () {};
a[b] = function () {};
obj.value = 5;
exports.etag = makeEtag({ weak: false });
module.exports.Router = Router;
function setup() { exports.later = 1; }
)";
  // prototype is dropped from the qualifier, so render becomes View.render. A function expression
  // named in `module.exports = function createApplication` stays unqualified.
  const std::vector<Row> expected = {
      {"View", "View", "METHOD", "", 0, 9},
      {"render", "View.render", "METHOD", "", 1, 15},
      {"compileTrust", "exports.compileTrust", "METHOD", "", 2, 8},
      {"parse", "module.exports.parse", "METHOD", "", 3, 15},
      {"acceptsLanguages", "req.acceptsLanguages", "METHOD", "", 4, 4},
      {"handle", "Router.handle", "METHOD", "", 5, 21},
      {"use", "Router.use", "METHOD", "", 5, 34},
      {"create", "module.exports.create", "METHOD", "", 6, 19},
      {"createApplication", "createApplication", "METHOD", "", 7, 26},
      {"etag", "exports.etag", "TERM", "", 11, 8},
      {"Router", "module.exports.Router", "TERM", "", 12, 15},
      {"setup", "setup", "METHOD", "", 13, 9},
  };
  EXPECT_EQ(extract_rows("javascript", source), expected);
  // The declaration is the whole assignment; TypeScript reads it alike.
  const ParsedSyntax parsed = extract("javascript", source);
  // Row 1 is render: its declaration starts at character 0, where the assignment begins, not at
  // the function expression.
  EXPECT_EQ(parsed.symbols[1].declaration.start_character, 0);
  EXPECT_EQ(extract_rows("typescript", "exports.f = () => 1;\n"),
            (std::vector<Row>{{"f", "exports.f", "METHOD", "", 0, 8}}));
}

TEST(JavaScriptRule, ExportWidensEveryDeclaratorToTheWholeStatement) {
  // `let x;` declares nothing, so only a and b are rows. The source is 48 bytes, and size minus 1
  // leaves out the final newline, so the exclusive end falls just past the semicolon at byte 46.
  constexpr std::string_view source = "let x;\nexport const a = () => 1,\n  b = () => 2;\n";
  ParsedSyntax parsed = extract("javascript", source);
  ASSERT_EQ(parsed.symbols.size(), 2u);
  const std::int64_t export_start = static_cast<std::int64_t>(source.find("export"));
  const std::int64_t export_end = static_cast<std::int64_t>(source.size()) - 1;
  for (const SyntaxSymbol& s : parsed.symbols) {
    EXPECT_EQ(s.declaration.start_byte, export_start) << s.name;
    EXPECT_EQ(s.declaration.end_byte, export_end) << s.name;
  }
  // Lines and characters stay those of each declarator.
  EXPECT_EQ(parsed.symbols[0].declaration.start_line, 1);
  // a starts after "export const ", at character 13, and b starts after two spaces on the next
  // line, even though both byte ranges start at the export keyword at byte 7.
  EXPECT_EQ(parsed.symbols[0].declaration.start_character, 13);
  EXPECT_EQ(parsed.symbols[1].declaration.start_line, 2);
  EXPECT_EQ(parsed.symbols[1].declaration.start_character, 2);
}

TEST(JavaScriptRule, DeclaratorRangeIsTheDeclaratorAlone) {
  constexpr std::string_view source = "const f = () => 1;";
  ParsedSyntax parsed = extract("javascript", source);
  ASSERT_EQ(parsed.symbols.size(), 1u);
  // Bytes 6 to 17 cover only "f = () => 1": "const " comes before them, and the semicolon at byte
  // 17 lies past the exclusive end.
  EXPECT_EQ(parsed.symbols[0].declaration.start_byte, 6);
  EXPECT_EQ(parsed.symbols[0].declaration.end_byte, 17);
}

}  // namespace
}  // namespace dravik::syntax
