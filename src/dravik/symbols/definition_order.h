// The order in which answers list the definitions of one name: those that
// bear a body (a class with its members, a function with its statements)
// come first, declarations without one (forward declarations, prototypes,
// overload signatures) after them, each group in the order it came in.
//
// A definition bears a body when its extent (the whole declaration) ends on
// a later line than its name: `class VersionSet;` and `int f(int);` end on
// the line of their name, a class or function with a body does not. An
// extent that was not recorded counts as no body. goToDefinition (syntax
// and SCIP answers) and the dashboard's symbol lookup all order by this one
// rule. Pure.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

namespace dravik::symbols {

// Lines are 0-based or 1-based alike; only their order counts.
inline bool bears_body(long long name_end_line, std::optional<long long> extent_end_line) {
  return extent_end_line && *extent_end_line > name_end_line;
}

// Moves the definitions for which `has_body` holds to the front, keeping the
// order within both groups.
template <class Definition, class HasBody>
void list_bodies_first(std::vector<Definition>& definitions, HasBody has_body) {
  std::stable_partition(definitions.begin(), definitions.end(), has_body);
}

}  // namespace dravik::symbols
