/*
 * Builds the compiled-in installation once from BUILT_IN_VERSIONS and the extern grammar
 * factories, and keeps an atomic pointer to a replacement. A ScopedGrammarInstall points that
 * replacement at its own copy for its lifetime, and installed_grammars falls back to the built-in
 * set while the pointer is null. Scopes nest as a stack: each saves the pointer it replaced and
 * restores it on destruction, so they must be destroyed in reverse order of creation.
 */
#include "dravik/syntax/grammar_install.h"

#include <atomic>

#include "dravik/syntax/grammar_versions.h"

extern "C" {
// Factories with C linkage, one per grammar; typescript and tsx come from the same distribution.
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_scala();
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_sql();
}

namespace dravik::syntax::detail {
namespace {

GrammarInstall make_built_in() {
  GrammarInstall install;
  for (const auto& [distribution, version] : BUILT_IN_VERSIONS) {
    // The entry named "tree-sitter" is the runtime's version rather than a distribution; emplace
    // keeps the first of any duplicate distribution names.
    if (distribution == "tree-sitter") {
      install.runtime_version = std::string(version);
    } else {
      install.distribution_versions.emplace(distribution, version);
    }
  }
  // Keys are module name, then factory name; tree_sitter_typescript carries two factories, one for
  // typescript and one for tsx.
  install.modules = {
      {"tree_sitter_python", {{"language", tree_sitter_python}}},
      {"tree_sitter_javascript", {{"language", tree_sitter_javascript}}},
      {"tree_sitter_typescript",
       {{"language_typescript", tree_sitter_typescript}, {"language_tsx", tree_sitter_tsx}}},
      {"tree_sitter_java", {{"language", tree_sitter_java}}},
      {"tree_sitter_kotlin", {{"language", tree_sitter_kotlin}}},
      {"tree_sitter_swift", {{"language", tree_sitter_swift}}},
      {"tree_sitter_go", {{"language", tree_sitter_go}}},
      {"tree_sitter_ruby", {{"language", tree_sitter_ruby}}},
      {"tree_sitter_rust", {{"language", tree_sitter_rust}}},
      {"tree_sitter_c", {{"language", tree_sitter_c}}},
      {"tree_sitter_cpp", {{"language", tree_sitter_cpp}}},
      {"tree_sitter_c_sharp", {{"language", tree_sitter_c_sharp}}},
      {"tree_sitter_php", {{"language_php", tree_sitter_php}}},
      {"tree_sitter_scala", {{"language", tree_sitter_scala}}},
      {"tree_sitter_bash", {{"language", tree_sitter_bash}}},
      {"tree_sitter_sql", {{"language", tree_sitter_sql}}},
  };
  return install;
}

// Null means the built-in installation is in effect.
std::atomic<const GrammarInstall*> current{nullptr};

}  // namespace

const GrammarInstall& built_in_grammars() {
  // Initialised once on first use; a function-local static is initialised thread-safely.
  static const GrammarInstall install = make_built_in();
  return install;
}

const GrammarInstall& installed_grammars() {
  const GrammarInstall* replaced = current.load();
  return replaced != nullptr ? *replaced : built_in_grammars();
}

ScopedGrammarInstall::ScopedGrammarInstall(GrammarInstall install)
    : install_(std::move(install)), previous_(current.exchange(&install_)) {}

// Restores the pointer saved at construction, which is null when this was the outermost scope.
ScopedGrammarInstall::~ScopedGrammarInstall() { current.store(previous_); }

}  // namespace dravik::syntax::detail
