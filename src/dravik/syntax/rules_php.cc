// Declarations of PHP: classes, interfaces, traits and enums; functions and
// methods; namespaces (the form ended by a semicolon is a header that
// qualifies the rest of the file, the braced form a declaration around its
// body); and variables assigned a closure or arrow function, which are
// emitted as methods named without the dollar sign. A namespace is named by
// the first segment of its name only (App for App\Models).
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view PHP_TYPE_DECLARATIONS[] = {"class_declaration", "interface_declaration",
                                                      "trait_declaration", "enum_declaration"};
constexpr std::string_view PHP_CALLABLE_VALUES[] = {"anonymous_function", "arrow_function"};
constexpr std::string_view NAME[] = {"name"};

std::optional<RuleOutcome> namespace_rule(TSNode node) {
  TSNode name = field(node, "name");
  if (!is_valid_identifier(name)) return std::nullopt;
  TSNode segment = child_of_type(name, NAME);
  std::optional<Candidate> c = candidate(ts_node_is_null(segment) ? name : segment, NAMESPACE);
  if (ts_node_is_null(field(node, "body"))) return header(std::move(c));
  return declaration(std::move(c));
}

std::optional<RuleOutcome> assignment_rule(TSNode node) {
  TSNode left = field(node, "left");
  TSNode right = field(node, "right");
  if (ts_node_is_null(left) || node_type(left) != "variable_name") return std::nullopt;
  if (ts_node_is_null(right) || !type_in(node_type(right), PHP_CALLABLE_VALUES)) {
    return std::nullopt;
  }
  return declaration(candidate(child_of_type(left, NAME), METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_php(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type_in(type, PHP_TYPE_DECLARATIONS)) return simple(node, "name", TYPE);
  if (type == "function_definition" || type == "method_declaration") {
    return simple(node, "name", METHOD);
  }
  if (type == "namespace_definition") return namespace_rule(node);
  if (type == "assignment_expression") return assignment_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
