// Declarations of Kotlin: classes, objects and named companion objects;
// functions; type aliases; the package header (a header that qualifies the
// rest of the file); and properties initialised with a lambda literal, which
// are emitted as methods. An unnamed companion object is transparent: its
// members belong to the enclosing class.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

// The possible name nodes of a package header, which has no name field.
constexpr std::string_view KOTLIN_HEADER_NAME_TYPES[] = {"identifier", "qualified_identifier"};
constexpr std::string_view VARIABLE_DECLARATION[] = {"variable_declaration"};
constexpr std::string_view IDENTIFIER[] = {"identifier"};
constexpr std::string_view LAMBDA_LITERAL[] = {"lambda_literal"};

// A property initialised with a lambda literal is a method. The grammar gives
// the initial value no field ("value" does not exist), so the value is the
// first direct child of type "lambda_literal" without a field name; a
// getter's or a delegate's lambda sits deeper and never matches.
std::optional<RuleOutcome> property_rule(TSNode node) {
  TSNode variable = child_of_type(node, VARIABLE_DECLARATION);
  if (ts_node_is_null(variable)) return std::nullopt;
  if (ts_node_is_null(unfielded_child_of_type(node, LAMBDA_LITERAL))) return std::nullopt;
  return declaration(candidate(child_of_type(variable, IDENTIFIER), METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_kotlin(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type == "class_declaration" || type == "object_declaration") {
    return simple(node, "name", TYPE);
  }
  if (type == "function_declaration") return simple(node, "name", METHOD);
  if (type == "companion_object") {
    std::optional<RuleOutcome> named = simple(node, "name", TYPE);
    return named ? named : RuleOutcome{};
  }
  // The alias's name sits in the field called "type".
  if (type == "type_alias") return simple(node, "type", TYPE);
  if (type == "package_header") {
    return header(candidate(child_of_type(node, KOTLIN_HEADER_NAME_TYPES), NAMESPACE));
  }
  if (type == "property_declaration") return property_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
