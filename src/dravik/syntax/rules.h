// The declaration rules, one function per language family. Each is defined in
// its own rules_<language>.cc and listed under its language names in
// rule_table.cc; see rule_protocol.h for what a rule may answer.
#pragma once

#include <optional>
#include <string_view>

#include "dravik/syntax/rule_protocol.h"

namespace dravik::syntax::detail {

std::optional<RuleOutcome> rule_python(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_javascript(TSNode node, std::string_view source);
// Serves both "typescript" and "tsx"; falls back to rule_javascript.
std::optional<RuleOutcome> rule_typescript(TSNode node, std::string_view source);

}  // namespace dravik::syntax::detail
