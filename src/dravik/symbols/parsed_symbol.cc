/*
 * Joins a parsed symbol's parts into dotted strings and hashes it over the fields equality
 * compares.
 */
#include "dravik/symbols/parsed_symbol.h"

#include "dravik/symbols/hash_mix.h"

namespace dravik::symbols {

std::string ParsedSymbol::dotted_path() const {
  std::string path = package;
  for (const std::string& parent : parents) {
    path += '.';
    path += parent;
  }
  // Example: package "flask", parents {"helpers"}, name "f" gives "flask.helpers.f"; with no
  // parents, "flask.f".
  path += '.';
  path += name;
  return path;
}

std::string ParsedSymbol::qualified_name() const {
  std::string qualified;
  for (const std::string& parent : parents) {
    qualified += parent;
    qualified += '.';
  }
  qualified += name;
  return qualified;
}

}  // namespace dravik::symbols

std::size_t std::hash<dravik::symbols::ParsedSymbol>::operator()(
    const dravik::symbols::ParsedSymbol& parsed) const noexcept {
  using dravik::symbols::detail::hash_mix;
  // Seeds with the package hash, then folds in name, kind, each parent in order and the parent
  // count, so equal values hash equal.
  std::size_t seed = std::hash<std::string>{}(parsed.package);
  hash_mix(seed, std::hash<std::string>{}(parsed.name));
  hash_mix(seed, static_cast<std::size_t>(parsed.kind));
  for (const std::string& parent : parsed.parents) hash_mix(seed, std::hash<std::string>{}(parent));
  hash_mix(seed, parsed.parents.size());
  return seed;
}
