// The dotted-suffix rule shared by symbol resolution, the declaration store's
// syntax lookup and the token-based lookup: a candidate matches `query` when
// its dotted path equals it or ends with "." followed by it. Pure; the map is
// only read.
#pragma once

#include <string_view>
#include <vector>

#include "dravik/symbols/candidate.h"
#include "dravik/symbols/name_map.h"

namespace dravik::symbols {

struct MatchOptions {
  // false: each dotted path is lower-cased (full Unicode mapping) before the
  // test; the query is never changed, so the caller passes it in lower case.
  bool case_sensitive = true;
};

// Looks first only in the list under the query's last "."-separated segment
// (empty when the query ends with "."); when that yields nothing, scans every
// list in key order. Matches come in list order.
std::vector<Candidate> dotted_suffix_matches(const NameMap& name_map, std::string_view query,
                                             MatchOptions options = {});

}  // namespace dravik::symbols
