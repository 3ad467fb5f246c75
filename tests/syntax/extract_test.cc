/*
 * Checks extract_file and extract_c_header, which parse source with a grammar from a ParserPool
 * and return a ParsedSyntax. That result holds the parse state and reason, the declarations, the
 * tree, a hash of the raw bytes and the parser identity. Syntax errors give a partial result that
 * keeps the declarations. Invalid UTF-8 gives a failed result that keeps nothing, and a tree
 * passed in is used instead of the pool. For headers, the better of the C and C++ parses picks the
 * language, and language_for_path maps .h paths by its flag.
 */
#include "dravik/syntax/extract.h"

#include <gtest/gtest.h>

#include "dravik/base/error.h"
#include "dravik/syntax/grammar_install.h"
#include "dravik/syntax/grammars.h"
#include "dravik/syntax/languages.h"
#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::Row;

TEST(ExtractFile, SyntaxErrorsGivePartialAndKeepDeclarations) {
  // In each row the last two numbers are the zero-based line and column of the name: 'class A:'
  // puts A at 0,6 and '  def f' puts f at 1,6. The fourth field is the enclosing dotted path.
  const std::vector<std::tuple<std::string, std::string, std::vector<Row>>> cases = {
      {"python",
       "class A:\n  def f(self):\n    return )\n",
       {{"A", "A", "TYPE", "", 0, 6}, {"f", "A.f", "METHOD", "A", 1, 6}}},
      {"javascript",
       "function f() { let = ; }\nclass B {}\n",
       {{"f", "f", "METHOD", "", 0, 9}, {"B", "B", "TYPE", "", 1, 6}}},
      {"typescript",
       "interface I { x: }\nfunction g(): void {\n",
       {{"I", "I", "TYPE", "", 0, 10}, {"g", "g", "METHOD", "", 1, 9}}},
  };
  for (const auto& [language, source, expected] : cases) {
    ParsedSyntax parsed = testing::extract(language, source);
    EXPECT_EQ(parsed.state, ParseState::partial) << language;
    EXPECT_EQ(parsed.reason, "grammar produced error or missing nodes") << language;
    EXPECT_EQ(testing::rows_of(parsed.symbols), expected) << language;
    EXPECT_TRUE(parsed.tree.has_value());
  }
}

TEST(ExtractFile, InvalidUtf8Fails) {
  // 'def f(): pass\n' is 14 bytes and '# caf' is 5 more, so the first byte that breaks UTF-8 sits
  // at offset 19.
  constexpr std::string_view source = "def f(): pass\n# caf\xE9\n";
  ParserPool pool;
  // With or without a tree parsed beforehand, the result is failed and any tree is dropped. The
  // hash still covers the raw bytes, and the identity is still filled in.
  for (bool with_tree : {false, true}) {
    std::optional<Tree> tree;
    if (with_tree) tree = pool.parse("python", source);
    ParsedSyntax parsed = extract_file("a.py", source, "python", pool, std::move(tree));
    EXPECT_EQ(parsed.state, ParseState::failed);
    EXPECT_EQ(parsed.reason, "invalid UTF-8 at byte offset 19");
    EXPECT_TRUE(parsed.symbols.empty());
    EXPECT_FALSE(parsed.tree.has_value());
    EXPECT_EQ(parsed.file_hash, "92400838a6b4c15e5d3d99138a6eb1e00904cf23ff9409d32cbbd4f2f7923adb")
        << "sha256 of the raw bytes";
    EXPECT_EQ(parsed.parser_identity, grammar_identity("python"));
  }
  // An unknown language throws ValueError instead of giving a failed result.
  EXPECT_THROW(extract_file("a.f", source, "fortran", pool), ValueError);
}

TEST(ExtractFile, EmptySourceParses) {
  ParsedSyntax parsed = testing::extract("python", "");
  EXPECT_EQ(parsed.state, ParseState::parsed);
  EXPECT_FALSE(parsed.reason.has_value());
  EXPECT_EQ(parsed.file_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(parsed.symbols.empty());
}

TEST(ExtractFile, GivenTreeIsUsedWithoutThePool) {
  constexpr std::string_view source = "class A: pass\n";
  ParserPool parsing_pool;
  Tree tree = parsing_pool.parse("python", source);
  const TSTree* handle = tree.get();
  // A pool that could not build a python parser is never asked for one.
  detail::GrammarInstall install = detail::built_in_grammars();
  // Without the python module, any pool built while this scope is active cannot make a python
  // parser.
  install.modules.erase("tree_sitter_python");
  detail::ScopedGrammarInstall scoped(install);
  ParserPool unusable_pool;
  ParsedSyntax parsed = extract_file("a.py", source, "python", unusable_pool, std::move(tree));
  EXPECT_EQ(parsed.state, ParseState::parsed);
  ASSERT_TRUE(parsed.tree.has_value());
  // The same TSTree handle comes back, so the given tree is moved through rather than reparsed.
  EXPECT_EQ(parsed.tree->get(), handle);
  EXPECT_EQ(parsed.symbols.size(), 1u);
}

TEST(ExtractFile, ByteOrderMarkCountsInOffsetsAndIdsAreStable) {
  constexpr std::string_view source =
      "\xEF\xBB\xBF"
      "class A: pass\n";
  ParsedSyntax first = testing::extract("python", source, "m.py");
  ParsedSyntax second = testing::extract("python", source, "m.py");
  ASSERT_EQ(first.symbols.size(), 1u);
  // Offsets count bytes of the source as given: three mark bytes plus 'class ' put A at byte 9.
  EXPECT_EQ(first.symbols[0].selection.start_byte, 9);
  EXPECT_EQ(first.symbols, second.symbols);
  EXPECT_EQ(first.symbols[0].file_path, "m.py");
}

TEST(ExtractCHeader, TheParseChoosesBetweenCAndCpp) {
  struct Case {
    std::string source;
    std::string language;
    ParseState state;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      // Plain C stays C.
      {"struct point { int x; };\nint area(int side);\n",
       "c",
       ParseState::parsed,
       {{"point", "point", "TYPE", "", 0, 7}, {"area", "area", "METHOD", "", 1, 4}}},
      // A C++ header: C cannot parse it, C++ can.
      {"namespace geo {\nclass Box {\n public:\n  Box(int side);\n  int area() const;\n};\n}\n",
       "cpp",
       ParseState::parsed,
       {{"geo", "geo", "NAMESPACE", "", 0, 10},
        {"Box", "geo.Box", "TYPE", "geo", 1, 6},
        {"Box", "geo.Box.Box", "METHOD", "geo.Box", 3, 2},
        {"area", "geo.Box.area", "METHOD", "geo.Box", 4, 6}}},
      // Broken either way, but far less so as C++.
      {"template <typename T> class Box {\n  T get() const;\n  int x = ;\n};\n",
       "cpp",
       ParseState::partial,
       {{"Box", "Box", "TYPE", "", 0, 28}, {"get", "Box.get", "METHOD", "Box", 1, 4}}},
      // C that C++ reads worse (a keyword as a name): C, partial.
      {"/* a public name */\nint new = 1;\nint f(;\n",
       "c",
       ParseState::partial,
       {{"f", "f", "METHOD", "", 2, 4}}},
      // Broken C without a word of C++ is not parsed as C++ at all.
      {"T(RN, 0x1p+0, INEXACT)\nT(RU, 0x1p+1, 0)\nint f(void);\n",
       "c",
       ParseState::partial,
       {{"f", "f", "METHOD", "", 2, 4}}},
  };
  ParserPool pool;
  for (const Case& c : cases) {
    ParsedSyntax parsed = extract_c_header("geo.h", c.source, pool);
    EXPECT_EQ(parsed.language, c.language) << c.source;
    EXPECT_EQ(parsed.state, c.state) << c.source;
    EXPECT_EQ(testing::rows_of(parsed.symbols), c.rows) << c.source;
    // Every header gets the C-header identity whichever grammar won, and that identity differs
    // from each plain grammar's identity.
    EXPECT_EQ(parsed.parser_identity, c_header_identity());
  }
  EXPECT_NE(c_header_identity(), grammar_identity("c"));
  EXPECT_NE(c_header_identity(), grammar_identity("cpp"));
  // Invalid UTF-8 in a header fails before either grammar is chosen.
  EXPECT_EQ(extract_c_header("b.h", "int caf\xE9;", pool).state, ParseState::failed);
}

TEST(Languages, HeadersFollowTheRepository) {
  // Only a lowercase .h suffix on the last path component counts, and '.h' alone qualifies.
  EXPECT_TRUE(is_c_header("include/a.h"));
  EXPECT_TRUE(is_c_header(".h"));
  EXPECT_FALSE(is_c_header("a.hh"));
  EXPECT_FALSE(is_c_header("a.h/b"));
  EXPECT_FALSE(is_c_header("a.H"));
  // The flag switches headers to cpp only; a .c file stays c either way.
  EXPECT_EQ(language_for_path("a.h", false), "c");
  EXPECT_EQ(language_for_path("a.h", true), "cpp");
  EXPECT_EQ(language_for_path("a.c", true), "c");
}

}  // namespace
}  // namespace dravik::syntax
