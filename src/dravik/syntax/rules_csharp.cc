// Declarations of C#: classes, structs, enums, interfaces, records and
// delegates; methods, constructors, destructors and local functions;
// namespaces (a file-scoped namespace is a header that qualifies the rest of
// the file); alias using directives (the only terms any rule emits); and
// variables initialised with a lambda or an anonymous method, which are
// emitted as methods.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view CS_TYPE_DECLARATIONS[] = {"class_declaration",  "struct_declaration",
                                                     "enum_declaration",   "interface_declaration",
                                                     "record_declaration", "delegate_declaration"};
constexpr std::string_view CS_METHOD_DECLARATIONS[] = {
    "method_declaration", "constructor_declaration", "destructor_declaration",
    "local_function_statement"};
// The values that make a variable a callable binding.
constexpr std::string_view CS_CALLABLE_VALUES[] = {"lambda_expression",
                                                   "anonymous_method_expression"};

}  // namespace

std::optional<RuleOutcome> rule_csharp(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type_in(type, CS_TYPE_DECLARATIONS)) return simple(node, "name", TYPE);
  if (type_in(type, CS_METHOD_DECLARATIONS)) return simple(node, "name", METHOD);
  if (type == "namespace_declaration") return simple(node, "name", NAMESPACE);
  if (type == "file_scoped_namespace_declaration") {
    return header(candidate(field(node, "name"), NAMESPACE));
  }
  // Only the alias form (using X = ...;) has a name.
  if (type == "using_directive") return simple(node, "name", TERM);
  if (type == "variable_declarator") {
    // The initial value is a direct child without a field name.
    if (ts_node_is_null(unfielded_child_of_type(node, CS_CALLABLE_VALUES))) return std::nullopt;
    return simple(node, "name", METHOD);
  }
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
