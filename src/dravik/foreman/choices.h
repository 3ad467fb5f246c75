// The per-repository choices of a run: an explicit value wins, an omitted one
// keeps what the registry row holds, a repository without a row gets the
// default. Each reads the row only when the explicit value is absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dravik/registry/registry.h"

namespace dravik::foreman {

std::optional<std::string> resolve_language(registry::Registry& registry, const std::string& slug,
                                            const std::optional<std::string>& language);
std::optional<std::string> resolve_scheme(registry::Registry& registry, const std::string& slug,
                                          const std::optional<std::string>& scheme);
std::vector<std::string> resolve_semantic_include(
    registry::Registry& registry, const std::string& slug,
    const std::optional<std::vector<std::string>>& include);
bool resolve_scip_enabled(registry::Registry& registry, const std::string& slug,
                          std::optional<bool> cli);

}  // namespace dravik::foreman
