/*
 * Checks that UnchangedFiles::of answers holds() from the syntax_files table of the database it is
 * given, matching a row only when both path and hash agree.
 */
#include "dravik/semantic/runtime/catching_up.h"

#include <gtest/gtest.h>

#include "scratch.h"

namespace dravik::semantic {
namespace {

// Fills only the path and hash, the two fields the cases below vary.
VectorRow row_of(const std::string& path, const std::string& file_hash) {
  VectorRow row;
  row.file_path = path;
  row.file_hash = file_hash;
  return row;
}

// The data.bin row has a NULL hash, so the test can check that an empty hash does not match a
// missing one.
sqlite::Database snapshot(const std::filesystem::path& path, const std::string& hash_of_app) {
  sqlite::Database db = sqlite::Database::open(path);
  db.exec("CREATE TABLE syntax_files (file_path TEXT PRIMARY KEY, file_hash TEXT)");
  sqlite::Statement insert =
      db.prepare("INSERT INTO syntax_files VALUES ('app.py', ?), ('data.bin', NULL)");
  // Binds app.py's hash to the one placeholder; a single step inserts both rows.
  insert.bind_all(hash_of_app);
  insert.step();
  return db;
}

// Each snapshot answers with its own files, however often and in whatever
// order they are asked about; what cannot be read holds nothing.
TEST(UnchangedFilesTest, EachSnapshotAnswersWithItsOwnFiles) {
  testkit::ScratchDir dir;
  sqlite::Database older = snapshot(dir / "older.db", "h1");
  sqlite::Database newer = snapshot(dir / "newer.db", "h2");
  // Opened without any table, so reading syntax_files from it must fail.
  sqlite::Database empty = sqlite::Database::open(dir / "empty.db");
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(UnchangedFiles::of(&older)->holds(row_of("app.py", "h1")));
    EXPECT_FALSE(UnchangedFiles::of(&older)->holds(row_of("app.py", "h2")));
    EXPECT_TRUE(UnchangedFiles::of(&newer)->holds(row_of("app.py", "h2")));
    EXPECT_FALSE(UnchangedFiles::of(&newer)->holds(row_of("gone.py", "h2")));
    EXPECT_FALSE(UnchangedFiles::of(&newer)->holds(row_of("data.bin", "")));
    EXPECT_FALSE(UnchangedFiles::of(&empty)->holds(row_of("app.py", "h1")));
    EXPECT_FALSE(UnchangedFiles::of(nullptr)->holds(row_of("app.py", "h1")));
  }
}

}  // namespace
}  // namespace dravik::semantic
