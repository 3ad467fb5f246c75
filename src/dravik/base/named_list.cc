/*
 * Builds short list texts: first_names joins at most `shown` names, and the two wrappers add a
 * tail when more items exist than were named, counting against `total` rather than against
 * names.size(), so a caller may pass only the names it has.
 */
#include "dravik/base/named_list.h"

#include <algorithm>

namespace dravik::text {

std::string first_names(std::span<const std::string> names, std::size_t shown,
                        std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < std::min(shown, names.size()); ++i) {
    if (i > 0) text += separator;
    text += names[i];
  }
  return text;
}

std::string first_and_more(std::span<const std::string> names, std::size_t shown,
                           std::size_t total) {
  const std::size_t named = std::min(shown, names.size());
  // With shown 2, four names and total 5, named is 2 and the tail is " and 3 more"; when total is
  // at most named no tail is added, so the subtraction never wraps.
  return first_names(names, named) +
         (total > named ? " and " + std::to_string(total - named) + " more" : "");
}

std::string first_and_ellipsis(std::span<const std::string> names, std::size_t shown,
                               std::size_t total) {
  return first_names(names, shown) + (total > std::min(shown, names.size()) ? ", …" : "");
}

}  // namespace dravik::text
