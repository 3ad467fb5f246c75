/*
 * Checks for relationship data: one global symbol row with a non-empty payload is enough, hence
 * LIMIT 1.
 */
#include "dravik/query/relationship_data.h"

namespace dravik::query {

bool relationship_data_present(sqlite::Database& conn) {
  sqlite::Statement probe = conn.prepare(
      "SELECT 1 FROM global_symbols WHERE relationships IS NOT NULL AND length(relationships) > 0 "
      "LIMIT 1");
  return probe.step();
}

}  // namespace dravik::query
