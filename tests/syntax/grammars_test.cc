/*
 * Checks grammar_identity, a per-language hash over the grammar distribution and its version, the
 * parser selection, the runtime version and an extractor version. It also checks the errors that
 * it and ParserPool raise when a language is unknown or its grammar is missing or fails to load.
 * ScopedGrammarInstall installs an edited copy of built_in_grammars for its scope. Each test can
 * therefore drop a runtime, distribution or module, or replace a factory. The tests also show that
 * a failed grammar build leaves nothing cached in the pool.
 */
#include "dravik/syntax/grammars.h"

#include <gtest/gtest.h>

#include <set>

#include "dravik/base/error.h"
#include "dravik/syntax/grammar_install.h"
#include "dravik/syntax/parser_pool.h"
#include "expect_error.h"

namespace dravik::syntax {
namespace {

using detail::GrammarInstall;
using detail::ScopedGrammarInstall;

// Language names are case-sensitive, so 'Python' is unknown. The message lists every accepted name
// in sorted order.
constexpr std::string_view UNKNOWN_LANGUAGE =
    "no grammar selection for language 'Python'; expected one of: bash, c, cpp, csharp, go, "
    "java, javascript, kotlin, php, python, ruby, rust, scala, sql, swift, tsx, typescript";

TEST(GrammarIdentity, HashesTheSortedKeyAsciiJsonText) {
  GrammarInstall install = detail::built_in_grammars();
  // Pinning both versions, one with non-ASCII bytes, fixes the hashed text so the expected digest
  // stays stable.
  install.runtime_version = "0.25.1";
  install.distribution_versions["tree-sitter-python"] = "9.9-\xC3\x9F\xF0\x9F\x98\x80";
  ScopedGrammarInstall scoped(install);
  // {"distribution": "tree-sitter-python", "distribution_version":
  //  "9.9-\u00df\ud83d\ude00", "extractor_version": 10, "parser_selection":
  //  "tree_sitter_python.language", "runtime_version": "0.25.1"}
  EXPECT_EQ(grammar_identity("python"),
            "a84acdab019c46f2ec78068d45c08a82b175e656089cb7b0fb42991a2526092d");
}

TEST(GrammarIdentity, DistinctPerSelectionAndVersion) {
  std::set<std::string> identities;
  for (const auto& [language, selection] : FACTORIES) identities.insert(grammar_identity(language));
  EXPECT_EQ(identities.size(), 17u);  // typescript and tsx differ by the factory only

  const std::string python = grammar_identity("python");
  const std::string go = grammar_identity("go");
  GrammarInstall install = detail::built_in_grammars();
  install.distribution_versions["tree-sitter-python"] = "0.0.0";
  ScopedGrammarInstall scoped(install);
  // Changing python's distribution version changes only python's identity; go's stays as it was.
  EXPECT_NE(grammar_identity("python"), python);
  EXPECT_EQ(grammar_identity("go"), go);
}

TEST(GrammarProvider, UnknownLanguageListsTheSeventeenNames) {
  EXPECT_EQ(testkit::error_message<ValueError>([] { grammar_identity("Python"); }),
            UNKNOWN_LANGUAGE);
  ParserPool pool;
  EXPECT_EQ(testkit::error_message<ValueError>([&] { pool.parse("Python", "x"); }),
            UNKNOWN_LANGUAGE);
}

TEST(GrammarProvider, MissingRuntime) {
  GrammarInstall install = detail::built_in_grammars();
  install.runtime_version.reset();
  ScopedGrammarInstall scoped(install);
  const std::string expected =
      "tree-sitter runtime is not installed (required for language 'python')";
  EXPECT_EQ(testkit::error_message<SyntaxDependencyError>([] { grammar_identity("python"); }),
            expected);
  ParserPool pool;
  EXPECT_EQ(testkit::error_message<SyntaxDependencyError>([&] { pool.parse("python", "x"); }),
            expected);
}

TEST(GrammarProvider, MissingDistributionLeavesOtherLanguagesUsable) {
  ParserPool pool;
  {
    GrammarInstall install = detail::built_in_grammars();
    install.distribution_versions.erase("tree-sitter-php");
    ScopedGrammarInstall scoped(install);
    const std::string expected =
        "grammar distribution 'tree-sitter-php' (language 'php') is not installed";
    EXPECT_EQ(testkit::error_message<SyntaxDependencyError>([] { grammar_identity("php"); }),
              expected);
    EXPECT_EQ(testkit::error_message<SyntaxDependencyError>([&] { pool.parse("php", "<?php"); }),
              expected);
    // Only php fails; python still parses from the same pool while php's distribution is missing.
    EXPECT_FALSE(ts_node_has_error(pool.parse("python", "x = 1\n").root_node()));
  }
  // Installed again: the failed build left nothing behind.
  EXPECT_STREQ(ts_node_type(pool.parse("php", "<?php echo 1;").root_node()), "program");
}

TEST(GrammarProvider, GrammarThatFailsToLoad) {
  GrammarInstall install = detail::built_in_grammars();
  // A factory that returns null counts as a load failure, reported with the distribution version
  // and the factory path.
  install.modules["tree_sitter_php"]["language_php"] = []() -> const TSLanguage* {
    return nullptr;
  };
  ScopedGrammarInstall scoped(install);
  ParserPool pool;
  const std::string version = install.distribution_versions.at("tree-sitter-php");
  EXPECT_EQ(testkit::error_message<SyntaxDependencyError>([&] { pool.parse("php", "<?php"); }),
            "grammar tree-sitter-php==" + version +
                " for language 'php' failed to load via tree_sitter_php.language_php(): "
                "the factory returned no language");
  // The identity does not load the grammar.
  EXPECT_NO_THROW(grammar_identity("php"));

  install.modules.erase("tree_sitter_php");
  ScopedGrammarInstall without_module(install);
  // The same pool now reports a different cause, so the earlier load failure was not kept in the
  // pool.
  EXPECT_EQ(testkit::error_message<SyntaxDependencyError>([&] { pool.parse("php", "<?php"); }),
            "grammar tree-sitter-php==" + version +
                " for language 'php' failed to load via tree_sitter_php.language_php(): "
                "no module named 'tree_sitter_php'");
}

TEST(ParserPool, EveryLanguageParses) {
  ParserPool pool;
  for (const auto& [language, selection] : FACTORIES) {
    // Even empty source gives a non-null root for each language in FACTORIES.
    Tree tree = pool.parse(language, "");
    EXPECT_FALSE(ts_node_is_null(tree.root_node())) << language;
  }
}

}  // namespace
}  // namespace dravik::syntax
