#include "dravik/foreman/choices.h"

namespace dravik::foreman {

std::optional<std::string> resolve_language(registry::Registry& registry, const std::string& slug,
                                            const std::optional<std::string>& language) {
  if (language) return language;
  auto row = registry.get(slug);
  return row ? row->language_override : std::nullopt;
}

std::optional<std::string> resolve_scheme(registry::Registry& registry, const std::string& slug,
                                          const std::optional<std::string>& scheme) {
  if (scheme) return scheme;
  auto row = registry.get(slug);
  return row ? row->scheme_override : std::nullopt;
}

std::vector<std::string> resolve_semantic_include(
    registry::Registry& registry, const std::string& slug,
    const std::optional<std::vector<std::string>>& include) {
  if (include) return *include;
  auto row = registry.get(slug);
  return row ? row->semantic_include : std::vector<std::string>{};
}

bool resolve_scip_enabled(registry::Registry& registry, const std::string& slug,
                          std::optional<bool> cli) {
  if (cli) return *cli;
  auto row = registry.get(slug);
  return row ? row->scip_enabled : true;
}

}  // namespace dravik::foreman
