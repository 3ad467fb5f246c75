#include "dravik/declbase/build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/declbase/capture.h"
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
using testkit::make_git_repo;
using testkit::ScratchDir;
using testkit::write_file;

const std::string MODULE =
    "class Outer:\n    def run(self):\n        pass\n\ndef helper():\n    pass\n";
const std::string BROKEN = "def ok():\n    pass\nclass (:\n";
const std::string NOT_UTF8 = "x = '\xff\xfe'\n";

// One syntax_files row as text, for whole-table comparisons.
std::vector<std::string> file_rows(sqlite::Database& db) {
  sqlite::Statement stmt = db.prepare(
      "SELECT file_path, quote(language), quote(file_hash), quote(parser_identity), in_scope, "
      "state, quote(reason), scip_outline, scip_definition FROM syntax_files ORDER BY file_path");
  std::vector<std::string> rows;
  while (stmt.step()) {
    std::string row;
    for (int i = 0; i < stmt.column_count(); ++i) row += (i ? "|" : "") + stmt.column_text(i);
    rows.push_back(row);
  }
  return rows;
}

std::int64_t count_rows(sqlite::Database& db, const char* table_sql) {
  sqlite::Statement stmt = db.prepare(table_sql);
  stmt.step();
  return stmt.column_int64(0);
}

class BuildTest : public ::testing::Test {
 protected:
  BuildTest() {
    make_git_repo(repo_, {{"pkg/mod.py", MODULE},
                          {"broken.py", BROKEN},
                          {"bad.py", NOT_UTF8},
                          {"README.md", "# readme\n"},
                          {"big.py", std::string(MAX_SOURCE_BYTES + 1, '#')}});
    fs::create_symlink("bad.py", repo_ / "link.py");
    testkit::commit_all(repo_);
  }

  SourceManifest capture() {
    return capture_sources(repo_, dir_ / ("scratch" + std::to_string(++captures_)));
  }

  SyntaxBuildReport build(const fs::path& db, const SourceManifest& manifest,
                          sqlite::Database* previous = nullptr) {
    BuildOptions options;
    options.pool = &pool_;
    options.previous = previous;
    options.parse_for = {"pkg/mod.py", "bad.py", "README.md", "big.py", "link.py", "absent.py"};
    options.on_parsed = [this](const CapturedFile& file, std::string_view data,
                               const syntax::Tree& tree) {
      parsed_.emplace_back(file.file_path, std::string(data));
      EXPECT_EQ(ts_node_end_byte(tree.root_node()), data.size());
    };
    return build_declbase(db, manifest, options);
  }

  ScratchDir dir_;
  fs::path repo_ = dir_ / "repo";
  int captures_ = 0;
  syntax::ParserPool pool_;
  std::vector<std::pair<std::string, std::string>> parsed_;
};

TEST_F(BuildTest, ExtractsThenReusesUnchangedFiles) {
  SourceManifest manifest = capture();
  fs::path first_path = dir_ / "out/first.db";
  SyntaxBuildReport first = build(first_path, manifest);
  EXPECT_EQ(first.counts, (CoverageCounts{1, 1, 1, 1, 1}));
  EXPECT_EQ(first.reused_files, 0);
  // Only extracted or reused entries reach the callback; an undecodable file
  // still gets a tree.
  EXPECT_THAT(parsed_, ElementsAre(Pair("bad.py", NOT_UTF8), Pair("pkg/mod.py", MODULE)));

  sqlite::Database first_db = sqlite::Database::open(first_path);
  std::string identity = "'" + syntax::grammar_identity("python") + "'";
  auto hash = [](const std::string& bytes) { return "'" + sha256_hex(bytes) + "'"; };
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
  EXPECT_EQ(second.reused_files, 3);
  EXPECT_THAT(parsed_, ElementsAre(Pair("bad.py", NOT_UTF8), Pair("pkg/mod.py", MODULE)));
  first_db.exec("UPDATE syntax_files SET scip_outline = 0, scip_definition = 0");
  sqlite::Database second_db = sqlite::Database::open(dir_ / "out/second.db");
  EXPECT_EQ(file_rows(second_db), expected_rows);
  EXPECT_EQ(file_symbols(second_db, "pkg/mod.py"), file_symbols(first_db, "pkg/mod.py"));

  // A changed file, or the same bytes under another grammar identity, is
  // extracted again.
  write_file(repo_ / "pkg/mod.py", MODULE + "\nclass Later:\n    pass\n");
  first_db.exec("UPDATE syntax_files SET parser_identity = 'older' WHERE file_path = 'broken.py'");
  SyntaxBuildReport third = build(dir_ / "out/third.db", capture(), &first_db);
  EXPECT_EQ(third.reused_files, 1);
  EXPECT_EQ(third.counts, first.counts);
  sqlite::Database third_db = sqlite::Database::open(dir_ / "out/third.db");
  EXPECT_EQ(file_symbols(third_db, "pkg/mod.py").size(), 4u);
}

TEST_F(BuildTest, PreviousWithoutSyntaxTablesCountsAsNone) {
  sqlite::Database legacy = sqlite::Database::open(dir_ / "legacy.db");
  legacy.exec("CREATE TABLE documents (id INTEGER PRIMARY KEY, relative_path TEXT)");
  EXPECT_EQ(build(dir_ / "out.db", capture(), &legacy).reused_files, 0);
}

TEST_F(BuildTest, ReplacesTheDatabaseAndStaleJournals) {
  fs::path db = dir_ / "syntax.db";
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    write_file(db.string() + suffix, "stale bytes that are no database or journal");
  }
  build(db, capture());
  EXPECT_FALSE(fs::exists(db.string() + "-journal"));
  EXPECT_FALSE(fs::exists(db.string() + "-wal"));
  sqlite::Database conn = sqlite::Database::open(db);
  EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) FROM syntax_files"), 6);
}

TEST_F(BuildTest, AFailureLeavesTheSchemaAndNoRows) {
  fs::path db = dir_ / "syntax.db";
  BuildOptions options;
  options.pool = &pool_;
  options.parse_for = {"pkg/mod.py"};
  options.on_parsed = [](const CapturedFile&, std::string_view, const syntax::Tree&) {
    throw std::runtime_error("callback refused");
  };
  SourceManifest manifest = capture();
  EXPECT_THROW(build_declbase(db, manifest, options), std::runtime_error);
  sqlite::Database conn = sqlite::Database::open(db);
  EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) FROM syntax_files"), 0);
  EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 3);

  // A missing grammar fails the build even where rows could be reused.
  build(dir_ / "previous.db", manifest);
  sqlite::Database previous = sqlite::Database::open(dir_ / "previous.db");
  syntax::detail::GrammarInstall without_python = syntax::detail::built_in_grammars();
  without_python.distribution_versions.erase("tree-sitter-python");
  syntax::detail::ScopedGrammarInstall scoped(without_python);
  EXPECT_THROW(build(dir_ / "again.db", manifest, &previous), syntax::SyntaxDependencyError);
}

}  // namespace
}  // namespace dravik::declbase
