/*
 * Exercises the SQLite-backed registry of repositories: upsert, record_failure, restore_status and
 * mark_interrupted write one row per slug, get and list read rows back, forget deletes one, and
 * origin_of and recovery_for derive a status origin and a recovery hint from a row. Each fixture
 * gets a fresh scratch directory whose data subdirectory holds the registry file, and several
 * tests close and reopen that file so their checks read what was stored. Later tests cover a
 * damaged file, read-only handles, an older schema and two processes writing at once.
 */
#include "dravik/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dravik/registry/recovery.h"
#include "scratch.h"

namespace dravik::registry {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  // Nothing here creates the data directory, yet opening a Registry for writing at this path
  // succeeds.
  fs::path db_path() const { return dir_ / "data" / "registry.db"; }

  testkit::ScratchDir scratch_;
  // dir_ needs scratch_ to be constructed first, which their declaration order guarantees.
  const fs::path dir_ = scratch_.path();
};

TEST_F(RegistryTest, EveryFieldSurvivesARoundTrip) {
  Registry registry(db_path());
  ScipStageFields stage{.state = ScipState::failed,
                        .failure_reason = "scip-python exited with status 1",
                        .failure_stderr = "Traceback\nline 2\n",
                        .failed_at_sha = "abc123"};
  // Nearly every option is set away from its default, so a field that isn't stored or read back
  // shows up as a mismatch below.
  registry.upsert("svc", "/src/svc", "python", "abc123", RunStatus::degraded,
                  {.scheme_override = "App",
                   .semantic_include = {"gen/keep", "vendor/x"},
                   .language_override = "python",
                   .scip_enabled = true,
                   .semantic_enabled = false,
                   .status_reason = "scip-python exited with status 1",
                   .scip_stage = stage});
  registry.mark_tracked_files("svc", 42);
  registry.mark_semantic_indexed("svc");
  registry.set_semantic_declined("svc", true);
  // Closing and reopening makes every check below read from the file.
  registry.close();

  Registry reopened(db_path());
  auto row = reopened.get("svc");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->slug, "svc");
  EXPECT_EQ(row->path, "/src/svc");
  EXPECT_EQ(row->language, "python");
  EXPECT_EQ(row->status, DEGRADED_STATUS);
  EXPECT_EQ(row->commit_sha, "abc123");
  EXPECT_TRUE(row->scip_enabled);
  EXPECT_EQ(row->scip_state, "failed");
  EXPECT_EQ(row->scip_failure_reason, stage.failure_reason);
  EXPECT_EQ(row->scip_failure_stderr, stage.failure_stderr);
  EXPECT_EQ(row->scip_failed_at_sha, "abc123");
  ASSERT_TRUE(row->semantic_indexed_at);
  // mark_semantic_indexed ran after upsert, so its time is no earlier than last_indexed.
  EXPECT_GE(*row->semantic_indexed_at, row->last_indexed);
  EXPECT_TRUE(row->semantic_declined);
  EXPECT_FALSE(row->semantic_enabled);
  EXPECT_EQ(row->semantic_include, (std::vector<std::string>{"gen/keep", "vendor/x"}));
  EXPECT_EQ(row->scheme_override, "App");
  EXPECT_EQ(row->language_override, "python");
  // An upsert, even a degraded one, stores no origin.
  EXPECT_EQ(row->status_origin, std::nullopt);
  EXPECT_EQ(row->status_reason, "scip-python exited with status 1");
  EXPECT_EQ(row->status_stderr, "Traceback\nline 2\n");  // the SCIP output of a degraded run
  EXPECT_EQ(row->tracked_files, 42);
  EXPECT_TRUE(clock::isoformat(row->last_indexed).ends_with("+00:00"));
  EXPECT_EQ(reopened.list(), std::vector<RegisteredRepo>{*row});
}

TEST_F(RegistryTest, NullStageKeepsStoredStageAndRowsListBySlug) {
  Registry registry(db_path());
  // b is written before a, so the slug order of the list below can't be insertion order.
  registry.upsert("b", "/b", "typescript", std::nullopt, RunStatus::indexing);
  registry.upsert(
      "a", "/a", std::string(UNKNOWN_LANGUAGE), "c1", RunStatus::indexed,
      {.scip_enabled = false, .scip_stage = ScipStageFields{.state = ScipState::disabled}});
  // Empty options pass no stage, so the stored disabled stage survives, while scip_enabled goes
  // back to its default.
  registry.upsert("a", "/a", std::string(UNKNOWN_LANGUAGE), "c2", RunStatus::indexed, {});

  auto rows = registry.list();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].slug, "a");
  EXPECT_EQ(rows[0].scip_state, "disabled");
  EXPECT_EQ(rows[0].commit_sha, "c2");
  EXPECT_TRUE(rows[0].scip_enabled);  // the named values are written on every upsert
  EXPECT_EQ(rows[1].slug, "b");
  EXPECT_EQ(rows[1].commit_sha, std::nullopt);
  // A row never given a stage has a null scip_state rather than an empty string.
  EXPECT_EQ(rows[1].scip_state, std::nullopt);
  EXPECT_TRUE(rows[1].semantic_include.empty());
  EXPECT_EQ(registry.get("missing"), std::nullopt);
}

TEST_F(RegistryTest, RecordFailureCreatesTheRowWhenThereIsNone) {
  Registry registry(db_path());
  // The slug has no row yet; record_failure inserts one with status failed, the given origin,
  // reason and stderr, and no commit.
  registry.record_failure("new", "/src/new", std::string(UNKNOWN_LANGUAGE),
                          std::string(ORIGIN_FAILED_HARD), "git failed", "git failed\ndetails\n");
  auto row = registry.get("new");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "failed");
  EXPECT_EQ(row->path, "/src/new");
  EXPECT_EQ(row->language, UNKNOWN_LANGUAGE);
  EXPECT_EQ(row->status_origin, ORIGIN_FAILED_HARD);
  EXPECT_EQ(row->status_reason, "git failed");
  EXPECT_EQ(row->status_stderr, "git failed\ndetails\n");
  EXPECT_EQ(row->commit_sha, std::nullopt);
  EXPECT_TRUE(row->semantic_include.empty());
  EXPECT_EQ(origin_of(*row), ORIGIN_FAILED_HARD);
  EXPECT_EQ(recovery_for(*row), "fix the cause above, then run: dravik reindex new");
}

TEST_F(RegistryTest, CleanUpsertAfterFailureClearsOriginReasonAndStderr) {
  Registry registry(db_path());
  registry.upsert(
      "svc", "/svc", "python", "c1", RunStatus::indexed,
      {.semantic_include = {"keep"}, .scip_stage = ScipStageFields{.state = ScipState::available}});
  registry.mark_tracked_files("svc", 7);
  registry.set_semantic_declined("svc", true);
  // The tracked-files count and declined flag set before this failure must survive both it and the
  // clean upsert that follows.
  registry.record_failure("svc", "/svc", "python", std::string(ORIGIN_FAILED_HARD), "boom",
                          "boom\ntrace");
  EXPECT_EQ(registry.get("svc")->commit_sha, "c1");  // a failure keeps the last commit

  // No stage is passed, so scip_state stays available from the first upsert, while status, origin,
  // reason and stderr are rewritten.
  registry.upsert("svc", "/svc", "python", "c2", RunStatus::indexed,
                  {.semantic_include = {"keep"}});
  auto row = registry.get("svc");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "indexed");
  EXPECT_EQ(row->status_origin, std::nullopt);
  EXPECT_EQ(row->status_reason, std::nullopt);
  EXPECT_EQ(row->status_stderr, std::nullopt);
  EXPECT_EQ(row->tracked_files, 7);
  EXPECT_TRUE(row->semantic_declined);
  EXPECT_EQ(row->scip_state, "available");
  // With no stored origin and an indexed status, origin_of gives none and there is no hint.
  EXPECT_EQ(origin_of(*row), "none");
  EXPECT_EQ(recovery_for(*row), std::nullopt);
}

// A run that ends early puts back the row it found; a row whose run died
// while it said "indexing" becomes interrupted, keeping its commit.
TEST_F(RegistryTest, InterruptedRunsRestoreOrMarkTheRow) {
  Registry registry(db_path());
  registry.upsert("svc", "/svc", "python", "c1", RunStatus::degraded,
                  {.status_reason = "scip failed",
                   .scip_stage = ScipStageFields{.state = ScipState::failed,
                                                 .failure_stderr = std::string("trace")}});
  // A copy of the row as the run found it, taken before the run marks it indexing.
  const RegisteredRepo before = *registry.get("svc");
  registry.upsert("svc", "/svc", "python", "c1", RunStatus::indexing, {.scheme_override = "App"});
  registry.restore_status(before);
  RegisteredRepo restored = *registry.get("svc");
  EXPECT_EQ(restored.scheme_override, "App");  // the run's choices stay
  // Clearing the one field the run changed lets the rest be compared with the copy as a whole.
  restored.scheme_override.reset();
  EXPECT_EQ(restored, before);

  EXPECT_FALSE(registry.mark_interrupted("svc"));  // not "indexing": left alone
  registry.upsert("svc", "/svc", "python", "c1", RunStatus::indexing);
  // Only a row whose status is indexing is changed, and the return value says whether one was.
  EXPECT_TRUE(registry.mark_interrupted("svc"));
  auto row = registry.get("svc");
  EXPECT_EQ(row->status, "interrupted");
  EXPECT_EQ(row->commit_sha, "c1");
  // The hint for an interrupted row asks for a rerun rather than a fix.
  EXPECT_EQ(row->status_reason, INTERRUPTED_REASON);
  EXPECT_EQ(origin_of(*row), "interrupted");
  EXPECT_EQ(recovery_for(*row), "run it again: dravik reindex svc");
}

TEST_F(RegistryTest, ADamagedFileIsNamedWithTheWayOut) {
  // Eight kilobytes of one repeated byte, which the registry cannot open as a database.
  testkit::write_file(db_path(), std::string(8192, '\x5a'));
  try {
    Registry registry(db_path());
    ADD_FAILURE() << "a damaged registry opened";
  } catch (const sqlite::DatabaseError& e) {
    // The message must call the file damaged and include an mv command on that same path.
    EXPECT_NE(std::string(e.what()).find("the registry " + db_path().string() + " is damaged"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("mv " + db_path().string()), std::string::npos);
  }
}

TEST_F(RegistryTest, ForgetReportsWhetherARowWasDeleted) {
  Registry registry(db_path());
  registry.upsert("svc", "/svc", "python", std::nullopt, RunStatus::indexing);
  // forget returns true only when a row was deleted, so a second call on the same slug returns
  // false.
  EXPECT_TRUE(registry.forget("svc"));
  EXPECT_FALSE(registry.forget("svc"));
  EXPECT_TRUE(registry.list().empty());
}

TEST_F(RegistryTest, ReadOnlyHandleReadsRowsAndNeverWritesOrCreates) {
  // A read-only open of a missing file throws and leaves no file behind.
  EXPECT_THROW(Registry::open_readonly(db_path()), sqlite::DatabaseError);
  EXPECT_FALSE(fs::exists(db_path()));

  Registry(db_path()).upsert("svc", "/svc", "python", "abc", RunStatus::indexed);
  Registry reader = Registry::open_readonly(db_path());
  EXPECT_EQ(reader.get("svc")->path, "/svc");
  EXPECT_EQ(reader.list().size(), 1u);
  // A write through the read-only handle throws, and the row is still there afterwards.
  EXPECT_THROW(reader.forget("svc"), sqlite::DatabaseError);
  EXPECT_TRUE(reader.get("svc"));
}

// A registry written before the semantic choice was kept reads as "on", and
// gets the column once it is opened for writing.
TEST_F(RegistryTest, ARegistryWithoutTheSemanticChoiceReadsAsOnAndGainsIt) {
  Registry(db_path()).upsert("svc", "/svc", "python", "abc", RunStatus::indexed,
                             {.semantic_enabled = false});
  {
    auto db = sqlite::Database::open(db_path());
    // Dropping the column gives the file the shape of an older registry.
    db.exec("ALTER TABLE repos DROP COLUMN semantic_enabled");
  }
  // A read-only handle reports the absent choice as enabled.
  EXPECT_TRUE(Registry::open_readonly(db_path()).get("svc")->semantic_enabled);
  Registry writer(db_path());
  // Opening for writing gives the row the enabled default, and the upsert below can then store
  // false.
  EXPECT_TRUE(writer.get("svc")->semantic_enabled);
  writer.upsert("svc", "/svc", "python", "abc", RunStatus::indexed, {.semantic_enabled = false});
  EXPECT_FALSE(Registry::open_readonly(db_path()).get("svc")->semantic_enabled);
}

TEST_F(RegistryTest, ClosedRegistryRefusesWork) {
  Registry registry(db_path());
  registry.close();
  // A second close throws nothing; only work after closing is refused.
  registry.close();
  EXPECT_THROW(registry.get("svc"), Error);
}

TEST_F(RegistryTest, TwoProcessesWriteAtOnce) {
  Registry(db_path()).close();  // the file and table exist before the writers start
  constexpr int kRowsPerWriter = 60;
  // Each slug goes through indexing, a failure, a clean indexed upsert and a tracked-files count,
  // so every write path runs while the other process is writing too.
  auto writer = [&](const std::string& prefix) {
    Registry registry(db_path());
    for (int i = 0; i < kRowsPerWriter; ++i) {
      std::string slug = prefix + std::to_string(i);
      registry.upsert(slug, "/" + slug, "python", std::nullopt, RunStatus::indexing);
      registry.record_failure(slug, "/" + slug, "python", std::string(ORIGIN_FAILED_HARD), "reason",
                              "text");
      registry.upsert(slug, "/" + slug, "python", "sha", RunStatus::indexed,
                      {.scip_stage = ScipStageFields{.state = ScipState::available}});
      registry.mark_tracked_files(slug, i);
    }
  };
  std::vector<pid_t> children;
  for (std::string prefix : {"left-", "right-"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child runs one writer and leaves with _exit, so it never returns into the test framework
    // copied from the parent; its exit status is its only report.
    if (pid == 0) {
      try {
        writer(prefix);
      } catch (const std::exception& e) {
        // An exception can't cross the process boundary, so its text goes to stderr before the
        // nonzero exit.
        std::fprintf(stderr, "writer %s: %s\n", prefix.c_str(), e.what());
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  auto rows = Registry(db_path()).list();
  // Each writer's 60 slugs carry its own prefix, so 120 distinct rows must exist, none lost to the
  // other writer.
  ASSERT_EQ(rows.size(), 2u * kRowsPerWriter);
  for (const auto& row : rows) {
    EXPECT_EQ(row.status, "indexed") << row.slug;
    // The final clean upsert cleared each failure's stderr.
    EXPECT_EQ(row.status_stderr, std::nullopt) << row.slug;
    EXPECT_TRUE(row.tracked_files) << row.slug;
  }
}

TEST(RecoveryTest, OriginAndHintFollowTheStatus) {
  struct Case {
    std::string status;
    std::optional<std::string> scip_state;
    std::optional<std::string> stored_origin;
    std::string origin;
    std::optional<std::string> hint;
    // Most cases keep the language at python; the scip-unavailable hints differ by language.
    std::string language = "python";
  };
  // plain is the hint for indexing without SCIP, which several expected hints contain.
  const std::string plain =
      "index without SCIP (syntax and search only) with: dravik reindex r "
      "--no-scip";
  // For degraded rows, scip_state failed gives scip-failed, unavailable gives scip-unavailable,
  // and available or disabled gives text-search; partial gives partial-index with no hint, and in
  // the last case the stored origin custom is returned as it stands.
  const Case cases[] = {
      {"indexed", "available", std::nullopt, "none", std::nullopt},
      {"indexing", std::nullopt, std::nullopt, "none", std::nullopt},
      {std::string(PARTIAL_STATUS), "available", std::nullopt, "partial-index", std::nullopt},
      {std::string(DEGRADED_STATUS), "failed", std::nullopt, "scip-failed",
       "fix the SCIP failure above, then run: dravik reindex r --scip; or " + plain},
      {std::string(DEGRADED_STATUS), "unavailable", std::nullopt, "scip-unavailable",
       "install the SCIP tools with setup.sh, then run: dravik reindex r --scip"},
      {std::string(DEGRADED_STATUS), "unavailable", std::nullopt, "scip-unavailable",
       plain + "; or install scip-java yourself, then run: dravik reindex r --scip", "java"},
      {std::string(DEGRADED_STATUS), "unavailable", std::nullopt, "scip-unavailable",
       plain + "; or install scip-swift yourself, then run: dravik reindex r --scip", "swift"},
      {std::string(DEGRADED_STATUS), "available", std::nullopt, "text-search",
       "fix the cause above, then rebuild the text index with: dravik reindex r"},
      {std::string(DEGRADED_STATUS), "disabled", std::nullopt, "text-search",
       "fix the cause above, then rebuild the text index with: dravik reindex r"},
      {"failed", std::nullopt, "custom", "custom",
       "fix the cause above, then run: dravik reindex r"},
  };
  for (const auto& c : cases) {
    // Only slug, language, status, scip_state and the stored origin are set; every other field
    // keeps its default.
    RegisteredRepo row{.slug = "r", .language = c.language, .status = c.status};
    row.scip_state = c.scip_state;
    row.status_origin = c.stored_origin;
    EXPECT_EQ(origin_of(row), c.origin) << c.status;
    EXPECT_EQ(recovery_for(row), c.hint) << c.status;
  }
}

}  // namespace
}  // namespace dravik::registry
