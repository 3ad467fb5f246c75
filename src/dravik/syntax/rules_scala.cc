// Declarations of Scala: classes, traits, objects, package objects and type
// definitions; concrete and abstract functions; package clauses (a clause
// without a body is a header that qualifies the rest of the file, and
// successive headers chain); and vals bound to an anonymous function, which
// are emitted as methods.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view SCALA_TYPE_DEFINITIONS[] = {"class_definition", "trait_definition",
                                                       "object_definition", "type_definition",
                                                       "package_object"};

std::optional<RuleOutcome> package_rule(TSNode node) {
  std::optional<RuleOutcome> outcome = simple(node, "name", NAMESPACE);
  if (outcome) outcome->is_header = ts_node_is_null(field(node, "body"));
  return outcome;
}

std::optional<RuleOutcome> val_rule(TSNode node) {
  TSNode pattern = field(node, "pattern");
  TSNode value = field(node, "value");
  if (ts_node_is_null(pattern) || node_type(pattern) != "identifier") return std::nullopt;
  if (ts_node_is_null(value) || node_type(value) != "lambda_expression") return std::nullopt;
  return declaration(candidate(pattern, METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_scala(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type_in(type, SCALA_TYPE_DEFINITIONS)) return simple(node, "name", TYPE);
  if (type == "function_definition" || type == "function_declaration") {
    return simple(node, "name", METHOD);
  }
  if (type == "package_clause") return package_rule(node);
  if (type == "val_definition") return val_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
