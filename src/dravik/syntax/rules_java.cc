// Declarations of Java: classes, interfaces, enums, records and annotation
// types; methods, constructors and annotation elements; fields (each name of
// a field or interface constant declaration), enum constants (whose body's
// methods they enclose) and record components; the package declaration (a
// header that qualifies the rest of the file) and module declarations.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view JAVA_TYPE_DECLARATIONS[] = {"class_declaration", "interface_declaration",
                                                       "enum_declaration", "record_declaration",
                                                       "annotation_type_declaration"};
constexpr std::string_view JAVA_METHOD_DECLARATIONS[] = {
    "method_declaration", "constructor_declaration", "compact_constructor_declaration",
    "annotation_type_element_declaration"};
// The declarations whose declarators name fields.
constexpr std::string_view JAVA_FIELD_DECLARATIONS[] = {"field_declaration",
                                                        "constant_declaration"};
// The possible name nodes of a package declaration, which has no name field.
constexpr std::string_view JAVA_HEADER_NAME_TYPES[] = {"identifier", "scoped_identifier"};

// Whether `node` (a variable declarator or a formal parameter) stands in a
// declaration of type `declaration_types`, `levels` parents up.
bool parent_is(TSNode node, int levels, NodeTypes declaration_types) {
  TSNode parent = node;
  for (int i = 0; i < levels && !ts_node_is_null(parent); ++i) parent = ts_node_parent(parent);
  return !ts_node_is_null(parent) && type_in(node_type(parent), declaration_types);
}

constexpr std::string_view JAVA_RECORD_DECLARATION[] = {"record_declaration"};

}  // namespace

std::optional<RuleOutcome> rule_java(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type_in(type, JAVA_TYPE_DECLARATIONS)) return simple(node, "name", TYPE);
  if (type_in(type, JAVA_METHOD_DECLARATIONS)) return simple(node, "name", METHOD);
  if (type == "package_declaration") {
    return header(candidate(child_of_type(node, JAVA_HEADER_NAME_TYPES), NAMESPACE));
  }
  if (type == "module_declaration") return simple(node, "name", NAMESPACE);
  if (type == "enum_constant") return simple(node, "name", TERM);
  if (type == "variable_declarator" && parent_is(node, 1, JAVA_FIELD_DECLARATIONS)) {
    return simple(node, "name", TERM);
  }
  // A record component: record R(int x) { … } declares the field R.x.
  if (type == "formal_parameter" && parent_is(node, 2, JAVA_RECORD_DECLARATION)) {
    return simple(node, "name", TERM);
  }
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
