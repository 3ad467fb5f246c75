/*
 * Finds the members related to a scip-typescript method or term through the type relations in
 * type_relations.h. overridden_members follows supertypes upward from the symbol; override_family
 * takes those and adds everything reached by following subtypes down from the symbol and each of
 * them. Both walks share one breadth-first helper whose seen set lists each symbol once and ends
 * cycles.
 */
#include "dravik/query/override_family.h"

#include <deque>
#include <set>

#include "dravik/query/type_relations.h"
#include "dravik/symbols/parse_symbol.h"

namespace dravik::query {
namespace {

// Members of scip-typescript's symbols have families; types and the
// symbols of other indexers do not.
bool has_family(std::string_view symbol) {
  // The prefix check comes first, so symbols of other indexers are never parsed.
  if (!symbol.starts_with("scip-typescript ")) return false;
  const auto parsed = symbols::parse_symbol(symbol);
  return parsed && (parsed->kind == symbols::DescriptorKind::METHOD ||
                    parsed->kind == symbols::DescriptorKind::TERM);
}

// Every symbol reachable from `start` by `next`, breadth first, `start` and
// `seen` left out; each one reached is added to `seen`.
template <class Next>
std::vector<std::string> reachable(const std::vector<std::string>& start,
                                   std::set<std::string>& seen, Next next) {
  std::vector<std::string> out;
  std::deque<std::string> queue(start.begin(), start.end());
  while (!queue.empty()) {
    const std::string at = std::move(queue.front());
    queue.pop_front();
    for (std::string& each : next(at)) {
      // A symbol already seen is neither listed nor expanded again, which ends any cycle.
      if (!seen.insert(each).second) continue;
      out.push_back(each);
      queue.push_back(std::move(each));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> overridden_members(sqlite::Database& conn, std::string_view symbol) {
  if (!has_family(symbol)) return {};
  std::set<std::string> seen = {std::string(symbol)};
  return reachable({std::string(symbol)}, seen,
                   [&](const std::string& member) { return supertypes(conn, member); });
}

std::vector<std::string> override_family(sqlite::Database& conn, std::string_view symbol) {
  std::vector<std::string> family = overridden_members(conn, symbol);
  // Without a family the upward list is already empty and is returned as is.
  if (!has_family(symbol)) return family;
  std::set<std::string> seen(family.begin(), family.end());
  seen.insert(std::string(symbol));
  std::vector<std::string> roots = family;
  // The symbol comes first, then its ancestors in breadth-first order, so its own subtypes are
  // listed first; the ancestors are already in `seen`, so walking down from them never lists them
  // twice. If A overrides B, family starts as [B], and the roots are [A, B].
  roots.insert(roots.begin(), std::string(symbol));
  for (std::string& below :
       reachable(roots, seen, [&](const std::string& member) { return subtypes(conn, member); })) {
    family.push_back(std::move(below));
  }
  return family;
}

}  // namespace dravik::query
