// The header form of a rule outcome, shared by the rules of languages whose
// package or namespace statement has no body (Java, Kotlin, Go, C#, Scala,
// PHP): the candidate qualifies and parents the later siblings of its node.
#pragma once

#include <optional>

#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {

// A header of one candidate, or nullopt when `c` is nullopt.
inline std::optional<RuleOutcome> header(std::optional<Candidate> c) {
  std::optional<RuleOutcome> outcome = declaration(std::move(c));
  if (outcome) outcome->is_header = true;
  return outcome;
}

}  // namespace dravik::syntax::detail
