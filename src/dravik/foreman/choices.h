// The per-repository choices of a run: an explicit value wins, an omitted one
// keeps what the repository's registry row holds, a repository without a row
// (nullopt) gets the default. The caller reads the row once for all of them.
// Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik/registry/registered_repo.h"

namespace dravik::foreman {

std::optional<std::string> resolve_language(const std::optional<registry::RegisteredRepo>& row,
                                            const std::optional<std::string>& language);
std::optional<std::string> resolve_scheme(const std::optional<registry::RegisteredRepo>& row,
                                          const std::optional<std::string>& scheme);
std::vector<std::string> resolve_semantic_include(
    const std::optional<registry::RegisteredRepo>& row,
    const std::optional<std::vector<std::string>>& include);
bool resolve_scip_enabled(const std::optional<registry::RegisteredRepo>& row,
                          std::optional<bool> cli);
bool resolve_semantic_enabled(const std::optional<registry::RegisteredRepo>& row,
                              std::optional<bool> cli);

}  // namespace dravik::foreman
