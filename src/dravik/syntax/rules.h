// The declaration rules, one function per language family, the rule table
// that serves them by language name, and the helpers several rules share.
// Each rule is defined in its own rules_<language>.cc and listed under its
// language names in rule_table.cc; see rule_protocol.h for what a rule may
// answer. Immutable; thread-safe.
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

// The header form of a rule outcome, shared by the rules of languages whose
// package or namespace statement has no body (Java, Kotlin, Go, C#, Scala,
// PHP): the candidate qualifies and parents the later siblings of its node.
// nullopt when `c` is nullopt.
inline std::optional<RuleOutcome> header(std::optional<Candidate> c) {
  std::optional<RuleOutcome> outcome = declaration(std::move(c));
  if (outcome) outcome->is_header = true;
  return outcome;
}

// The node types whose value makes a bound name a method in JavaScript and
// TypeScript: function expressions, arrow functions and generator functions.
inline constexpr std::string_view JS_CALLABLE_VALUES[] = {"function_expression", "arrow_function",
                                                          "generator_function"};

// True when `value` is present and its type is in JS_CALLABLE_VALUES.
inline bool is_js_callable_value(TSNode value) {
  return !ts_node_is_null(value) && type_in(node_type(value), JS_CALLABLE_VALUES);
}

// The rule table: the rule of `language`, or nullptr when the language has none.
Rule rule_for(std::string_view language);

}  // namespace dravik::syntax::detail
