// Declarations of Java: classes, interfaces, enums, records and annotation
// types; methods, constructors and annotation elements; the package
// declaration (a header that qualifies the rest of the file) and module
// declarations.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

constexpr std::string_view JAVA_TYPE_DECLARATIONS[] = {"class_declaration", "interface_declaration",
                                                       "enum_declaration", "record_declaration",
                                                       "annotation_type_declaration"};
constexpr std::string_view JAVA_METHOD_DECLARATIONS[] = {
    "method_declaration", "constructor_declaration", "compact_constructor_declaration",
    "annotation_type_element_declaration"};
// The possible name nodes of a package declaration, which has no name field.
constexpr std::string_view JAVA_HEADER_NAME_TYPES[] = {"identifier", "scoped_identifier"};

}  // namespace

std::optional<RuleOutcome> rule_java(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type_in(type, JAVA_TYPE_DECLARATIONS)) return simple(node, "name", TYPE);
  if (type_in(type, JAVA_METHOD_DECLARATIONS)) return simple(node, "name", METHOD);
  if (type == "package_declaration") {
    return header(candidate(child_of_type(node, JAVA_HEADER_NAME_TYPES), NAMESPACE));
  }
  if (type == "module_declaration") return simple(node, "name", NAMESPACE);
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
