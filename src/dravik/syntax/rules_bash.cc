// Declarations of Bash: shell functions, in either spelling (f() {...} or
// function f {...}), emitted as methods.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {

std::optional<RuleOutcome> rule_bash(TSNode node, std::string_view /*source*/) {
  if (node_type(node) == "function_definition") return simple(node, "name", METHOD);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
