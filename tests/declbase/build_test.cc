/*
 * Tests build_declbase, which turns a captured source manifest into a SQLite snapshot of per-file
 * syntax rows and symbols. BuildTest sets up a committed git repository with one file for each
 * outcome (parsed, partial, failed, oversized, unsupported extension, symlink). Its build helper
 * checks every parse handed to on_parsed. IncrementalBuildTest adds publish, which finalizes each
 * build as a snapshot so that later builds can start from a copy of it. The tests compare whole
 * tables as text, so reuse, copying, sharing and parallel workers must each write exactly what a
 * build from nothing writes.
 */
#include "dravik/declbase/build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "dravik/base/hash.h"
#include "dravik/declbase/capture.h"
#include "dravik/declbase/finalize.h"
#include "dravik/declbase/schema.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/syntax/extract.h"
#include "dravik/syntax/grammar_install.h"
#include "dravik/syntax/grammars.h"
#include "printers.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using testkit::make_git_repo;
using testkit::ScratchDir;
using testkit::write_file;

// Three symbols are expected from this module: Outer, run and helper.
const std::string MODULE =
    "class Outer:\n    def run(self):\n        pass\n\ndef helper():\n    pass\n";
// The unbalanced class line leaves the grammar with error nodes, so this file is stored as partial
// while ok() is still extracted.
const std::string BROKEN = "def ok():\n    pass\nclass (:\n";
// The bytes are not valid UTF-8; the test expects extraction of this file to fail while it still
// gets a tree.
const std::string NOT_UTF8 = "x = '\xff\xfe'\n";

// One syntax_files row as text, for whole-table comparisons.
std::vector<std::string> file_rows(sqlite::Database& db) {
  // SQLite's quote() renders NULL as the bare word NULL and text in single quotes. The expected
  // rows below therefore write 'python', NULL and quoted hashes.
  sqlite::Statement stmt = db.prepare(
      "SELECT file_path, quote(language), quote(file_hash), quote(parser_identity), in_scope, "
      "state, quote(reason), scip_outline, scip_definition FROM syntax_files ORDER BY file_path");
  std::vector<std::string> rows;
  while (stmt.step()) {
    std::string row;
    // Columns are joined with "|", with no separator before the first.
    for (int i = 0; i < stmt.column_count(); ++i) row += (i ? "|" : "") + stmt.column_text(i);
    rows.push_back(row);
  }
  return rows;
}

// Every schema object of `db` as "type|name|sql", ordered by name.
std::vector<std::string> schema_objects(sqlite::Database& db) {
  // Comparing sqlite_master rows, including their SQL text, shows both that the same indexes exist
  // and that they are declared identically.
  sqlite::Statement stmt = db.prepare(
      "SELECT type || '|' || name || '|' || ifnull(sql, '') FROM sqlite_master ORDER BY name");
  std::vector<std::string> objects;
  while (stmt.step()) objects.push_back(stmt.column_text(0));
  return objects;
}

// What a reader can tell of a snapshot: every schema object as declared and
// every row of every table, the symbols in the order the name map reads
// them (by path, each file's in table order).
std::vector<std::string> whole_content(sqlite::Database& db) {
  std::vector<std::string> content = schema_objects(db);
  std::vector<std::string> tables;
  for (auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
       stmt.step();) {
    tables.push_back(stmt.column_text(0));
  }
  for (const std::string& table : tables) {
    // ORDER BY 1 sorts by the first column. syntax_symbols instead keeps each file's rows in
    // insertion order, which is the order the name map reads them, so a build that stores the same
    // symbols in another order compares unequal.
    const std::string order = table == "syntax_symbols" ? "file_path, rowid" : "1";
    for (auto stmt = db.prepare("SELECT * FROM " + table + " ORDER BY " + order); stmt.step();) {
      std::string row = table;
      for (int i = 0; i < stmt.column_count(); ++i) {
        // NULL is written as the word NULL so that it differs from an empty string.
        row += "|" + (stmt.column_is_null(i) ? "NULL" : stmt.column_text(i));
      }
      content.push_back(row);
    }
  }
  return content;
}

// Takes any query whose first row's first column is the count. The step result is not checked, so
// the query must always yield a row, as COUNT(*) does.
std::int64_t count_rows(sqlite::Database& db, const char* table_sql) {
  sqlite::Statement stmt = db.prepare(table_sql);
  stmt.step();
  return stmt.column_int64(0);
}

class BuildTest : public ::testing::Test {
 protected:
  BuildTest() {
    // One file per outcome: big.py is one byte over MAX_SOURCE_BYTES, README.md has no supported
    // extension, and broken.py and bad.py are partial and failed.
    make_git_repo(repo_, {{"pkg/mod.py", MODULE},
                          {"broken.py", BROKEN},
                          {"bad.py", NOT_UTF8},
                          {"README.md", "# readme\n"},
                          {"big.py", std::string(MAX_SOURCE_BYTES + 1, '#')}});
    // link.py points at bad.py and is expected to be recorded as out of scope with reason
    // 'symlink'.
    fs::create_symlink("bad.py", repo_ / "link.py");
    testkit::commit_all(repo_);
  }

  SourceManifest capture() {
    // Each capture gets its own numbered scratch directory, so repeated captures in one test never
    // share one.
    return capture_sources(repo_, dir_ / ("scratch" + std::to_string(++captures_)));
  }

  SyntaxBuildReport build(const fs::path& db, const SourceManifest& manifest,
                          sqlite::Database* previous = nullptr, unsigned threads = 0) {
    BuildOptions options;
    options.pool = &pool_;
    options.previous = previous;
    options.threads = threads;
    options.repo_path = repo_;
    // absent.py names no captured file, and README.md, big.py and link.py are never parsed, so
    // only bad.py and pkg/mod.py should reach on_parsed.
    options.parse_for = {"pkg/mod.py", "bad.py", "README.md", "big.py", "link.py", "absent.py"};
    options.on_parsed = [this](const ParsedFile& file) {
      // Every tree handed out must span the whole source, and the grammar used must be the one
      // recorded for the captured file.
      EXPECT_EQ(ts_node_end_byte(file.tree.root_node()), file.data.size());
      EXPECT_EQ(file.language, file.captured.language);
      // The lock is needed because threads = 0 can run several workers, and their callbacks may
      // overlap.
      std::lock_guard lock(parsed_mutex_);
      parsed_.emplace_back(file.captured.file_path, std::string(file.data));
    };
    return build_declbase(db, manifest, options);
  }

  ScratchDir dir_;
  fs::path repo_ = dir_ / "repo";
  int captures_ = 0;
  syntax::ParserPool pool_;
  std::mutex parsed_mutex_;
  std::vector<std::pair<std::string, std::string>> parsed_;  // in any order
};

TEST_F(BuildTest, ExtractsThenReusesUnchangedFiles) {
  SourceManifest manifest = capture();
  fs::path first_path = dir_ / "out/first.db";
  SyntaxBuildReport first = build(first_path, manifest);
  // Six files yield five counts of one because link.py is out of scope.
  EXPECT_EQ(first.counts, (CoverageCounts{1, 1, 1, 1, 1}));
  EXPECT_EQ(first.reused_files, 0);
  // Only extracted or reused entries reach the callback; an undecodable file
  // still gets a tree.
  EXPECT_THAT(parsed_, UnorderedElementsAre(Pair("bad.py", NOT_UTF8), Pair("pkg/mod.py", MODULE)));

  sqlite::Database first_db = sqlite::Database::open(first_path);
  std::string identity = "'" + syntax::grammar_identity("python") + "'";
  auto hash = [](const std::string& bytes) { return "'" + sha256_hex(bytes) + "'"; };
  // The failure reason for bad.py is computed with extract_file, so the expectation follows the
  // extractor's wording instead of repeating it.
  std::vector<std::string> expected_rows = {
      "README.md|NULL|NULL|NULL|1|unsupported|'unsupported extension'|0|0",
      "bad.py|'python'|" + hash(NOT_UTF8) + "|" + identity + "|1|failed|'" +
          syntax::extract_file("bad.py", NOT_UTF8, "python", pool_).reason.value() + "'|0|0",
      "big.py|'python'|NULL|NULL|1|skipped|'file exceeds 1 MiB syntax limit'|0|0",
      "broken.py|'python'|" + hash(BROKEN) + "|" + identity +
          "|1|partial|'grammar produced error or missing nodes'|0|0",
      "link.py|NULL|NULL|NULL|0|skipped|'symlink'|0|0",
      "pkg/mod.py|'python'|" + hash(MODULE) + "|" + identity + "|1|parsed|NULL|0|0",
  };
  EXPECT_EQ(file_rows(first_db), expected_rows);
  // Stored symbols read back as extracted.
  EXPECT_EQ(file_symbols(first_db, "pkg/mod.py"),
            syntax::extract_file("pkg/mod.py", MODULE, "python", pool_).symbols);
  EXPECT_EQ(file_symbols(first_db, "pkg/mod.py").size(), 3u);

  // The previous snapshot's coverage bits are never carried forward.
  first_db.exec("UPDATE syntax_files SET scip_outline = 1, scip_definition = 1 WHERE in_scope = 1");
  parsed_.clear();
  SyntaxBuildReport second = build(dir_ / "out/second.db", capture(), &first_db);
  EXPECT_EQ(second.counts, first.counts);
  // The three reused files are the ones with a stored hash and identity: bad.py, broken.py and
  // pkg/mod.py. Skipped, unsupported and out-of-scope rows have nothing to reuse.
  EXPECT_EQ(second.reused_files, 3);
  EXPECT_THAT(parsed_, UnorderedElementsAre(Pair("bad.py", NOT_UTF8), Pair("pkg/mod.py", MODULE)));
  // This puts first_db back as it was built before it serves as the previous snapshot again below.
  first_db.exec("UPDATE syntax_files SET scip_outline = 0, scip_definition = 0");
  sqlite::Database second_db = sqlite::Database::open(dir_ / "out/second.db");
  EXPECT_EQ(file_rows(second_db), expected_rows);
  EXPECT_EQ(file_symbols(second_db, "pkg/mod.py"), file_symbols(first_db, "pkg/mod.py"));

  // A changed file, or the same bytes under another grammar identity, is
  // extracted again.
  write_file(repo_ / "pkg/mod.py", MODULE + "\nclass Later:\n    pass\n");
  // Only the stored identity changes, so broken.py's bytes still match but it must be extracted
  // again.
  first_db.exec("UPDATE syntax_files SET parser_identity = 'older' WHERE file_path = 'broken.py'");
  SyntaxBuildReport third = build(dir_ / "out/third.db", capture(), &first_db);
  // Of the three files reused before, pkg/mod.py changed and broken.py now has another identity,
  // so only bad.py is reused.
  EXPECT_EQ(third.reused_files, 1);
  EXPECT_EQ(third.counts, first.counts);
  sqlite::Database third_db = sqlite::Database::open(dir_ / "out/third.db");
  // The fourth symbol is the added class Later.
  EXPECT_EQ(file_symbols(third_db, "pkg/mod.py").size(), 4u);
}

TEST_F(BuildTest, PreviousWithoutSyntaxTablesCountsAsNone) {
  sqlite::Database legacy = sqlite::Database::open(dir_ / "legacy.db");
  // The previous database holds only an unrelated table. The build must treat it as having no rows
  // to reuse and must not throw.
  legacy.exec("CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT)");
  EXPECT_EQ(build(dir_ / "out.db", capture(), &legacy).reused_files, 0);
}

TEST_F(BuildTest, ReplacesTheDatabaseAndStaleJournals) {
  fs::path db = dir_ / "syntax.db";
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    // Stale bytes under the database name and every journal suffix must not be mistaken for a
    // database or replayed into the new one.
    write_file(db.string() + suffix, "stale bytes that are no database or journal");
  }
  build(db, capture());
  EXPECT_FALSE(fs::exists(db.string() + "-journal"));
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
  sqlite::Database conn = sqlite::Database::open(db);
  // All six captured files get a row, including the out-of-scope symlink.
  EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) FROM syntax_files"), 6);
  // The indexes, added after the rows, leave the schema a fresh one has.
  sqlite::Database fresh = sqlite::Database::open(":memory:");
  fresh.exec(SYNTAX_SCHEMA);
  EXPECT_EQ(schema_objects(conn), schema_objects(fresh));
}

TEST_F(BuildTest, AFailureLeavesTheSchemaAndNoRows) {
  fs::path db = dir_ / "syntax.db";
  BuildOptions options;
  options.pool = &pool_;
  options.repo_path = repo_;
  options.parse_for = {"pkg/mod.py"};
  options.on_parsed = [](const ParsedFile&) { throw std::runtime_error("callback refused"); };
  SourceManifest manifest = capture();
  // The exception from the callback passes out of build_declbase unchanged.
  EXPECT_THROW(build_declbase(db, manifest, options), std::runtime_error);
  sqlite::Database conn = sqlite::Database::open(db);
  EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) FROM syntax_files"), 0);
  // The file keeps its four tables but none of the rows written before the failure.
  EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 4);

  // A missing grammar fails the build even where rows could be reused.
  build(dir_ / "previous.db", manifest);
  sqlite::Database previous = sqlite::Database::open(dir_ / "previous.db");
  syntax::detail::GrammarInstall without_python = syntax::detail::built_in_grammars();
  // Removing the Python grammar's entry makes it count as missing for as long as `scoped` lives.
  without_python.distribution_versions.erase("tree-sitter-python");
  syntax::detail::ScopedGrammarInstall scoped(without_python);
  // Every row of the previous snapshot could be reused here, yet the build still throws, so
  // grammar availability is checked before reuse.
  EXPECT_THROW(build(dir_ / "again.db", manifest, &previous), syntax::SyntaxDependencyError);
}

// Builds that start from a copy of the previous snapshot.
class IncrementalBuildTest : public BuildTest {
 protected:
  // Builds `db` from the repository as it is now and finalizes it as a run
  // would, with the same snapshot facts every time.
  SyntaxBuildReport publish(const fs::path& db, sqlite::Database* previous,
                            bool keep_other_tables = false) {
    BuildOptions options;
    options.pool = &pool_;
    options.previous = previous;
    options.keep_other_tables = keep_other_tables;
    options.repo_path = repo_;
    SyntaxBuildReport report = build_declbase(db, capture(), options);
    sqlite::Database conn = sqlite::Database::open(db);
    // The snapshot facts are fixed so that snapshots built at different times compare equal row
    // for row.
    finalize_snapshot(conn, {"0123", "abc", "2026-01-01T00:00:00+00:00", "hash", "disabled"});
    return report;
  }

  // A changed, an added, a removed file and one that became out of scope.
  void change_the_tree() {
    write_file(repo_ / "pkg/mod.py", MODULE + "\nclass Later:\n    pass\n");
    write_file(repo_ / "pkg/new.py", "def added():\n    pass\n");
    fs::remove(repo_ / "broken.py");
    fs::remove(repo_ / "link.py");
    // The symlink is replaced by a regular file, which moves link.py from out of scope to parsed.
    write_file(repo_ / "link.py", "def now_a_file():\n    pass\n");
    testkit::commit_all(repo_);
  }

  // A copy of the snapshot at `from`, changed by `sql`, opened.
  sqlite::Database variant(const fs::path& from, const std::string& name, const std::string& sql) {
    fs::copy_file(from, dir_ / name);
    sqlite::Database db = sqlite::Database::open(dir_ / name);
    // An empty `sql` leaves the copy byte for byte as it was.
    if (!sql.empty()) db.exec(sql.c_str());
    return db;
  }
};

// The copy of the previous snapshot with only the differing files' rows
// changed, and a full build whose kept rows move forward in bulk, both end
// equal to a build from nothing; the previous snapshot is left as it was.
TEST_F(IncrementalBuildTest, StartingFromThePreviousSnapshotEqualsAFullBuild) {
  publish(dir_ / "first.db", nullptr);
  sqlite::Database previous = sqlite::Database::open(dir_ / "first.db");
  const std::string previous_bytes = testkit::read_file(dir_ / "first.db");
  change_the_tree();

  const SyntaxBuildReport incremental = publish(dir_ / "incremental.db", &previous);
  EXPECT_TRUE(incremental.started_from_previous);
  // broken.py is gone and pkg/mod.py changed, so bad.py is the only row reused.
  EXPECT_EQ(incremental.reused_files, 1);  // bad.py; pkg/mod.py changed
  // Building from a copy must not touch the previous snapshot file, even through the open
  // connection.
  EXPECT_EQ(testkit::read_file(dir_ / "first.db"), previous_bytes);

  sqlite::Database older =
      variant(dir_ / "first.db", "older.db",
              "UPDATE dravik_snapshot SET format_version = format_version + 1");
  const SyntaxBuildReport forward = publish(dir_ / "forward.db", &older);
  // Even when the build does not start from a copy, rows of unchanged files are still reused.
  EXPECT_FALSE(forward.started_from_previous) << "another format is built from nothing";
  EXPECT_EQ(forward.reused_files, 1);
  // A snapshot written before the spellings were kept gets them for its
  // reused rows too.
  sqlite::Database unspelled =
      variant(dir_ / "first.db", "unspelled.db", "DROP TABLE syntax_spellings");
  const SyntaxBuildReport spelled = publish(dir_ / "spelled.db", &unspelled);
  EXPECT_FALSE(spelled.started_from_previous);
  EXPECT_EQ(spelled.reused_files, 1);

  const SyntaxBuildReport full = publish(dir_ / "full.db", nullptr);
  EXPECT_EQ(incremental.counts, full.counts);
  sqlite::Database full_db = sqlite::Database::open(dir_ / "full.db");
  const std::vector<std::string> expected = whole_content(full_db);
  // These floors keep the comparisons below from passing on near-empty snapshots.
  ASSERT_GT(expected.size(), 20u);
  ASSERT_GT(count_rows(full_db, "SELECT COUNT(*) FROM syntax_spellings"), 5);
  for (const char* name : {"incremental.db", "forward.db", "spelled.db"}) {
    sqlite::Database built = sqlite::Database::open(dir_ / name);
    EXPECT_EQ(whole_content(built), expected) << name;
    // Equal rows do not prove that the indexes match their tables, so each result is also checked
    // with integrity_check.
    sqlite::Statement check = built.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_text(0), "ok") << name << ": an index disagrees with its table";
  }
}

// What the previous snapshot must be for a build to start from its copy,
// and which of its other tables the copy keeps.
TEST_F(IncrementalBuildTest, OnlyASnapshotOfThisFormatIsCopied) {
  publish(dir_ / "first.db", nullptr);
  struct Case {
    std::string name;
    std::string sql;
    bool keep_other_tables;
    bool started;
    // Tables left after the build other than the four the store writes.
    std::vector<std::string> other_tables;  // beyond the store's, after the build
  };
  const std::vector<Case> cases = {
      {"same", "", false, true, {}},
      {"version", "UPDATE dravik_snapshot SET format_version = 0", false, false, {}},
      {"no row", "DELETE FROM dravik_snapshot", false, false, {}},
      {"index gone", "DROP INDEX syntax_symbols_name", false, false, {}},
      {"spellings gone", "DROP TABLE syntax_spellings", false, false, {}},
      {"index changed",
       "DROP INDEX syntax_symbols_name; CREATE INDEX syntax_symbols_name ON syntax_symbols(kind)",
       false,
       false,
       {}},
      {"column added", "ALTER TABLE syntax_files ADD COLUMN extra TEXT", false, false, {}},
      {"scip records",
       "CREATE TABLE dravik_scip_inputs (singleton INTEGER PRIMARY KEY);"
       "CREATE TABLE dravik_scip_failure (singleton INTEGER PRIMARY KEY)",
       false,
       true,
       {}},
      {"other table", "CREATE TABLE converted (id INTEGER PRIMARY KEY)", false, false, {}},
      {"other table kept",
       "CREATE TABLE converted (id INTEGER PRIMARY KEY); INSERT INTO converted VALUES (7)",
       true,
       true,
       {"converted"}},
  };
  for (const Case& c : cases) {
    sqlite::Database previous = variant(dir_ / "first.db", c.name + ".db", c.sql);
    const fs::path out = dir_ / ("out-" + c.name + ".db");
    EXPECT_EQ(publish(out, &previous, c.keep_other_tables).started_from_previous, c.started)
        << c.name;
    sqlite::Database built = sqlite::Database::open(out);
    std::vector<std::string> others;
    for (auto stmt =
             built.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                           "('syntax_files', 'syntax_symbols', 'syntax_spellings', "
                           "'dravik_snapshot') ORDER BY name");
         stmt.step();) {
      others.push_back(stmt.column_text(0));
    }
    EXPECT_EQ(others, c.other_tables) << c.name;
    // Whatever path is taken, every case ends with all six file rows.
    EXPECT_EQ(file_rows(built).size(), 6u) << c.name;
  }
}

// A build allowed to share the previous snapshot writes nothing only when a
// copy of it would come out unchanged: the same rows, nothing to drop. It
// still counts every file and hands on_parsed the parses it asks for.
TEST_F(IncrementalBuildTest, OnlyAnUnchangedCopyIsShared) {
  publish(dir_ / "first.db", nullptr);
  struct Case {
    std::string name;
    std::string sql;
    bool keep_other_tables;
    bool shared;
  };
  const std::vector<Case> cases = {
      {"same", "", false, true},
      {"scip records", "CREATE TABLE dravik_scip_inputs (singleton INTEGER PRIMARY KEY)", false,
       false},
      {"other table kept", "CREATE TABLE converted (id INTEGER PRIMARY KEY)", true, true},
      {"row of a file gone",
       "INSERT INTO syntax_files (file_path, in_scope, state) "
       "VALUES ('gone.py', 1, 'parsed')",
       false, false},
  };
  const SourceManifest manifest = capture();
  for (const Case& c : cases) {
    sqlite::Database previous = variant(dir_ / "first.db", c.name + ".db", c.sql);
    const fs::path out = dir_ / ("out-" + c.name + ".db");
    // A stale file sits at the output path. A shared build must remove it and write nothing in its
    // place.
    write_file(out, "stale");
    std::set<std::string> parsed;
    BuildOptions options;
    options.pool = &pool_;
    options.previous = &previous;
    options.keep_other_tables = c.keep_other_tables;
    options.share_unchanged = true;
    // One thread, which the unguarded `parsed` set depends on.
    options.threads = 1;
    options.repo_path = repo_;
    options.parse_for = {"pkg/mod.py"};
    options.on_parsed = [&](const ParsedFile& file) { parsed.insert(file.captured.file_path); };
    const SyntaxBuildReport report = build_declbase(out, manifest, options);
    EXPECT_EQ(report.shares_previous, c.shared) << c.name;
    EXPECT_EQ(fs::exists(out), !c.shared) << c.name;
    EXPECT_EQ(parsed, std::set<std::string>{"pkg/mod.py"}) << c.name;
    // Sharing must still count every file the way a full build from nothing does.
    EXPECT_EQ(report.counts, publish(dir_ / ("full-" + c.name + ".db"), nullptr).counts) << c.name;
  }
  change_the_tree();
  sqlite::Database previous = sqlite::Database::open(dir_ / "first.db");
  BuildOptions options;
  options.pool = &pool_;
  options.previous = &previous;
  options.share_unchanged = true;
  options.repo_path = repo_;
  // After the tree changes, the same options produce a written database instead of a shared one.
  EXPECT_FALSE(build_declbase(dir_ / "changed.db", capture(), options).shares_previous);
  EXPECT_TRUE(fs::exists(dir_ / "changed.db"));
}

// A build that fails half way through its copy leaves the previous snapshot
// as it was, and the next build from it is whole.
TEST_F(IncrementalBuildTest, AFailedUpdateLeavesThePreviousSnapshotUsable) {
  publish(dir_ / "first.db", nullptr);
  sqlite::Database previous = sqlite::Database::open(dir_ / "first.db");
  const std::string previous_bytes = testkit::read_file(dir_ / "first.db");
  change_the_tree();
  BuildOptions failing;
  failing.pool = &pool_;
  failing.previous = &previous;
  failing.repo_path = repo_;
  // pkg/new.py is new, so it is parsed during the update and the throw lands partway through the
  // copy.
  failing.parse_for = {"pkg/new.py"};
  failing.on_parsed = [](const ParsedFile&) { throw std::runtime_error("killed here"); };
  EXPECT_THROW(build_declbase(dir_ / "next.db", capture(), failing), std::runtime_error);
  // The failed update leaves the previous snapshot's file byte for byte unchanged.
  EXPECT_EQ(testkit::read_file(dir_ / "first.db"), previous_bytes);

  // The next build can still start from the same previous snapshot and produce a whole result.
  EXPECT_TRUE(publish(dir_ / "next.db", &previous).started_from_previous);
  publish(dir_ / "full.db", nullptr);
  sqlite::Database next = sqlite::Database::open(dir_ / "next.db");
  sqlite::Database full = sqlite::Database::open(dir_ / "full.db");
  EXPECT_EQ(whole_content(next), whole_content(full));
}

TEST(BuildParallel, ManyWorkersWriteWhatOneWrites) {
  ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i) {
    std::string body = "def f" + std::to_string(i) + "():\n    pass\n";
    // The assignment below replaces the body for multiples of 11, so multiples of 77 fail instead
    // of being partial.
    if (i % 7 == 0) body += "class (:\n";    // partial
    // Multiples of 11 below 300 number 28 and fail. Multiples of 7 number 43, and 4 of them are
    // also multiples of 11, which leaves 39 partial. The other 233 parse.
    if (i % 11 == 0) body = "x = '\xff'\n";  // failed
    files.emplace_back("m/" + std::to_string(i) + ".py", body);
  }
  make_git_repo(dir / "repo", files);
  const SourceManifest manifest = capture_sources(dir / "repo", dir / "scratch");
  auto rows_with = [&](unsigned threads, const std::string& name) {
    syntax::ParserPool pool;
    std::mutex mutex;
    std::set<std::string> seen;
    // Each call gets its own pool, so the two runs share no parser state.
    BuildOptions options{.pool = &pool, .threads = threads, .repo_path = dir / "repo"};
    for (const auto& [path, body] : files) options.parse_for.insert(path);
    options.on_parsed = [&](const ParsedFile& file) {
      std::lock_guard lock(mutex);
      // A file parsed twice would fail the insert, so each file must reach on_parsed exactly once.
      EXPECT_TRUE(seen.insert(file.captured.file_path).second) << "one call per file";
    };
    const SyntaxBuildReport report = build_declbase(dir / name, manifest, options);
    EXPECT_EQ(seen.size(), files.size());
    // 233 parsed, 39 partial and 28 failed, as traced in the loop above.
    EXPECT_EQ(report.counts, (CoverageCounts{233, 39, 28, 0, 0}));
    sqlite::Database db = sqlite::Database::open(dir / name);
    std::vector<std::string> rows = file_rows(db);
    // Symbols are compared in rowid order, so eight workers must also insert them in the order one
    // worker does.
    for (auto stmt = db.prepare("SELECT symbol, file_path, qualified_name FROM syntax_symbols "
                                "ORDER BY rowid");
         stmt.step();) {
      rows.push_back(stmt.column_text(0) + stmt.column_text(1) + stmt.column_text(2));
    }
    return rows;
  };
  EXPECT_EQ(rows_with(8, "eight.db"), rows_with(1, "one.db"));
}

// A ".h" header is C++ in a repository with C++ sources; elsewhere its own
// parse decides, under an identity that covers both grammars, and it is
// reused like any other file.
TEST(BuildHeaders, HeadersAreParsedAsTheirRepositoryAndParseSay) {
  ScratchDir dir;
  const std::string cpp_header = "namespace geo {\nclass Box {\n  int area() const;\n};\n}\n";
  const std::string c_header = "struct point { int x; };\nint area(int side);\n";
  // The same two headers appear in a C repository and in a C++ one. Only the accompanying source
  // file differs.
  make_git_repo(dir / "c", {{"geo.h", cpp_header}, {"point.h", c_header}, {"main.c", "int x;\n"}});
  make_git_repo(dir / "cpp", {{"geo.h", cpp_header}, {"point.h", c_header}, {"a.cc", "int x;\n"}});
  syntax::ParserPool pool;
  auto language_rows = [&](const fs::path& db) {
    sqlite::Database conn = sqlite::Database::open(db);
    std::vector<std::string> rows;
    for (auto stmt = conn.prepare("SELECT file_path, language, state, parser_identity "
                                  "FROM syntax_files ORDER BY file_path");
         stmt.step();) {
      const std::string identity = stmt.column_text(3);
      rows.push_back(stmt.column_text(0) + " " + stmt.column_text(1) + " " + stmt.column_text(2) +
                     " " +
                     (identity == syntax::c_header_identity()     ? "header"
                      : identity == syntax::grammar_identity("c") ? "c"
                                                                  : "cpp"));
    }
    return rows;
  };

  const SourceManifest c_manifest = capture_sources(dir / "c", dir / "c-scratch");
  build_declbase(dir / "c1.db", c_manifest, {.pool = &pool, .repo_path = dir / "c"});
  EXPECT_EQ(language_rows(dir / "c1.db"),
            (std::vector<std::string>{"geo.h cpp parsed header", "main.c c parsed c",
                                      "point.h c parsed header"}));
  sqlite::Database previous = sqlite::Database::open(dir / "c1.db");
  std::vector<std::string> callback_languages;
  BuildOptions again{.pool = &pool, .previous = &previous, .threads = 1, .repo_path = dir / "c"};
  again.parse_for = {"geo.h"};
  again.on_parsed = [&](const ParsedFile& file) { callback_languages.emplace_back(file.language); };
  // All three files are reused, headers included, since bytes and identity are unchanged.
  EXPECT_EQ(build_declbase(dir / "c2.db", c_manifest, again).reused_files, 3);
  EXPECT_EQ(language_rows(dir / "c2.db"), language_rows(dir / "c1.db"));
  // The reused header is handed to on_parsed under its stored grammar, cpp, and is not judged
  // again.
  EXPECT_EQ(callback_languages, std::vector<std::string>{"cpp"}) << "the stored grammar";

  build_declbase(dir / "cpp.db", capture_sources(dir / "cpp", dir / "cpp-scratch"),
                 {.pool = &pool, .repo_path = dir / "cpp"});
  EXPECT_EQ(language_rows(dir / "cpp.db"),
            (std::vector<std::string>{"a.cc cpp parsed cpp", "geo.h cpp parsed cpp",
                                      "point.h cpp parsed cpp"}));
}

}  // namespace
}  // namespace dravik::declbase
