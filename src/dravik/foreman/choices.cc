/*
 * Each resolver gives the explicit value first and, failing that, the registry row's stored value.
 * Without a row it gives a default: nullopt for language and scheme, an empty list for semantic
 * include, and true for both SCIP and semantic.
 */
#include "dravik/foreman/choices.h"

namespace dravik::foreman {

std::optional<std::string> resolve_language(const std::optional<registry::RegisteredRepo>& row,
                                            const std::optional<std::string>& language) {
  if (language) return language;
  return row ? row->language_override : std::nullopt;
}

std::optional<std::string> resolve_scheme(const std::optional<registry::RegisteredRepo>& row,
                                          const std::optional<std::string>& scheme) {
  if (scheme) return scheme;
  return row ? row->scheme_override : std::nullopt;
}

std::vector<std::string> resolve_semantic_include(
    const std::optional<registry::RegisteredRepo>& row,
    const std::optional<std::vector<std::string>>& include) {
  // An explicit empty list still wins over the row, since only an absent include falls back to it.
  if (include) return *include;
  return row ? row->semantic_include : std::vector<std::string>{};
}

bool resolve_scip_enabled(const std::optional<registry::RegisteredRepo>& row,
                          std::optional<bool> cli) {
  if (cli) return *cli;
  return row ? row->scip_enabled : true;
}

bool resolve_semantic_enabled(const std::optional<registry::RegisteredRepo>& row,
                              std::optional<bool> cli) {
  if (cli) return *cli;
  return row ? row->semantic_enabled : true;
}

}  // namespace dravik::foreman
