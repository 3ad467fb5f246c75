#include "dravik/syntax/extract.h"

#include <gtest/gtest.h>

#include "dravik/base/error.h"
#include "dravik/syntax/grammar_install.h"
#include "dravik/syntax/grammars.h"
#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::Row;

TEST(ExtractFile, SyntaxErrorsGivePartialAndKeepDeclarations) {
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
  constexpr std::string_view source = "def f(): pass\n# caf\xE9\n";
  ParserPool pool;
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
  install.modules.erase("tree_sitter_python");
  detail::ScopedGrammarInstall scoped(install);
  ParserPool unusable_pool;
  ParsedSyntax parsed = extract_file("a.py", source, "python", unusable_pool, std::move(tree));
  EXPECT_EQ(parsed.state, ParseState::parsed);
  ASSERT_TRUE(parsed.tree.has_value());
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
  EXPECT_EQ(first.symbols[0].selection.start_byte, 9);
  EXPECT_EQ(first.symbols, second.symbols);
  EXPECT_EQ(first.symbols[0].file_path, "m.py");
}

}  // namespace
}  // namespace dravik::syntax
