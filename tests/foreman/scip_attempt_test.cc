/*
 * Exercises a SCIP attempt from end to end. It covers how process output becomes a state, reason
 * and summary, the version check and converter step, reuse of a kept conversion, and scip-python
 * runs split into parts. The fixture puts a scratch bin directory first on PATH and points
 * DRAVIK_HOME into the scratch directory. Shell scripts written there then act as scip,
 * scip-python, scip-java or a generic indexer. Each attempt indexes a manifest of a.py and
 * src/a.ts under repo and writes into scratch.
 */
#include <gtest/gtest.h>

#include "dravik/base/sqlite.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/scip/attempt.h"
#include "dravik/foreman/scip/commands.h"
#include "dravik/foreman/scip/machine.h"
#include "dravik/foreman/scip/python_parts.h"
#include "dravik/foreman/steps.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

namespace fs = std::filesystem;

using registry::ScipState;
using testkit::ScopedEnv;
using testkit::ScratchDir;

// The reason keeps the first non-blank line's leading spaces. Whitespace-only text falls back to
// the state's name, or to the error name when one is passed.
TEST(AttemptFromText, ReasonIsTheFirstNonBlankLine) {
  EXPECT_EQ(attempt_from_text("\n  \n  two\nthree", ScipState::failed).reason, "  two");
  EXPECT_EQ(attempt_from_text(" \x0b\n", ScipState::failed).reason, "failed");
  EXPECT_EQ(attempt_from_text("", ScipState::failed, "IndexingError").reason, "IndexingError");
  // stderr_text keeps the whole text, carriage returns included.
  EXPECT_EQ(attempt_from_text("a\r\nb", ScipState::failed).stderr_text, "a\r\nb");
  // An exception with an empty message gives its type name as the reason.
  EXPECT_EQ(attempt_from_exception(MissingBinaryError(""), ScipState::unavailable).reason,
            "MissingBinaryError");
}

class AttemptTest : public ::testing::Test {
 protected:
  // Only the scratch bin, /usr/bin and /bin are searched, so tools installed elsewhere are not
  // found and each test decides which programs exist.
  AttemptTest()
      : path_("PATH", (dir_.path().string() + "/bin:/usr/bin:/bin").c_str()),
        home_("DRAVIK_HOME", (dir_.path() / "data").string()) {
    fs::create_directories(dir_ / "repo");
    fs::create_directories(dir_ / "scratch");
  }
  void program(const std::string& name, const std::string& script) {
    testkit::write_program(dir_ / "bin", name, script);
  }
  ScipAttempt attempt(const std::string& language = "python", const KeptScipIndex& kept = {}) {
    declbase::SourceManifest manifest;
    for (const char* path : {"a.py", "src/a.ts"}) {
      manifest.entries.push_back({.file_path = path, .in_scope = true});
    }
    // kept defaults to empty, so a conversion is run unless a test passes one in.
    return attempt_scip(dir_ / "repo", language, std::nullopt, "s", dir_ / "scratch", manifest,
                        kept);
  }
  // A converter that writes a database with (or without) a documents table.
  void converter(bool with_documents) {
    // The script answers --version with a version that passes the check; otherwise it creates one
    // table with sqlite3 in the database named by its third argument.
    std::string sql = with_documents ? "CREATE TABLE documents(id INTEGER)" : "CREATE TABLE x(id)";
    program("scip",
            "[ \"$1\" = --version ] && { echo v0.9.0; exit 0; }\n"
            "sqlite3 \"$3\" '" +
                sql + "'\n");
  }
  ScratchDir dir_;
  ScopedEnv path_;
  ScopedEnv home_;
};

TEST_F(AttemptTest, MissingProgramsAreUnavailable) {
  // Nothing is on PATH yet, so the scip check fails before any indexer is looked for.
  auto no_scip = attempt();
  EXPECT_EQ(no_scip.state, ScipState::unavailable);
  EXPECT_EQ(no_scip.reason, "scip not found on PATH — run setup.sh");

  // With scip present the missing indexer is reported; stderr_text repeats the reason, since no
  // process produced output.
  converter(true);
  auto no_indexer = attempt();
  EXPECT_EQ(no_indexer.state, ScipState::unavailable);
  EXPECT_EQ(no_indexer.reason,
            "scip-python index failed: scip-python not found on PATH — run setup.sh");
  EXPECT_EQ(no_indexer.stderr_text, no_indexer.reason);
  EXPECT_FALSE(no_indexer.db_path);
}

TEST_F(AttemptTest, FailuresAndSuccess) {
  converter(true);
  // The indexer exits 2 with output on stderr; the reason quotes the full command and ends with a
  // colon, and stderr_text keeps the output.
  program("scip-python", "echo boom >&2; exit 2\n");
  auto failed = attempt();
  EXPECT_EQ(failed.state, ScipState::failed);
  EXPECT_EQ(failed.reason, "scip-python index failed (scip-python index --environment " +
                               (dir_ / "scratch/scip-python-environment.json").string() +
                               " --output " + (dir_ / "scratch/index.scip").string() + "):");
  EXPECT_NE(failed.stderr_text->find("boom"), std::string::npos);

  // This stderr holds both tokens bash_shim_failure looks for, so the reason becomes the remedy
  // and stderr_text starts with it and a blank line.
  program("scip-java", "echo 'LAUNCHER_ARGS[@]: unbound variable' >&2; exit 1\n");
  auto java = attempt("java");
  EXPECT_EQ(java.reason, BASH_SHIM_REMEDY);
  EXPECT_EQ(java.stderr_text->rfind(std::string(BASH_SHIM_REMEDY) + "\n\n", 0), 0u);

  // A succeeding indexer and converter give available, the database path and no reason.
  program("scip-python", "exit 0\n");
  auto ok = attempt();
  EXPECT_EQ(ok.state, ScipState::available);
  EXPECT_EQ(ok.db_path, dir_ / "scratch/index.db");
  EXPECT_FALSE(ok.reason);

  // The index the indexer wrote is read before the converter sees it.
  // The output goes to the last argument.
  program("scip-python", "for out; do :; done; printf '\\022\\060xyz' > \"$out\"\n");
  auto unreadable = attempt();
  EXPECT_EQ(unreadable.state, ScipState::failed);
  EXPECT_EQ(unreadable.reason->rfind("cannot combine the SCIP indexes into " +
                                         (dir_ / "scratch/index.scip").string() +
                                         ": protobuf decode failed: ",
                                     0),
            0u)
      << *unreadable.reason;

  // A failing converter leaves the line of its output that says why.
  fs::remove(dir_ / "scratch/index.scip");
  // The converter prints one line to stdout and one to stderr before failing; the summary names
  // only the stderr line.
  program("scip-python", "exit 0\n");
  program("scip",
          "[ \"$1\" = --version ] && { echo v0.9.0; exit 0; }\n"
          "echo converting; echo 'symbol \"x\" has no SymbolInformation' >&2; exit 1\n");
  auto refused = attempt();
  EXPECT_EQ(refused.state, ScipState::failed);
  EXPECT_EQ(refused.summary, "scip expt-convert failed: symbol \"x\" has no SymbolInformation");
  EXPECT_EQ(refused.reason->rfind("scip expt-convert failed (", 0), 0u);

  // Removing the earlier database means the converter's database holds only its own table, so the
  // missing documents table is seen.
  fs::remove(dir_ / "scratch/index.db");
  converter(false);
  auto empty = attempt();
  EXPECT_EQ(empty.state, ScipState::failed);
  EXPECT_EQ(empty.reason,
            "scip expt-convert produced no SCIP documents table — the indexer output was empty or "
            "invalid");
}

// The converted tables of an earlier attempt are taken, without running the
// converter, for an index that is the one they were converted from.
TEST_F(AttemptTest, AnIndexTheKeptTablesCameFromIsNotConvertedAgain) {
  // Each converter run appends a line to this file, which counts conversions.
  const fs::path runs = dir_ / "converter-runs";
  program("scip",
          "[ \"$1\" = --version ] && { echo v0.9.0; exit 0; }\n"
          "echo run >> '" +
              runs.string() + "'\nsqlite3 \"$3\" 'CREATE TABLE documents(id INTEGER)'\n");
  // The indexer writes an empty index to its last argument.
  program("scip-python", "for out; do :; done; : > \"$out\"\n");
  ASSERT_EQ(attempt().state, ScipState::available);
  // The moved result is a snapshot from which kept_conversion reads the digest of the index it was
  // converted from.
  fs::rename(dir_ / "scratch/index.db", dir_ / "previous.db");
  auto previous = sqlite::Database::open(dir_ / "previous.db");
  std::optional<KeptConversion> kept = kept_conversion(previous);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->snapshot, dir_ / "previous.db");

  // With a matching kept conversion the tables are taken, and the run file still holds a single
  // line.
  const ScipAttempt taken = attempt("python", {.conversion = kept});
  EXPECT_EQ(taken.state, ScipState::available);
  auto taken_db = sqlite::Database::open(dir_ / "scratch/index.db");
  EXPECT_TRUE(sqlite::has_table(taken_db, "documents"));
  taken_db.close();
  EXPECT_EQ(testkit::read_file(runs), "run\n");

  fs::remove(dir_ / "scratch/index.db");
  // A different digest no longer matches this index, so the converter runs again and a second line
  // is appended.
  kept->index_digest = "another index";
  EXPECT_EQ(attempt("python", {.conversion = kept}).state, ScipState::available);
  EXPECT_EQ(testkit::read_file(runs), "run\nrun\n");
}

// Parts of scip-python run at once: a part killed by a signal marks the
// attempt as killed unless another part failed on its inputs.
TEST_F(AttemptTest, APartKilledByASignalYieldsToAPartThatFailed) {
  // Two files of 1.1 MiB each: a part apiece.
  declbase::SourceManifest manifest;
  for (const char* path : {"pkg/a.py", "pkg/b.py"}) {
    // Each file is over 1 MiB (1100 << 10 bytes of padding), so the 2200 << 10 bytes can be split
    // into one part per file.
    testkit::write_file(dir_ / "repo" / path, "X = 1\n#" + std::string(1100 << 10, 'x') + "\n");
    manifest.entries.push_back({.file_path = path, .in_scope = true});
  }
  // The part count depends on cores and memory, so the test is skipped where only one part would
  // run.
  if (python_scip_part_count(2200 << 10, usable_cores(),
                             indexer_memory_budget(usable_memory_bytes())) < 2) {
    GTEST_SKIP() << "this machine runs one scip-python process";
  }
  converter(true);
  auto run = [&](const std::string& second_part) {
    // The part in directory 0 kills its own shell with SIGKILL, while the other part runs
    // second_part.
    program("scip-python",
            "case \"$PWD\" in */scip-python-parts/0) kill -KILL $$;; esac\n" + second_part + "\n");
    fs::remove_all(dir_ / "scratch");
    fs::create_directories(dir_ / "scratch");
    return attempt_scip(dir_ / "repo", "python", std::nullopt, "s", dir_ / "scratch", manifest);
  };
  // With the other part succeeding, the killed part decides the outcome and the summary names the
  // signal.
  const ScipAttempt killed = run("exit 0");
  EXPECT_EQ(killed.state, ScipState::failed);
  EXPECT_TRUE(killed.killed_by_signal);
  EXPECT_EQ(killed.summary, "scip-python index was killed by signal SIGKILL");

  // With the other part failing on its input, that failure wins and killed_by_signal stays false.
  const ScipAttempt failed = run("echo 'error: bad input' >&2; exit 3");
  EXPECT_EQ(failed.state, ScipState::failed);
  EXPECT_FALSE(failed.killed_by_signal);
  EXPECT_EQ(failed.summary, "scip-python index failed: error: bad input");
}

// Groups wait in a queue; once one fails, the processes take no more.
TEST_F(AttemptTest, NoGroupStartsAfterOneFailed) {
  const fs::path tree = dir_ / "scratch" / "tree";
  std::vector<std::vector<std::string>> groups;
  for (const char* file : {"a.py", "b.py", "c.py"}) {
    testkit::write_file(tree / file, "X = 1\n");
    groups.push_back({file});
  }
  testkit::write_file(tree / "pyrightconfig.json", "{}");
  // Each group records its directory name, and group 1 fails. Group 2 must never start, so only 0
  // and 1 are recorded.
  program("indexer", "echo \"${PWD##*/}\" >> '" + (dir_ / "started").string() +
                         "'\n"
                         "case \"$PWD\" in */1) echo 'error: bad input' >&2; exit 3;; esac\n");
  try {
    // A failing group raises StepFailedError; getting past this call is itself a test failure.
    run_python_scip_parts(tree, {}, groups, 1, {"indexer", "index"}, {},
                          {dir_ / "a.scip", dir_ / "b.scip", dir_ / "c.scip"});
    ADD_FAILURE() << "the failed group raised nothing";
  } catch (const StepFailedError& e) {
    EXPECT_EQ(e.summary(), "indexer index failed: error: bad input");
  }
  EXPECT_EQ(testkit::read_file(dir_ / "started"), "0\n1\n");
}

// A group's directory holds a stand-in of every file of the tree it does
// not hold itself.
TEST_F(AttemptTest, AGroupFindsTheOtherFilesAsStandIns) {
  const fs::path tree = dir_ / "scratch" / "tree";
  for (const char* file : {"pkg/a.py", "pkg/b.py", "pkg/c.py"}) {
    testkit::write_file(tree / file, "X = 1\n");
  }
  testkit::write_file(tree / "pyrightconfig.json", "{}");
  // Each process lists the Python files of its directory and writes an
  // empty index.
  program("indexer",
          "find pkg -name '*.py' | sort | while read -r f; do echo \"$f $(cat \"$f\")\"; "
          "done > \"$PWD.files\"; for out; do :; done; : > \"$out\"\n");
  // Group 0 owns a.py and group 1 owns b.py and c.py. Each directory gets its own files unchanged,
  // and every other .py file with the callback's text as its content.
  ASSERT_TRUE(run_python_scip_parts(tree, {}, {{"pkg/a.py"}, {"pkg/b.py", "pkg/c.py"}}, 1,
                                    {"indexer", "index"}, {}, {dir_ / "a.scip", dir_ / "b.scip"},
                                    [](const std::string& file) { return "stand-in of " + file; }));
  // Each indexer wrote its list next to its directory, named by group number.
  const fs::path parts = dir_ / "scratch" / "scip-python-parts";
  EXPECT_EQ(testkit::read_file(parts / "0.files"),
            "pkg/a.py X = 1\npkg/b.py stand-in of pkg/b.py\npkg/c.py stand-in of pkg/c.py\n");
  EXPECT_EQ(testkit::read_file(parts / "1.files"),
            "pkg/a.py stand-in of pkg/a.py\npkg/b.py X = 1\npkg/c.py X = 1\n");
}

// Both chunks and mentions must hold at least one row; a database lacking the tables throws
// instead of returning false.
TEST(Publication, NavigationDataNeedsChunksAndMentions) {
  auto db = sqlite::Database::open(":memory:");
  db.exec("CREATE TABLE chunks(x); CREATE TABLE mentions(y)");
  EXPECT_FALSE(index_has_navigation_data(db));
  db.exec("INSERT INTO chunks VALUES (1)");
  EXPECT_FALSE(index_has_navigation_data(db));
  db.exec("INSERT INTO mentions VALUES (1)");
  EXPECT_TRUE(index_has_navigation_data(db));
  auto bare = sqlite::Database::open(":memory:");
  EXPECT_THROW(index_has_navigation_data(bare), sqlite::DatabaseError);
}

}  // namespace
}  // namespace dravik::foreman
