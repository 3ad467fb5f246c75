// The grammar table and grammar identities.
//
// Each language name selects one compiled-in grammar through FACTORIES: the
// distribution (the package the grammar is versioned as), the module and the
// factory that yields its language. The names are the system's vocabulary:
// they enter every grammar identity. Pure; thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/base/error.h"

namespace dravik::syntax {

// SyntaxDependencyError: a required parser runtime or grammar is missing or
// cannot be loaded. Extraction never turns it into a parse state, so a missing
// grammar can never look like a file without declarations.
DRAVIK_ERROR_KIND(SyntaxDependencyError, RuntimeError);

// The version of the declaration rules; raising it makes every stored
// extraction result ineligible for reuse.
inline constexpr int SYNTAX_EXTRACTOR_VERSION = 10;

struct GrammarSelection {
  std::string_view distribution;
  std::string_view module_name;
  std::string_view factory_name;
};

inline constexpr std::array<std::pair<std::string_view, GrammarSelection>, 17> FACTORIES = {{
    {"python", {"tree-sitter-python", "tree_sitter_python", "language"}},
    {"javascript", {"tree-sitter-javascript", "tree_sitter_javascript", "language"}},
    {"typescript", {"tree-sitter-typescript", "tree_sitter_typescript", "language_typescript"}},
    {"tsx", {"tree-sitter-typescript", "tree_sitter_typescript", "language_tsx"}},
    {"java", {"tree-sitter-java", "tree_sitter_java", "language"}},
    {"kotlin", {"tree-sitter-kotlin", "tree_sitter_kotlin", "language"}},
    {"swift", {"tree-sitter-swift", "tree_sitter_swift", "language"}},
    {"go", {"tree-sitter-go", "tree_sitter_go", "language"}},
    {"ruby", {"tree-sitter-ruby", "tree_sitter_ruby", "language"}},
    {"rust", {"tree-sitter-rust", "tree_sitter_rust", "language"}},
    {"c", {"tree-sitter-c", "tree_sitter_c", "language"}},
    {"cpp", {"tree-sitter-cpp", "tree_sitter_cpp", "language"}},
    {"csharp", {"tree-sitter-c-sharp", "tree_sitter_c_sharp", "language"}},
    {"php", {"tree-sitter-php", "tree_sitter_php", "language_php"}},
    {"scala", {"tree-sitter-scala", "tree_sitter_scala", "language"}},
    {"bash", {"tree-sitter-bash", "tree_sitter_bash", "language"}},
    {"sql", {"tree-sitter-sql", "tree_sitter_sql", "language"}},
}};

// The lower-case hex SHA-256 of the sorted-key JSON object of the extractor
// version, the runtime version, the distribution with its version and the
// selection ("module.factory"). Computed afresh on every call; the grammar
// itself is not loaded.
// Throws ValueError for a language outside FACTORIES and
// SyntaxDependencyError when the runtime's or the distribution's version is
// not installed.
std::string grammar_identity(std::string_view language);

namespace detail {

// The row of FACTORIES for `language`; throws ValueError listing the 17 names
// when there is none.
const GrammarSelection& selection(std::string_view language);

// The installed runtime and distribution versions behind `row`; throws
// SyntaxDependencyError naming what is missing.
struct InstalledVersions {
  const std::string& runtime;
  const std::string& distribution;
};
InstalledVersions installed_versions(const GrammarSelection& row, std::string_view language);

// "tree-sitter runtime is not installed (required for language 'x')"
std::string runtime_missing_message(std::string_view language);
// "grammar distribution 'd' (language 'x') is not installed"
std::string distribution_missing_message(std::string_view distribution, std::string_view language);

}  // namespace detail

}  // namespace dravik::syntax
