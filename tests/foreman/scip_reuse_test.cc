/*
 * Checks when a SCIP result from a published snapshot database can stand in for a new run. An
 * index is reused only from a snapshot whose state is available and whose recorded inputs all
 * equal the current ones; its converter tables and the input record are then copied into a scratch
 * index.db. A stored failure is replayed only from a failed or unavailable snapshot with matching
 * inputs. The tracked tree digest, one of those inputs, must follow every tracked file an indexer
 * may read, whether edited, staged or removed. It must ignore untracked files and documentation or
 * images.
 */
#include <gtest/gtest.h>

#include "dravik/foreman/scip/reuse.h"
#include "dravik/foreman/scip/unread_files.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

const ScipInputs INPUTS{"src", "tree", "python", "", "0.6.6\n", "scip v0.9.0\n"};

// A published snapshot: converter tables, the declaration store's tables,
// the snapshot row in `state` and, when given, the record of its inputs.
fs::path published(const ScratchDir& dir, const std::string& state,
                   const std::optional<ScipInputs>& inputs) {
  // The counter gives every snapshot in a test its own file name, so one test can publish several
  // snapshots into the same directory without overwriting an earlier one.
  static int made = 0;
  const fs::path path = dir / ("snapshot-" + std::to_string(++made) + ".db");
  {
    // The database lives in this inner block so that its connection is gone before
    // record_scip_inputs opens the same file.
    auto db = sqlite::Database::open(path);
    db.exec(
        "CREATE TABLE documents(id INTEGER PRIMARY KEY, relative_path TEXT);"
        "CREATE INDEX documents_path ON documents(relative_path);"
        "INSERT INTO documents VALUES (7, 'a.py');"
        "CREATE TABLE syntax_files(file_path TEXT); CREATE TABLE syntax_symbols(symbol TEXT);"
        "CREATE TABLE dravik_snapshot(singleton INTEGER PRIMARY KEY, scip_state TEXT)");
    auto row = db.prepare("INSERT INTO dravik_snapshot VALUES (1, ?)");
    row.bind_text(1, state);
    row.step();
  }
  if (inputs) record_scip_inputs(path, *inputs);
  return path;
}

std::vector<std::string> table_names(const fs::path& path) {
  auto db = sqlite::Database::open_readonly(path, true);
  std::vector<std::string> names;
  // sqlite_master lists indexes as well as tables, which is why documents_path appears among the
  // names expected after reuse.
  for (auto stmt = db.prepare("SELECT name FROM sqlite_master ORDER BY name"); stmt.step();) {
    names.push_back(stmt.column_text(0));
  }
  return names;
}

TEST(ScipReuse, OnlyAnAvailableSnapshotMadeFromTheSameInputs) {
  ScratchDir dir;
  fs::create_directories(dir / "scratch");
  auto reuse_from = [&](const fs::path& snapshot, const ScipInputs& now) {
    auto previous = sqlite::Database::open_readonly(snapshot, false);
    return reuse_previous_scip(previous, now, dir / "scratch");
  };
  ScipInputs other_indexer = INPUTS;
  other_indexer.indexer_version = "0.6.7\n";
  ScipInputs other_scheme = INPUTS;
  other_scheme.scheme = "App";
  ScipInputs other_environment = INPUTS;
  other_environment.environment = R"({"node_modules": [""]})";
  // Reuse needs both the state "available" and a record of inputs. A failed snapshot and an
  // available one with no record are both refused.
  EXPECT_FALSE(reuse_from(published(dir, "failed", INPUTS), INPUTS));
  EXPECT_FALSE(reuse_from(published(dir, "available", std::nullopt), INPUTS));
  // A record made before the environment was kept is no match.
  const fs::path older = published(dir, "available", INPUTS);
  // Dropping the column makes the record look like one written before the environment was stored.
  // A record in that shape must not count as a match, even when every other input is the same.
  sqlite::Database::open(older).exec("ALTER TABLE dravik_scip_inputs DROP COLUMN environment");
  EXPECT_FALSE(reuse_from(older, INPUTS));
  const fs::path live = published(dir, "available", INPUTS);
  EXPECT_FALSE(reuse_from(live, other_indexer));
  EXPECT_FALSE(reuse_from(live, other_scheme));
  EXPECT_FALSE(reuse_from(live, other_environment));
  // Refusals copy nothing, so no index.db is left in the scratch directory.
  EXPECT_FALSE(fs::exists(dir / "scratch/index.db"));

  auto reused = reuse_from(live, INPUTS);
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->state, registry::ScipState::available);
  EXPECT_EQ(reused->db_path, dir / "scratch/index.db");
  // The converter's tables and the record come along; the store's do not.
  EXPECT_EQ(table_names(dir / "scratch/index.db"),
            (std::vector<std::string>{"documents", "documents_path", "dravik_scip_inputs"}));
  // The copied rows keep their ids, so the document id 7 from the snapshot is still 7 in the copy.
  auto copy = sqlite::Database::open_readonly(dir / "scratch/index.db", true);
  auto stmt = copy.prepare("SELECT id, relative_path FROM documents");
  ASSERT_TRUE(stmt.step());
  EXPECT_EQ(stmt.column_int64(0), 7);
  EXPECT_EQ(stmt.column_text(1), "a.py");
}

TEST(ScipReuse, AFailureOnlyFromAFailedSnapshotMadeFromTheSameInputs) {
  ScratchDir dir;
  const ScipAttempt failed{registry::ScipState::failed, "scip-python index failed (cmd):",
                           "scip-python index failed (cmd):\nheap out of memory\n", std::nullopt,
                           "scip-python index failed: heap out of memory"};
  auto failure_in = [&](const fs::path& snapshot, const ScipInputs& now) {
    auto previous = sqlite::Database::open_readonly(snapshot, false);
    return previous_scip_failure(previous, now);
  };
  ScipInputs other_commit = INPUTS;
  other_commit.tracked_digest = "other tree";
  // A failed snapshot with no failure record yields nothing. A failure is returned only after
  // record_scip_failure has stored one for the same inputs.
  const fs::path live = published(dir, "failed", std::nullopt);
  EXPECT_FALSE(failure_in(live, INPUTS)) << "no record";
  record_scip_failure(live, INPUTS, failed);
  EXPECT_EQ(failure_in(live, INPUTS), failed);
  EXPECT_FALSE(failure_in(live, other_commit));
  // An available snapshot holds no failure, even when its inputs match.
  EXPECT_FALSE(failure_in(published(dir, "available", INPUTS), INPUTS));

  // A snapshot in the unavailable state, here because scip was not found, is replayed just as a
  // failed one is. Its attempt has no value in either optional field.
  const ScipAttempt missing{registry::ScipState::unavailable, "scip not found on PATH",
                            "scip not found on PATH", std::nullopt, std::nullopt};
  const fs::path unavailable = published(dir, "unavailable", std::nullopt);
  record_scip_failure(unavailable, INPUTS, missing);
  EXPECT_EQ(failure_in(unavailable, INPUTS), missing);
}

TEST(ScipReuse, TrackedTreeDigestFollowsEveryTrackedFile) {
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  testkit::make_git_repo(repo, {{"a.py", "x = 1\n"}, {"tsconfig.json", "{}\n"}});
  const std::string clean = tracked_tree_digest(repo);
  // An untracked file leaves the digest unchanged. Only files git tracks count.
  testkit::write_file(repo / "untracked.txt", "ignored by the digest\n");
  EXPECT_EQ(tracked_tree_digest(repo), clean);

  testkit::write_file(repo / "tsconfig.json", "{\"strict\": true}\n");
  const std::string edited = tracked_tree_digest(repo);
  EXPECT_NE(edited, clean);
  testkit::git(repo, {"add", "tsconfig.json"});
  // Staging the same content still moves the digest, so the digest reads git's index listing as
  // well as the work tree.
  EXPECT_NE(tracked_tree_digest(repo), edited) << "staged: the listing changed instead";
  // tsconfig.json is set back to its committed text, yet removing a.py still leaves the digest
  // different from the clean one.
  testkit::write_file(repo / "tsconfig.json", "{}\n");
  fs::remove(repo / "a.py");
  EXPECT_NE(tracked_tree_digest(repo), clean);
}

// Documentation and images no indexer reads leave the digest as it was,
// edited, staged, added or removed; any other file changes it.
TEST(ScipReuse, TrackedTreeDigestLeavesOutWhatNoIndexerReads) {
  // The cases show that the extension is matched without regard to case ("docs/Guide.RST"). A file
  // named just ".md", or a README with no extension, is still treated as read.
  const struct {
    const char* path;
    bool read;
  } cases[] = {{"README.md", false},
               {"docs/Guide.RST", false},
               {"logo.png", false},
               {"CHANGES.markdown", false},
               {"notes.txt", true},
               {"README", true},
               {"pyproject.toml", true},
               {"b.py", true},
               {".md", true}};
  ScratchDir dir;
  const fs::path repo = dir / "repo";
  std::vector<std::pair<std::string, std::string>> files = {{"a.py", "x = 1\n"}};
  for (const auto& c : cases) files.emplace_back(c.path, "as committed\n");
  testkit::make_git_repo(repo, files);
  const std::string clean = tracked_tree_digest(repo);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // no_scip_indexer_reads must agree with the table before the digest is checked.
    EXPECT_EQ(!no_scip_indexer_reads(c.path), c.read);
    testkit::write_file(repo / c.path, "changed\n");
    EXPECT_EQ(tracked_tree_digest(repo) != clean, c.read) << "in the work tree";
    testkit::git(repo, {"add", c.path});
    EXPECT_EQ(tracked_tree_digest(repo) != clean, c.read) << "staged";
    // rm --cached stages the file's removal but leaves it in the work tree, so this case checks
    // the listing alone.
    testkit::git(repo, {"rm", "-q", "--cached", c.path});
    EXPECT_EQ(tracked_tree_digest(repo) != clean, c.read) << "removed";
    // Resetting to HEAD returns the tree to its clean state, so each case starts from the same
    // digest.
    testkit::git(repo, {"reset", "-q", "--hard"});
  }
}

}  // namespace
}  // namespace dravik::foreman
