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
std::optional<RuleOutcome> rule_java(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_kotlin(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_swift(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_csharp(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_go(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_rust(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_ruby(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_scala(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_php(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_bash(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_sql(TSNode node, std::string_view source);
// Both defined in rules_c_family.cc.
std::optional<RuleOutcome> rule_c(TSNode node, std::string_view source);
std::optional<RuleOutcome> rule_cpp(TSNode node, std::string_view source);

}  // namespace dravik::syntax::detail
