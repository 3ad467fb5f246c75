// Declarations of Go: the package clause (a header that qualifies the rest of
// the file), type specs and aliases, the named fields of struct types (the
// first name of `a, b int`; embedded fields name nothing), functions, methods
// (qualified by their receiver's type name, a generic one's too), interface
// methods, single names bound to one function literal (var and short
// variable declarations), which are emitted as methods, and the package's
// own variables and constants (the first name of a spec other than "_"),
// which are terms.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view PACKAGE_IDENTIFIER[] = {"package_identifier"};
constexpr std::string_view PARAMETER_DECLARATION[] = {"parameter_declaration"};

// "Server." for a receiver of type Server, *Server, Server[T] or *Server[T];
// "" for any other receiver (a qualified type) or none.
std::string receiver_prefix(TSNode method, std::string_view source) {
  TSNode receiver = field(method, "receiver");
  if (ts_node_is_null(receiver)) return {};
  TSNode parameter = child_of_type(receiver, PARAMETER_DECLARATION);
  if (ts_node_is_null(parameter)) return {};
  TSNode type = field(parameter, "type");
  if (!ts_node_is_null(type) && node_type(type) == "pointer_type") {
    type = ts_node_named_child(type, 0);
  }
  if (!ts_node_is_null(type) && node_type(type) == "generic_type") type = field(type, "type");
  if (ts_node_is_null(type) || node_type(type) != "type_identifier") return {};
  return text(source, type) + ".";
}

std::optional<RuleOutcome> method_rule(TSNode node, std::string_view source) {
  TSNode name = field(node, "name");
  if (!is_valid_identifier(name)) return std::nullopt;
  return declaration(candidate(name, METHOD, receiver_prefix(node, source)));
}

// The only child of `list` when it has exactly one child (anonymous tokens
// count, so "a, b" has three) of type `type`; a null node otherwise.
TSNode sole_child_of_type(TSNode list, std::string_view type) {
  if (ts_node_is_null(list) || node_type(list) != "expression_list") return TSNode{};
  if (ts_node_child_count(list) != 1) return TSNode{};
  TSNode only = ts_node_child(list, 0);
  return node_type(only) == type ? only : TSNode{};
}

// True for a var or const spec of the package itself, outside any function.
bool at_package_level(TSNode spec) {
  TSNode parent = ts_node_parent(spec);
  if (!ts_node_is_null(parent) && node_type(parent) == "var_spec_list") {
    parent = ts_node_parent(parent);
  }
  if (ts_node_is_null(parent)) return false;
  const TSNode file = ts_node_parent(parent);
  return !ts_node_is_null(file) && node_type(file) == "source_file";
}

// The first name of a package-level spec that is not the blank identifier:
// `var ErrMissing = errors.New(...)`, `const ( DebugMode = "debug" ... )`.
std::optional<RuleOutcome> package_term(TSNode node, std::string_view source) {
  if (!at_package_level(node)) return std::nullopt;
  for (TSNode name : field_children(node, "name")) {
    if (node_type(name) == "identifier" && text(source, name) != "_") {
      return declaration(candidate(name, TERM));
    }
  }
  return std::nullopt;
}

// var f = func() {}: one name bound to one function literal, at any level;
// any other package-level var is a term.
std::optional<RuleOutcome> var_spec_rule(TSNode node, std::string_view source) {
  std::vector<TSNode> names = field_children(node, "name");
  if (names.size() == 1 && node_type(names[0]) == "identifier" &&
      !ts_node_is_null(sole_child_of_type(field(node, "value"), "func_literal"))) {
    return declaration(candidate(names[0], METHOD));
  }
  return package_term(node, source);
}

// f := func() {}: the short form of the same.
std::optional<RuleOutcome> short_var_rule(TSNode node) {
  TSNode name = sole_child_of_type(field(node, "left"), "identifier");
  if (ts_node_is_null(name)) return std::nullopt;
  if (ts_node_is_null(sole_child_of_type(field(node, "right"), "func_literal"))) {
    return std::nullopt;
  }
  return declaration(candidate(name, METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_go(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type == "package_clause") {
    return header(candidate(child_of_type(node, PACKAGE_IDENTIFIER), NAMESPACE));
  }
  if (type == "type_spec" || type == "type_alias") return simple(node, "name", TYPE);
  if (type == "field_declaration") return simple(node, "name", TERM);
  if (type == "function_declaration" || type == "method_elem") {
    return simple(node, "name", METHOD);
  }
  if (type == "method_declaration") return method_rule(node, source);
  if (type == "var_spec") return var_spec_rule(node, source);
  if (type == "const_spec") return package_term(node, source);
  if (type == "short_var_declaration") return short_var_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
