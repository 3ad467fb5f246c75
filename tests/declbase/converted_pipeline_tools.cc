// The whole run on real converter output: capture a repository, build its
// syntax database, merge it into the converted SCIP database of the same
// sources, finalize, and read the published facts back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dravik/declbase/build.h"
#include "dravik/declbase/capture.h"
#include "dravik/declbase/finalize.h"
#include "dravik/declbase/merge.h"
#include "dravik/declbase/snapshot_facts.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "printers.h"
#include "scip_fixture.h"
#include "scratch.h"

namespace dravik::declbase {
namespace {

namespace fs = std::filesystem;
using testkit::ScratchDir;

TEST(ConvertedPipeline, CaptureBuildMergeFinalizeRead) {
  const testkit::ScipFixture& fx = testkit::shared_scip_fixture();
  ScratchDir dir;
  fs::path repo = dir / "repo";
  fs::copy(fx.python_index.parent_path() / "py", repo, fs::copy_options::recursive);
  testkit::make_git_repo(repo);
  testkit::commit_all(repo);

  SourceManifest manifest = capture_sources(repo, dir / "run/scratch");
  syntax::ParserPool pool;
  SyntaxBuildReport report =
      build_declbase(dir / "run/syntax.db", manifest, {.pool = &pool, .repo_path = repo});
  EXPECT_EQ(report.counts, (CoverageCounts{2, 0, 0, 0, 0}));

  // The converter writes in WAL mode; work on a copy of the shared fixture.
  fs::copy_file(fx.python_db, dir / "run/index.db");
  {
    sqlite::Database conn = sqlite::Database::open(dir / "run/index.db");
    copy_syntax_tables(dir / "run/syntax.db", conn);
    EXPECT_EQ(changed_since_capture(repo, manifest), std::vector<std::string>{});
    SnapshotFacts facts =
        finalize_snapshot(conn, {"0123456789abcdef0123456789abcdef", "abc",
                                 "2026-12-14T08:00:00+00:00", manifest.source_hash, "available"});
    EXPECT_TRUE(facts.scip_outlines);
    EXPECT_TRUE(facts.scip_definitions);
    EXPECT_TRUE(facts.scip_references);
    EXPECT_EQ(facts.syntax_counts, report.counts);
    EXPECT_FALSE(fs::exists(dir / "run/index.db-wal"));
  }

  fs::copy_file(dir / "run/index.db", dir / "published.db");
  sqlite::Database published = sqlite::Database::open_readonly(dir / "published.db", true);
  SnapshotFacts read = read_snapshot_facts(published);
  EXPECT_EQ(read.source_hash, manifest.source_hash);
  EXPECT_EQ(read.syntax_counts, report.counts);
  EXPECT_TRUE(has_scip_tables(published));
  EXPECT_EQ(file_provider_coverage(published, "pkg/config.py"),
            (FileProviderCoverage{"parsed", std::nullopt, true, true}));
  // SCIP answers for the covered file, so its declarations are found only
  // when every file is searched.
  EXPECT_TRUE(find_syntax_symbols(published, "Config.load").empty());
  std::vector<syntax::SyntaxSymbol> all =
      find_syntax_symbols(published, "Config.load", {.uncovered_only = false});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].file_path, "pkg/config.py");
}

}  // namespace
}  // namespace dravik::declbase
