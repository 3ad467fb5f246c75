/*
 * Maps a language name to its FACTORIES row, checks that the installation in effect knows the
 * runtime and that row's distribution, and hashes those versions with the extractor version and
 * the selection into the grammar identity. An unknown name throws ValueError listing the known
 * names in sorted order. A missing runtime or distribution throws SyntaxDependencyError. The
 * installation is read anew on every call, so a ScopedGrammarInstall changes the results.
 */
#include "dravik/syntax/grammars.h"

#include <algorithm>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/hash.h"
#include "dravik/base/json.h"
#include "dravik/base/text.h"
#include "dravik/syntax/grammar_install.h"

namespace dravik::syntax {
namespace detail {

const GrammarSelection& selection(std::string_view language) {
  // Linear search over the table; the first row with this name wins.
  for (const auto& [name, row] : FACTORIES) {
    if (name == language) return row;
  }
  std::vector<std::string_view> names;
  for (const auto& row : FACTORIES) names.push_back(row.first);
  // Sorting keeps the message independent of table order, starting "bash, c, cpp, csharp".
  std::sort(names.begin(), names.end());
  std::string expected;
  for (std::string_view name : names) {
    if (!expected.empty()) expected += ", ";
    expected += name;
  }
  throw ValueError("no grammar selection for language " + text::quoted(language) +
                   "; expected one of: " + expected);
}

std::string runtime_missing_message(std::string_view language) {
  return "tree-sitter runtime is not installed (required for language " + text::quoted(language) +
         ")";
}

std::string distribution_missing_message(std::string_view distribution, std::string_view language) {
  return "grammar distribution " + text::quoted(distribution) + " (language " +
         text::quoted(language) + ") is not installed";
}

InstalledVersions installed_versions(const GrammarSelection& row, std::string_view language) {
  const GrammarInstall& install = installed_grammars();
  // The runtime is checked first, so when both are missing only the runtime is named.
  if (!install.runtime_version) throw SyntaxDependencyError(runtime_missing_message(language));
  auto version = install.distribution_versions.find(row.distribution);
  if (version == install.distribution_versions.end()) {
    throw SyntaxDependencyError(distribution_missing_message(row.distribution, language));
  }
  // The references point into the installation in effect and last only as long as it does.
  return {*install.runtime_version, version->second};
}

}  // namespace detail

std::string grammar_identity(std::string_view language) {
  const GrammarSelection& row = detail::selection(language);
  const detail::InstalledVersions versions = detail::installed_versions(row, language);
  Json identity = Json::object();
  // Including the extractor version means raising it changes every identity.
  identity["extractor_version"] = SYNTAX_EXTRACTOR_VERSION;
  identity["runtime_version"] = versions.runtime;
  identity["distribution"] = std::string(row.distribution);
  identity["distribution_version"] = versions.distribution;
  identity["parser_selection"] = std::string(row.module_name) + "." + std::string(row.factory_name);
  // Sorted keys make the hash independent of the order in which the fields were set.
  return sha256_hex(json::dump(identity, {.sort_keys = true}));
}

}  // namespace dravik::syntax
