// Declarations of Swift: classes, structures, enumerations and actors (one
// node type, told apart by their keyword), protocols, type aliases and
// associated types; functions and protocol requirements; and properties
// initialised with a closure literal, which are emitted as methods.
//
// An extension is no symbol: it qualifies its members by the extended type's
// name. For a type written with several components (`extension A.B`) every
// component is kept, joined by ".", so the members of `extension A.B` are
// qualified exactly like members declared inside a type B nested in A
// (A.B.f). Generic arguments never enter the qualification.
#include <string>

#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view TYPE_IDENTIFIER[] = {"type_identifier"};
constexpr std::string_view PROPERTY_NAME_TYPES[] = {"bound_identifier", "simple_identifier"};
constexpr std::string_view OTHER_TYPE_DECLARATIONS[] = {
    "protocol_declaration", "typealias_declaration", "associatedtype_declaration"};

// "A.B." for the extended type A.B (a "user_type" with one "type_identifier"
// child per component) or the plain type A; nullopt when the name is absent
// or a component is broken by error recovery.
std::optional<std::string> extension_qualifier(TSNode name, std::string_view source) {
  if (ts_node_is_null(name) || node_type(name) != "user_type") {
    if (!is_valid_identifier(name)) return std::nullopt;
    return text(source, name) + ".";
  }
  std::string qualifier;
  const uint32_t count = ts_node_child_count(name);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode component = ts_node_child(name, i);
    if (node_type(component) != "type_identifier") continue;
    if (!is_valid_identifier(component)) return std::nullopt;
    qualifier += text(source, component) + ".";
  }
  if (qualifier.empty()) return std::nullopt;
  return qualifier;
}

std::optional<RuleOutcome> class_rule(TSNode node, std::string_view source) {
  TSNode keyword = field(node, "declaration_kind");
  TSNode name = field(node, "name");
  if (!ts_node_is_null(keyword) && text(source, keyword) == "extension") {
    std::optional<std::string> qualifier = extension_qualifier(name, source);
    if (!qualifier) return std::nullopt;
    RuleOutcome outcome;
    outcome.qualifier_extension = std::move(*qualifier);
    return outcome;
  }
  if (!ts_node_is_null(name) && node_type(name) == "user_type") {
    name = child_of_type(name, TYPE_IDENTIFIER);
  }
  return declaration(candidate(name, TYPE));
}

std::optional<RuleOutcome> property_rule(TSNode node) {
  TSNode name = field(node, "name");
  TSNode value = field(node, "value");
  if (ts_node_is_null(name) || ts_node_is_null(value)) return std::nullopt;
  if (node_type(value) != "lambda_literal") return std::nullopt;
  if (node_type(name) == "pattern") {
    name = child_of_type(name, PROPERTY_NAME_TYPES);
  } else if (!type_in(node_type(name), PROPERTY_NAME_TYPES)) {
    TSNode inner = child_of_type(name, PROPERTY_NAME_TYPES);
    if (!ts_node_is_null(inner)) name = inner;
  }
  return declaration(candidate(name, METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_swift(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type == "class_declaration") return class_rule(node, source);
  if (type_in(type, OTHER_TYPE_DECLARATIONS)) return simple(node, "name", TYPE);
  if (type == "function_declaration" || type == "protocol_function_declaration") {
    return simple(node, "name", METHOD);
  }
  if (type == "property_declaration") return property_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
