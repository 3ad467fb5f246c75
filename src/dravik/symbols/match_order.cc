/*
 * Orders symbol matches by building one tuple key per MatchRank and comparing the keys
 * lexicographically, so earlier fields decide and later ones only break ties.
 */
#include "dravik/symbols/match_order.h"

#include <tuple>

namespace dravik::symbols {

bool ranks_before(const MatchRank& a, const MatchRank& b) {
  // Each key is smaller for the better match.
  auto key = [](const MatchRank& m) {
    const bool exact_code =
        m.exact_case && (m.in_repository || m.bound) && !m.in_tests && !m.in_built_output;
    // Negated booleans put true first, -references puts more uses first, Nesting compares in enum
    // order, and cref keeps the path out of the copy.
    return std::make_tuple(!exact_code, !m.in_repository, m.in_built_output, m.in_tests, m.in_stub,
                           m.nesting, !m.exact_case, !m.callable, -m.references, !m.indexed,
                           !m.has_body, m.segments, std::cref(m.path), m.line);
  };
  return key(a) < key(b);
}

}  // namespace dravik::symbols
