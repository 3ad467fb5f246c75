// Files with syntax errors: extraction reports them "partial" and keeps every
// declaration the walk could still name.
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::Row;

// One case: the language name handed to the extractor, a source with at least one syntax error,
// and the rows expected in declaration order (name, qualified name, kind, parent's qualified name,
// 0-based selection line and column).
struct BrokenFile {
  std::string_view language;
  std::string_view source;
  std::vector<Row> expected;
};

// Each source breaks one construct, such as `int x = ;` in Java, while the declarations around it
// stay well-formed, and the rows show the walk still names them. Columns point at the name itself:
// Java's `class C {` gives column 6, just past "class ". In bash the broken function yields no
// row, and in Go the receiver type S enters Start's qualified name while its parent stays the
// package p.
TEST(PartialFile, KeepsDeclarationsAroundSyntaxErrors) {
  const BrokenFile cases[] = {
      {"java",
       "class C {\n    void m() { int x = ; }\n    void n() {}\n}\n",
       {{"C", "C", "TYPE", "", 0, 6},
        {"m", "C.m", "METHOD", "C", 1, 9},
        {"n", "C.n", "METHOD", "C", 2, 9}}},
      {"kotlin",
       "class A {\n    fun f() { val x = }\n    fun g() {}\n}\n",
       {{"A", "A", "TYPE", "", 0, 6},
        {"f", "A.f", "METHOD", "A", 1, 8},
        {"g", "A.g", "METHOD", "A", 2, 8}}},
      {"swift",
       "struct S {\n    func f() { let = 1 }\n    func g() {}\n}\n",
       {{"S", "S", "TYPE", "", 0, 7},
        {"f", "S.f", "METHOD", "S", 1, 9},
        {"g", "S.g", "METHOD", "S", 2, 9}}},
      {"csharp",
       "class C {\n    void M() { int x = ; }\n    void N() {}\n}\n",
       {{"C", "C", "TYPE", "", 0, 6},
        {"M", "C.M", "METHOD", "C", 1, 9},
        {"N", "C.N", "METHOD", "C", 2, 9}}},
      {"go",
       "package p\nfunc f() { x := }\nfunc (s *S) Start() {\n\tg := func() {}\n}\n",
       {{"p", "p", "NAMESPACE", "", 0, 8},
        {"f", "p.f", "METHOD", "p", 1, 5},
        {"Start", "p.S.Start", "METHOD", "p", 2, 12},
        {"g", "p.S.Start.g", "METHOD", "p.S.Start", 3, 1}}},
      // An impl block without a type qualifies nothing.
      {"rust",
       "impl {\n    fn f() {}\n}\nfn g() { let = 1; }\n",
       {{"f", "f", "METHOD", "", 1, 7}, {"g", "g", "METHOD", "", 3, 3}}},
      {"ruby",
       "class A\n  def m; end\nend\n)\ndef top; end\n",
       {{"A", "A", "TYPE", "", 0, 6},
        {"m", "A.m", "METHOD", "A", 1, 6},
        {"top", "top", "METHOD", "", 4, 4}}},
      {"scala",
       "object O {\n  def f(): Int = {\n  def g(): Int = 1\n}\n",
       {{"O", "O", "TYPE", "", 0, 7},
        {"f", "O.f", "METHOD", "O", 1, 6},
        {"g", "O.f.g", "METHOD", "O.f", 2, 6}}},
      {"php",
       "<?php\nclass User {\n    function a() { $x = ; }\n    function b() {}\n}\n",
       {{"User", "User", "TYPE", "", 1, 6},
        {"a", "User.a", "METHOD", "User", 2, 13},
        {"b", "User.b", "METHOD", "User", 3, 13}}},
      {"bash",
       "greet() { echo hi; }\nbroken() { if then; }\nlast() { :; }\n",
       {{"greet", "greet", "METHOD", "", 0, 0}, {"last", "last", "METHOD", "", 2, 0}}},
      {"sql",
       "CREATE TABLE users (id int,);\nCREATE VIEW v AS SELECT 1;\n",
       {{"users", "users", "TYPE", "", 0, 13}, {"v", "v", "TYPE", "", 1, 12}}},
      {"c",
       "int f(void) { return ; + }\nstruct S { int x; };\n",
       {{"f", "f", "METHOD", "", 0, 4}, {"S", "S", "TYPE", "", 1, 7}}},
      {"cpp",
       "namespace N {\nclass A { void f(; };\nvoid g();\n}\n",
       {{"N", "N", "NAMESPACE", "", 0, 10},
        {"A", "N.A", "TYPE", "N", 1, 6},
        {"f", "N.A.f", "METHOD", "N.A", 1, 15},
        {"g", "N.g", "METHOD", "N", 2, 5}}},
  };
  // SCOPED_TRACE labels any failure with the case's language, since all cases share one test.
  for (const BrokenFile& file : cases) {
    SCOPED_TRACE(file.language);
    ParsedSyntax parsed = testing::extract(file.language, file.source);
    // The state is partial rather than failed: the symbols are still returned and compared below.
    EXPECT_EQ(parsed.state, ParseState::partial);
    EXPECT_EQ(parsed.reason, "grammar produced error or missing nodes");
    // rows_of maps each parent id to the qualified name of a symbol it has already seen, so a
    // parent must come before its children in the output.
    EXPECT_EQ(testing::rows_of(parsed.symbols), file.expected);
  }
}

}  // namespace
}  // namespace dravik::syntax
