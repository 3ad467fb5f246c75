/*
 * Stably partitions hit pointers so that lines holding the stripped query come before the rest.
 */
#include "dravik/search/literal_first.h"

#include <algorithm>

#include "dravik/base/text.h"

namespace dravik::search {

void put_literal_matches_first(std::vector<const ZoektHit*>& hits, std::string_view query) {
  const std::string wanted = text::strip(std::string(query));
  // An empty needle is found in every line, so the partition would change nothing.
  if (wanted.empty()) return;
  std::stable_partition(hits.begin(), hits.end(), [&](const ZoektHit* hit) {
    return hit->line_text.find(wanted) != std::string::npos;
  });
}

}  // namespace dravik::search
