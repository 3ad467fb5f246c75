// Declarations of JavaScript: classes, functions, methods, named class and
// function expressions, names bound to a function value (variable
// declarators, class fields, object pairs), which are emitted as methods,
// and variables bound to a class expression, emitted as types. A method of
// an object literal is qualified by the name the object is bound to
// (`handlers.get` of `const handlers = { get() {} }`): a member of it, not
// a top-level function. Export statements arrive unwrapped by the walk.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

// The node an expression stands for once wrappers (`(…)`, `… as T`,
// `… satisfies T`) are passed over upwards.
TSNode unwrapped_parent(TSNode node) {
  TSNode parent = ts_node_parent(node);
  while (!ts_node_is_null(parent)) {
    const std::string_view type = node_type(parent);
    if (type != "parenthesized_expression" && type != "as_expression" &&
        type != "satisfies_expression") {
      break;
    }
    parent = ts_node_parent(parent);
  }
  return parent;
}

// "owner." for a member of an object literal bound to a name (a variable,
// a property of an enclosing object, an assigned property); "" otherwise.
std::string object_owner_prefix(TSNode member, std::string_view source) {
  const TSNode object = ts_node_parent(member);
  if (ts_node_is_null(object) || node_type(object) != "object") return "";
  const TSNode owner = unwrapped_parent(object);
  if (ts_node_is_null(owner)) return "";
  TSNode name;
  const std::string_view type = node_type(owner);
  if (type == "variable_declarator") {
    name = field(owner, "name");
  } else if (type == "pair") {
    name = field(owner, "key");
  } else if (type == "assignment_expression") {
    name = field(owner, "left");
    if (!ts_node_is_null(name) && node_type(name) == "member_expression") {
      name = field(name, "property");
    }
  }
  if (ts_node_is_null(name)) return "";
  const std::string_view name_type = node_type(name);
  if (name_type != "identifier" && name_type != "property_identifier") return "";
  return text(source, name) + ".";
}

}  // namespace

std::optional<RuleOutcome> rule_javascript(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type == "class_declaration" || type == "class") return simple(node, "name", TYPE);
  if (type == "method_definition") {
    return declaration(candidate(field(node, "name"), METHOD, object_owner_prefix(node, source)));
  }
  if (type == "function_declaration" || type == "generator_function_declaration" ||
      type == "function_expression" || type == "generator_function") {
    return simple(node, "name", METHOD);
  }
  if (type == "variable_declarator") {
    TSNode name = field(node, "name");
    if (ts_node_is_null(name) || node_type(name) != "identifier") return std::nullopt;
    const TSNode value = field(node, "value");
    if (!ts_node_is_null(value) && node_type(value) == "class") {
      return declaration(candidate(name, TYPE));
    }
    if (!is_js_callable_value(value)) return std::nullopt;
    return declaration(candidate(name, METHOD));
  }
  if (type == "field_definition") {
    TSNode property = field(node, "property");
    if (ts_node_is_null(property) || !is_js_callable_value(field(node, "value"))) {
      return std::nullopt;
    }
    return declaration(candidate(property, METHOD));
  }
  if (type == "pair") {
    TSNode key = field(node, "key");
    if (ts_node_is_null(key)) return std::nullopt;
    const std::string_view key_type = node_type(key);
    if (key_type != "property_identifier" && key_type != "string") return std::nullopt;
    if (!is_js_callable_value(field(node, "value"))) return std::nullopt;
    return declaration(candidate(key, METHOD, object_owner_prefix(node, source)));
  }
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
