// Declarations of JavaScript: classes, functions, methods, named class and
// function expressions, names bound to a function value (variable
// declarators, class fields, object pairs, assignments to a member), which
// are emitted as methods, and variables bound to a class expression, emitted
// as types. A member bound by assignment is qualified by the object path it
// is assigned on, as a class qualifies its methods (`View.render` of
// `View.prototype.render = function () {}`, `exports.compileTrust` of
// `exports.compileTrust = function () {}`); a CommonJS export of any other
// value at the top of the module is a term. A method of an object literal
// is qualified by the name the object is bound to (`handlers.get` of `const
// handlers = { get() {} }`): a member of it, not a top-level function. A
// function expression named as the member it is assigned to is that member.
// Export statements arrive unwrapped by the walk.
#include <optional>
#include <string>
#include <vector>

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

// The path an assignment target names, as its members are qualified:
// "View" of `View.prototype` (a prototype's members are the constructor's),
// "module.exports" of `module.exports`, "x" of `x`; nullopt when a part is
// no plain name (`this`, a call, a computed member).
std::optional<std::string> object_path(TSNode target, std::string_view source) {
  std::vector<std::string> parts;
  TSNode node = target;
  for (; is_type(node, "member_expression"); node = field(node, "object")) {
    const TSNode property = field(node, "property");
    if (!is_type(property, "property_identifier")) return std::nullopt;
    parts.push_back(text(source, property));
  }
  if (!is_type(node, "identifier")) return std::nullopt;
  parts.push_back(text(source, node));
  std::string path;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (*part == "prototype") continue;
    path += (path.empty() ? "" : ".") + *part;
  }
  return path;
}

// "owner." for a member of an object literal bound to a name (a variable,
// a property of an enclosing object, an assignment target); "" otherwise.
std::string object_owner_prefix(TSNode member, std::string_view source) {
  const TSNode object = ts_node_parent(member);
  if (ts_node_is_null(object) || node_type(object) != "object") return "";
  const TSNode owner = unwrapped_parent(object);
  if (ts_node_is_null(owner)) return "";
  const std::string_view type = node_type(owner);
  std::optional<std::string> path;
  if (type == "variable_declarator" || type == "pair") {
    const TSNode name = field(owner, type == "pair" ? "key" : "name");
    const std::string_view name_type = ts_node_is_null(name) ? "" : node_type(name);
    if (name_type == "identifier" || name_type == "property_identifier") path = text(source, name);
  } else if (type == "assignment_expression") {
    const TSNode target = field(owner, "left");
    path = object_path(target, source);
    const TSNode property = ts_node_is_null(target) ? target : field(target, "property");
    if (!path && is_type(property, "property_identifier")) {
      path = text(source, property);  // `this.handlers = {...}`
    }
  }
  return path && !path->empty() ? *path + "." : "";
}

// True for an assignment that is a statement of its own at the top of the
// module.
bool is_module_statement(TSNode assignment) {
  const TSNode statement = ts_node_parent(assignment);
  if (!is_type(statement, "expression_statement")) return false;
  return is_type(ts_node_parent(statement), "program");
}

// `a.b.m = function () {}` and the like: m, qualified by the object path it
// is assigned on. `module.exports = ...` itself names the module, no member.
// A CommonJS export the module's own statements assign (`exports.json =
// bodyParser.json`, `module.exports.Router = Router`) is a term whatever its
// value.
std::optional<RuleOutcome> member_assignment(TSNode node, std::string_view source) {
  const TSNode target = field(node, "left");
  if (!is_type(target, "member_expression")) return std::nullopt;
  const TSNode property = field(target, "property");
  if (!is_type(property, "property_identifier")) return std::nullopt;
  const std::optional<std::string> path = object_path(field(target, "object"), source);
  if (!path || (*path == "module" && text(source, property) == "exports")) return std::nullopt;
  const std::string prefix = path->empty() ? "" : *path + ".";
  if (is_js_callable_value(field(node, "right"))) {
    return declaration(candidate(property, METHOD, prefix));
  }
  if ((*path == "exports" || *path == "module.exports") && is_module_statement(node)) {
    return declaration(candidate(property, TERM, prefix));
  }
  return std::nullopt;
}

// True for a named function expression assigned to a member of its own name
// (`res.send = function send() {}`): the assignment declares it already.
bool names_its_member(TSNode function, std::string_view source) {
  const TSNode name = field(function, "name");
  const TSNode assignment = unwrapped_parent(function);
  if (ts_node_is_null(name) || !is_type(assignment, "assignment_expression")) return false;
  const TSNode target = field(assignment, "left");
  if (!is_type(target, "member_expression")) return false;
  const TSNode property = field(target, "property");
  return is_type(property, "property_identifier") && text(source, property) == text(source, name) &&
         member_assignment(assignment, source).has_value();
}

}  // namespace

std::optional<RuleOutcome> rule_javascript(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type == "class_declaration" || type == "class") return simple(node, "name", TYPE);
  if (type == "method_definition") {
    return declaration(candidate(field(node, "name"), METHOD, object_owner_prefix(node, source)));
  }
  if (type == "function_declaration" || type == "generator_function_declaration") {
    return simple(node, "name", METHOD);
  }
  if (type == "function_expression" || type == "generator_function") {
    if (names_its_member(node, source)) return std::nullopt;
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
  if (type == "assignment_expression") return member_assignment(node, source);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
