/*
 * Strips zoekt's "NOT-INDEXED: " marker from a line and maps the reason after it to our wording by
 * exact match.
 */
#include "dravik/search/zoekt_placeholder.h"

namespace dravik::search {

std::optional<std::string> zoekt_skip_reason(std::string_view line) {
  if (!line.starts_with(ZOEKT_SKIP_MARKER)) return std::nullopt;
  line.remove_prefix(ZOEKT_SKIP_MARKER.size());
  for (const auto& [theirs, ours] : ZOEKT_SKIP_REASONS) {
    if (line == theirs) return std::string(ours);
  }
  return std::nullopt;
}

}  // namespace dravik::search
