// The order searchCode lists zoekt's hits in: zoekt ranks files (a file
// with many matches of a query's words can rank above the one line that
// spells the whole query), so a line that holds the query exactly as typed
// (`func NewHead(`: the definition) is moved before the others. Pure;
// thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/search/zoekt_search.h"

namespace dravik::search {

// Moves the hits whose line holds `query` (case and spaces as given, after
// the blanks around it are stripped) before the others; each group keeps
// zoekt's order.
void put_literal_matches_first(std::vector<const ZoektHit*>& hits, std::string_view query);

}  // namespace dravik::search
