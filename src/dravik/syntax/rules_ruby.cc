// Declarations of Ruby: classes and modules (both types), instance and
// singleton methods, method aliases (named by the new name), and local names
// bound to a lambda literal, which are emitted as methods. A scoped class
// name such as A::B::C is split at its last "::": the symbol is named C and
// the scope enters its qualified name as written (A::B.C). The singleton
// class block (class << self) is transparent.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

std::optional<RuleOutcome> class_rule(TSNode node, std::string_view source) {
  TSNode name = field(node, "name");
  if (ts_node_is_null(name) || node_type(name) != "scope_resolution") {
    return declaration(candidate(name, TYPE));
  }
  TSNode scope = field(name, "scope");
  std::string prefix = ts_node_is_null(scope) ? "" : text(source, scope) + ".";
  return declaration(candidate(field(name, "name"), TYPE, std::move(prefix)));
}

std::optional<RuleOutcome> assignment_rule(TSNode node) {
  TSNode left = field(node, "left");
  TSNode right = field(node, "right");
  if (ts_node_is_null(left) || node_type(left) != "identifier") return std::nullopt;
  if (ts_node_is_null(right) || node_type(right) != "lambda") return std::nullopt;
  return declaration(candidate(left, METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_ruby(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type == "class" || type == "module") return class_rule(node, source);
  if (type == "method" || type == "singleton_method" || type == "alias") {
    return simple(node, "name", METHOD);
  }
  if (type == "singleton_class") return RuleOutcome{};
  if (type == "assignment") return assignment_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
