// Declarations of SQL: the objects created by CREATE TABLE, VIEW,
// MATERIALIZED VIEW, FUNCTION and TYPE, and created schemas, all emitted as
// types. A dotted reference (schema.table) is named by its last part alone;
// nothing is qualified by a schema.
#include "dravik/syntax/rules.h"

namespace dravik::syntax::detail {
namespace {

// The statements whose created object is named through an object reference.
constexpr std::string_view SQL_CREATE_WITH_TARGET[] = {
    "create_table", "create_view", "create_materialized_view", "create_function", "create_type"};
constexpr std::string_view OBJECT_REFERENCE[] = {"object_reference"};
constexpr std::string_view IDENTIFIER[] = {"identifier"};

std::optional<RuleOutcome> created_object_rule(TSNode node) {
  TSNode reference = child_of_type(node, OBJECT_REFERENCE);
  if (ts_node_is_null(reference)) return std::nullopt;
  TSNode name = field(reference, "name");
  if (ts_node_is_null(name)) name = child_of_type(reference, IDENTIFIER);
  return declaration(candidate(name, TYPE));
}

}  // namespace

std::optional<RuleOutcome> rule_sql(TSNode node, std::string_view /*source*/) {
  const std::string_view type = node_type(node);
  if (type_in(type, SQL_CREATE_WITH_TARGET)) return created_object_rule(node);
  if (type == "create_schema") return declaration(candidate(child_of_type(node, IDENTIFIER), TYPE));
  return std::nullopt;
}

}  // namespace dravik::syntax::detail
