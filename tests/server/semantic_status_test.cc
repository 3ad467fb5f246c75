/*
 * Tests how the state of a repository's semantic index is derived. semantic_side folds the table's
 * row count, the commit it records, the live commit, any running embedding and a partial flag into
 * one SemanticSide; semantic_status reads what lies under a directory and reports it as JSON with
 * a state, a note, availability and any recorded failure. The last test writes a vector table by
 * hand, a float matrix beside a rows.db whose metadata holds the matrix's checksum, then spoils
 * each in turn.
 */
#include "dravik/server/semantic_status.h"

#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/base/sqlite.h"
#include "dravik/config/config.h"
#include "scratch.h"

namespace dravik::server {
namespace {

TEST(SemanticSideTest, TellsExactlyOneStateFromTheTableTheSnapshotAndARunningEmbedding) {
  // The two progress values differ only in their first field, so each case tells whether the
  // embedding matches the live commit.
  const jobs::SemanticProgress embedding_b{"b", 42, 10, 70, 5.0, 12.0};
  const jobs::SemanticProgress embedding_a{"a", 42, 10, 70, 5.0, 12.0};
  struct Case {
    const char* what;
    std::int64_t rows;
    std::optional<std::string> table_commit;
    std::optional<std::string> live;
    std::optional<jobs::SemanticProgress> running;
    SemanticSide side;
    // Defaults to false, so only the last two cases mark the table partial.
    bool partial = false;
  };
  // A running embedding gives in_progress whatever the commits, rows without a recorded commit
  // count as current, and a partial table with nothing running is behind even at the live commit.
  const Case cases[] = {
      {"table of the live commit", 5, "a", "a", std::nullopt, SemanticSide::current},
      {"commit not recorded", 5, std::nullopt, "a", std::nullopt, SemanticSide::current},
      {"table of an older commit", 5, "a", "b", std::nullopt, SemanticSide::behind},
      {"older table, new commit embedding", 5, "a", "b", embedding_b, SemanticSide::in_progress},
      {"first embedding", 0, std::nullopt, "b", embedding_b, SemanticSide::in_progress},
      // The embedding under way takes up the newest snapshot when it is done.
      {"embedding of a commit no longer live", 5, "a", "b", embedding_a, SemanticSide::in_progress},
      {"no table", 0, std::nullopt, "a", std::nullopt, SemanticSide::absent},
      // A first embedding installs what it has done now and then.
      {"partial table, embedding", 5, "a", "a", embedding_a, SemanticSide::in_progress, true},
      {"partial table, stopped", 5, "a", "a", std::nullopt, SemanticSide::behind, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(semantic_side(c.rows, c.table_commit, c.live, c.running, c.partial), c.side)
        << c.what;
  }
}

// A failed semantic run is part of the state, with its remedy, until one
// succeeds.
TEST(SemanticStatusTest, TellsTheLastFailureAndItsRemedyUntilCleared) {
  testkit::ScratchDir dir;
  // A fresh directory holds no table, so the note names only the way to build one.
  Json status = semantic_status("shop", dir.path());
  EXPECT_EQ(status["state"], "absent");
  EXPECT_EQ(status["note"], "no semantic index — indexRepo with semantic true builds one");
  EXPECT_FALSE(status.contains("lastFailure"));

  // A recorded failure leaves the state absent and adds its reason and a remedy to the note.
  jobs::record_semantic_failure("shop", dir.path(), "cannot download BAAI/bge-m3: no network");
  status = semantic_status("shop", dir.path());
  EXPECT_EQ(status["state"], "absent");
  EXPECT_EQ(status["lastFailure"]["reason"], "cannot download BAAI/bge-m3: no network");
  EXPECT_EQ(status["note"],
            "no semantic index — the last semantic run failed: cannot download BAAI/bge-m3: no "
            "network — make the model reachable, name another with DRAVIK_EMBEDDING_MODEL, or "
            "index with --no-semantic");
  // Clearing the failure drops lastFailure from the next status.
  jobs::clear_semantic_failure("shop", dir.path());
  EXPECT_FALSE(semantic_status("shop", dir.path()).contains("lastFailure"));
}

// A table whose files no longer hold what was written is called damaged,
// whatever its commit: a matrix failing its checksum, a row gone from
// rows.db.
TEST(SemanticStatusTest, CallsADamagedTableDamaged) {
  testkit::ScratchDir dir;
  const std::filesystem::path table = config::lancedb_table("shop", dir.path());
  std::filesystem::create_directories(table);
  // Two rows of two floats, 16 bytes; only their checksum matters here, not their values.
  const std::string matrix(2 * 2 * sizeof(float), '\x01');
  testkit::write_file(table / "vectors-g1.f32", matrix);
  {
    sqlite::Database db = sqlite::Database::open(table / "rows.db");
    // The metadata names generation g1, as the matrix file does, with 2 dimensions and 2 rows, and
    // rows.db holds both rows, so the table starts whole.
    db.exec(
        "CREATE TABLE vector_table (generation TEXT, dim INTEGER, row_count INTEGER, norms BLOB, "
        "checksum TEXT, commit_sha TEXT, precision TEXT);"
        "CREATE TABLE rows (position INTEGER PRIMARY KEY, file_path TEXT);"
        "INSERT INTO rows VALUES (0, 'a.py'), (1, 'b.py');");
    sqlite::Statement meta =
        db.prepare("INSERT INTO vector_table VALUES ('g1', 2, 2, x'', ?, '', 'float32')");
    // The checksum is "sha256:" followed by the hex digest of the exact matrix bytes written
    // above.
    meta.bind_text(1, "sha256:" + sha256_hex(matrix));
    meta.step();
  }
  EXPECT_EQ(semantic_status("shop", dir.path())["state"], "current");

  std::string flipped = matrix;
  // One changed byte is enough for the matrix to fail its checksum.
  flipped[5] = '\x02';
  testkit::write_file(table / "vectors-g1.f32", flipped);
  Json status = semantic_status("shop", dir.path());
  EXPECT_EQ(status["state"], "damaged");
  EXPECT_EQ(status["available"], false);
  EXPECT_EQ(status["note"],
            "the vector table is damaged: its matrix no longer matches the checksum recorded when "
            "it was written — semanticSearch cannot use it; indexRepo with semantic true builds "
            "it afresh");

  // Restoring the matrix first makes the missing row the only damage left, so the note must count
  // 1 row held against 2 recorded.
  testkit::write_file(table / "vectors-g1.f32", matrix);
  sqlite::Database::open(table / "rows.db").exec("DELETE FROM rows WHERE position = 1");
  status = semantic_status("shop", dir.path());
  EXPECT_EQ(status["state"], "damaged");
  EXPECT_NE(status["note"].get<std::string>().find("rows.db holds 1 of the 2 rows recorded"),
            std::string::npos)
      << status.dump();
}

}  // namespace
}  // namespace dravik::server
