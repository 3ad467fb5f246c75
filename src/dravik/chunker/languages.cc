/*
 * Looks up a path's suffix in the syntax layer's table, and tells whether a language name appears
 * among that table's values.
 */
#include "dravik/chunker/languages.h"

#include <algorithm>

#include "dravik/base/text.h"

namespace dravik::chunker {

std::optional<std::string> language_for(std::string_view path) {
  const auto suffix = text::path_suffix(path);
  if (!suffix) return std::nullopt;
  const auto language = syntax::language_of_suffix(*suffix);
  if (!language) return std::nullopt;
  return std::string(*language);
}

bool cut_along_definitions(std::string_view language) {
  // This is a linear scan of the values, so a name that no suffix maps to gives false.
  return std::any_of(syntax::LANGUAGE_EXTENSIONS.begin(), syntax::LANGUAGE_EXTENSIONS.end(),
                     [&](const auto& entry) { return entry.second == language; });
}

}  // namespace dravik::chunker
