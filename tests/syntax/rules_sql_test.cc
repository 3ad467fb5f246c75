/*
 * Checks SQL declaration extraction: each CREATE statement except the index gives a TYPE row, and
 * ALTER, INSERT and SELECT give none.
 */
#include <gtest/gtest.h>

#include "symbol_table.h"

namespace dravik::syntax {
namespace {

using testing::extract_rows;
using testing::Row;

constexpr std::string_view SQL_FIXTURE = R"(CREATE SCHEMA app;
CREATE TABLE app.users (id int);
CREATE VIEW active AS SELECT 1;
CREATE MATERIALIZED VIEW totals AS SELECT 1;
CREATE FUNCTION add_one(x int) RETURNS int AS $$ SELECT x + 1 $$ LANGUAGE sql;
CREATE TYPE mood AS ENUM ('ok');
CREATE INDEX users_id ON app.users (id);
ALTER TABLE app.users ADD COLUMN name text;
INSERT INTO app.users VALUES (1);
SELECT * FROM app.users;
)";

TEST(SqlRule, FixtureDeclarations) {
  // Selections point at the name past any schema: `CREATE TABLE app.users` gives column 13 + 4 =
  // 17. The function counts as a TYPE too.
  const std::vector<Row> expected = {
      // A schema qualifies nothing; a dotted reference is named by its name.
      {"app", "app", "TYPE", "", 0, 14},         {"users", "users", "TYPE", "", 1, 17},
      {"active", "active", "TYPE", "", 2, 12},   {"totals", "totals", "TYPE", "", 3, 25},
      {"add_one", "add_one", "TYPE", "", 4, 16}, {"mood", "mood", "TYPE", "", 5, 12},
  };
  EXPECT_EQ(extract_rows("sql", SQL_FIXTURE), expected);
}

}  // namespace
}  // namespace dravik::syntax
