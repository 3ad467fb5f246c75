// Declarations of Rust: structs, enums, unions, traits, type aliases and
// associated types; functions and function signatures; modules (with or
// without a body); and let bindings of a closure, which are emitted as
// methods. An impl block is no symbol: it qualifies its items by the
// implemented type as written (Stack<T>.push), never by the trait.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view RUST_TYPE_ITEMS[] = {"struct_item", "enum_item", "union_item",
                                                "trait_item",  "type_item", "associated_type"};

std::optional<RuleOutcome> impl_rule(TSNode node, std::string_view source) {
  TSNode type = field(node, "type");
  if (!is_valid_identifier(type)) return std::nullopt;
  RuleOutcome outcome;
  outcome.qualifier_extension = text(source, type) + ".";
  return outcome;
}

// let f = |x| x; (also `let mut f: F = ...`): one name bound to a closure.
std::optional<RuleOutcome> let_rule(TSNode node) {
  TSNode pattern = field(node, "pattern");
  TSNode value = field(node, "value");
  if (ts_node_is_null(pattern) || node_type(pattern) != "identifier") return std::nullopt;
  if (ts_node_is_null(value) || node_type(value) != "closure_expression") return std::nullopt;
  return declaration(candidate(pattern, METHOD));
}

}  // namespace

std::optional<RuleOutcome> rule_rust(TSNode node, std::string_view source) {
  const std::string_view type = node_type(node);
  if (type_in(type, RUST_TYPE_ITEMS)) return simple(node, "name", TYPE);
  if (type == "function_item" || type == "function_signature_item") {
    return simple(node, "name", METHOD);
  }
  if (type == "mod_item") return simple(node, "name", NAMESPACE);
  if (type == "impl_item") return impl_rule(node, source);
  if (type == "let_declaration") return let_rule(node);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
