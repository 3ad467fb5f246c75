/*
 * relationship_data_present reports whether any global_symbols row holds a non-empty relationships
 * blob.
 */
#include "dravik/query/relationship_data.h"

#include <gtest/gtest.h>

namespace dravik::query {
namespace {

TEST(RelationshipDataPresent, NeedsOneNonEmptyPayload) {
  sqlite::Database db = sqlite::Database::open(":memory:");
  // With no global_symbols table the check throws rather than answering false.
  EXPECT_THROW(relationship_data_present(db), sqlite::DatabaseError);

  db.exec(
      "CREATE TABLE global_symbols (id INTEGER PRIMARY KEY, symbol TEXT, relationships BLOB);"
      "INSERT INTO global_symbols (symbol, relationships) VALUES ('a', NULL), ('b', x'');");
  // A NULL blob and an empty blob both count as absent.
  EXPECT_FALSE(relationship_data_present(db));
  db.exec("INSERT INTO global_symbols (symbol, relationships) VALUES ('c', x'28b52ffd')");
  EXPECT_TRUE(relationship_data_present(db));
}

}  // namespace
}  // namespace dravik::query
