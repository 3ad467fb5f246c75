// Declarations of C and C++. A declared name sits at the bottom of a chain of
// declarators (pointer, array, reference, function, parentheses), and the
// operator nearest to the name decides whether a function (a method) or a
// variable (nothing) is declared, as in C's own reading: int *f(void) is a
// function, int (*f)(void) a pointer variable. Typedef names are always
// types. Structs, unions, enums and (in C++) classes are types unless a
// bodiless specifier merely names the type of a declared variable or
// function (struct S *p;). C++ adds namespaces (an anonymous one is
// transparent), namespace aliases and using aliases; qualified names of
// out-of-line definitions are flattened (A::B::f is f with the prefix A.B.).
// Templates arrive unwrapped by the walk.
#include <string>
#include <utility>

#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view C_SPECIFIER_TYPES[] = {"struct_specifier", "union_specifier",
                                                  "enum_specifier"};
constexpr std::string_view C_DECLARATOR_OWNERS[] = {"declaration", "function_definition",
                                                    "type_definition"};
constexpr std::string_view CPP_DECLARATOR_OWNERS[] = {"declaration", "function_definition",
                                                      "type_definition", "field_declaration"};
constexpr std::string_view C_TRANSPARENT_WRAPPERS[] = {"parenthesized_declarator",
                                                       "attributed_declarator"};
constexpr std::string_view C_FUNCTION_WRAPPERS[] = {"function_declarator"};
constexpr std::string_view C_VARIABLE_WRAPPERS[] = {"pointer_declarator", "array_declarator",
                                                    "reference_declarator"};
constexpr std::string_view QUALIFIED_LEAF_TYPES[] = {"qualified_identifier"};

enum class Operator { NONE, FUNCTION, VARIABLE };

struct DeclaredName {
  TSNode leaf;
  std::string prefix;
  DescriptorKind kind;
};

std::optional<RuleOutcome> specifier_rule(TSNode node) {
  TSNode name = field(node, "name");
  if (!is_valid_identifier(name)) return std::nullopt;
  if (ts_node_is_null(field(node, "body"))) {
    // `struct S *p;` only uses S as the type of what it declares.
    TSNode parent = ts_node_parent(node);
    if (!ts_node_is_null(parent) && node_type(parent) == "declaration" &&
        !ts_node_is_null(field(parent, "declarator"))) {
      return std::nullopt;
    }
  }
  return declaration(candidate(name, TYPE));
}

// One step through a declarator that adds no operator.
TSNode declarator_inner(TSNode node) {
  TSNode inner = field(node, "declarator");
  if (!ts_node_is_null(inner)) return inner;
  const uint32_t count = ts_node_child_count(node);
  for (uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    const std::string_view type = node_type(child);
    if (type != "(" && type != ")") return child;
  }
  return TSNode{};
}

// The declarator below a function or variable operator. The C++ reference
// declarator keeps its inner declarator without a field, after the & or &&
// token; stepping into it keeps functions that return a reference
// (int& f(); A& operator=(const A&);) instead of losing them.
TSNode operator_inner(TSNode node) {
  TSNode inner = field(node, "declarator");
  if (!ts_node_is_null(inner) || node_type(node) != "reference_declarator") return inner;
  return ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{};
}

// A::B::f gives the leaf f and the prefix "A.B."; the scopes keep their text
// as written (Box<T>::put gives "Box<T>."), and ::f stays the leaf ::f.
std::pair<TSNode, std::string> flatten_qualified_name(TSNode node, std::string_view source) {
  std::string prefix;
  while (!ts_node_is_null(node) && type_in(node_type(node), QUALIFIED_LEAF_TYPES)) {
    TSNode scope = field(node, "scope");
    TSNode name = field(node, "name");
    if (ts_node_is_null(scope) || ts_node_is_null(name)) break;
    prefix += text(source, scope) + ".";
    node = name;
  }
  return {node, std::move(prefix)};
}

// The descent from a declarator to the declared name; nullopt for variables
// and for chains that end without a name.
std::optional<DeclaredName> declarator_walk(TSNode node, std::string_view source, bool is_typedef) {
  Operator first_op = Operator::NONE;
  while (!ts_node_is_null(node)) {
    const std::string_view type = node_type(node);
    if (type_in(type, C_TRANSPARENT_WRAPPERS)) {
      node = declarator_inner(node);
    } else if (type_in(type, C_FUNCTION_WRAPPERS)) {
      first_op = Operator::FUNCTION;
      node = operator_inner(node);
    } else if (type_in(type, C_VARIABLE_WRAPPERS)) {
      first_op = Operator::VARIABLE;
      node = operator_inner(node);
    } else {
      break;
    }
  }
  if (ts_node_is_null(node)) return std::nullopt;
  auto [leaf, prefix] = flatten_qualified_name(node, source);
  if (!is_valid_identifier(leaf)) return std::nullopt;
  if (is_typedef) return DeclaredName{leaf, std::move(prefix), TYPE};
  if (first_op == Operator::FUNCTION) return DeclaredName{leaf, std::move(prefix), METHOD};
  return std::nullopt;
}

// Declarations, function definitions, typedefs and C++ class members: only
// the first declarator is examined (int a, f(void); declares nothing).
std::optional<RuleOutcome> declarator_owner_rule(TSNode node, std::string_view source) {
  TSNode declarator = field(node, "declarator");
  if (ts_node_is_null(declarator)) return std::nullopt;
  std::optional<DeclaredName> declared =
      declarator_walk(declarator, source, node_type(node) == "type_definition");
  if (!declared) return std::nullopt;
  return declaration(candidate(declared->leaf, declared->kind, std::move(declared->prefix)));
}

// A namespace is named by its whole name (A::B stays one symbol); an
// anonymous one emits nothing and leaves its contents as if outside it.
std::optional<RuleOutcome> namespace_rule(TSNode node) {
  std::optional<RuleOutcome> named = simple(node, "name", NAMESPACE);
  return named ? named : RuleOutcome{};
}

}  // namespace

std::optional<RuleOutcome> rule_c(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type_in(type, C_SPECIFIER_TYPES)) return specifier_rule(node);
  if (type_in(type, C_DECLARATOR_OWNERS)) return declarator_owner_rule(node, source);
  return std::nullopt;
}

std::optional<RuleOutcome> rule_cpp(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type_in(type, C_SPECIFIER_TYPES) || type == "class_specifier") return specifier_rule(node);
  if (type_in(type, CPP_DECLARATOR_OWNERS)) return declarator_owner_rule(node, source);
  if (type == "namespace_definition") return namespace_rule(node);
  if (type == "namespace_alias_definition") return simple(node, "name", NAMESPACE);
  if (type == "alias_declaration") return simple(node, "name", TYPE);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
