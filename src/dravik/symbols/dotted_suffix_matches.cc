/*
 * Finds the candidates whose dotted path is the query or ends with "." and the query. It tries the
 * name map's list for the query's last segment before scanning every list.
 */
#include "dravik/symbols/dotted_suffix_matches.h"

#include <string>

#include "dravik/base/text.h"

namespace dravik::symbols {

std::vector<Candidate> dotted_suffix_matches(const NameMap& name_map, std::string_view query,
                                             MatchOptions options) {
  // The leading dot keeps "x.FooBar" from matching "Bar", while "x.Bar" does.
  const std::string suffix = "." + std::string(query);
  auto path_hits = [&](std::string_view path) { return path == query || path.ends_with(suffix); };
  auto hits = [&](const Candidate& candidate) {
    // When matching ignores case, each path is lower-cased on every test, and the query is used as
    // given.
    return options.case_sensitive ? path_hits(candidate.dotted_path)
                                  : path_hits(text::lower(candidate.dotted_path));
  };

  std::vector<Candidate> matches;
  std::size_t last_dot = query.rfind('.');
  std::string_view last = last_dot == std::string_view::npos ? query : query.substr(last_dot + 1);
  // For the query "a.b.C", only the list under "C" is tried first.
  if (const std::vector<Candidate>* bucket = name_map.find(last)) {
    for (const Candidate& candidate : *bucket) {
      if (hits(candidate)) matches.push_back(candidate);
    }
    // A full scan runs only when that list is missing or none of its candidates match.
    if (!matches.empty()) return matches;
  }
  for (const auto& [name, candidates] : name_map.entries()) {
    for (const Candidate& candidate : candidates) {
      if (hits(candidate)) matches.push_back(candidate);
    }
  }
  return matches;
}

}  // namespace dravik::symbols
