// Indexing repositories end to end through the dravik program, with the real
// git, zoekt and SCIP tools found on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "dravik/base/hash.h"
#include "dravik/base/process.h"
#include "dravik/base/sqlite.h"
#include "dravik/base/text.h"
#include "dravik/git/git.h"
#include "dravik/jobs/build_lock.h"
#include "dravik/registry/registry.h"
#include "processes.h"
#include "run_signals.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using dravik::process::ProcessResult;
using dravik::testkit::ScratchDir;

class IndexTest : public ::testing::Test {
 protected:
  ProcessResult dravik(std::vector<std::string> args, dravik::process::EnvOverlay env = {}) {
    args.insert(args.begin(), DRAVIK_BIN);
    env.emplace("DRAVIK_HOME", (dir_ / "data").string());
    env.emplace("DRAVIK_FALLBACK_SEARCH_ONLY", std::nullopt);
    dravik::process::RunOptions options;
    options.env = std::move(env);
    return dravik::process::run(args, options);
  }
  fs::path index_dir(const std::string& slug) { return dir_ / "data/scip/local" / slug / "main"; }
  std::vector<std::string> snapshots(const std::string& slug) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(index_dir(slug))) {
      std::string name = e.path().filename().string();
      if (name.rfind("index-", 0) == 0 && dravik::text::ends_with(name, ".db"))
        names.push_back(name);
    }
    return names;
  }
  std::string live(const std::string& slug) {
    return dravik::testkit::read_file(index_dir(slug) / "current");
  }
  // PATH on which `program` cannot be found: a directory holding it is
  // replaced by a copy of its other entries (as symbolic links).
  std::string path_without(const std::string& program) {
    std::string out;
    std::string path = std::getenv("PATH");
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      fs::path dir = path.substr(start, end - start);
      if (fs::exists(dir / program)) {
        fs::path shadow = dir_ / ("shadow" + std::to_string(start));
        fs::create_directories(shadow);
        for (const auto& e : fs::directory_iterator(dir)) {
          if (e.path().filename() != program)
            fs::create_symlink(e.path(), shadow / e.path().filename());
        }
        dir = shadow;
      }
      out += (out.empty() ? "" : ":") + dir.string();
      start = end + 1;
    }
    return out;
  }
  // Starts `dravik index <repo> <extra>` with `path` as PATH and a scratch
  // TMPDIR, and sends it `signal` once `ready` holds.
  void kill_run_when(const fs::path& repo, const std::string& path,
                     const std::function<bool()>& ready, int signal,
                     std::vector<std::string> extra);
  ScratchDir dir_;
};

// Every row of every table of a snapshot, in table and rowid order (key
// order for a table without row ids), with
// blobs as their hash; the snapshot row without what names one publication
// (its generation and time).
std::vector<std::string> snapshot_content(const fs::path& db_path) {
  auto db = dravik::sqlite::Database::open_readonly(db_path, true);
  std::vector<std::pair<std::string, bool>> tables;  // name, has row ids
  for (auto stmt =
           db.prepare("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
       stmt.step();) {
    tables.emplace_back(stmt.column_text(0),
                        stmt.column_text(1).find("WITHOUT ROWID") == std::string::npos);
  }
  std::vector<std::string> rows;
  for (const auto& [table, has_rowid] : tables) {
    auto stmt =
        db.prepare("SELECT * FROM \"" + table + "\"" + (has_rowid ? " ORDER BY rowid" : ""));
    while (stmt.step()) {
      std::string row = table;
      for (int i = 0; i < stmt.column_count(); ++i) {
        const std::string column = stmt.column_name(i);
        if (table == "dravik_snapshot" && (column == "generation" || column == "published_at")) {
          continue;
        }
        row += "|" + column + "=" +
               (stmt.column_type(i) == SQLITE_BLOB ? dravik::sha256_hex(stmt.column_blob(i))
                                                   : stmt.column_text(i));
      }
      rows.push_back(row);
    }
  }
  return rows;
}

TEST_F(IndexTest, PythonRepositoryPublishesReusesAndForgets) {
  const fs::path repo = dir_ / "py-app";
  // shapes.py uses a class above its definition: scip-python then writes no
  // SymbolInformation for it, which the converter refuses unless repaired.
  dravik::testkit::make_git_repo(
      repo, {{"app/main.py", "class Greeter:\n    def hello(self):\n        return 1\n"},
             {"app/util.py", "def helper():\n    return 2\n"},
             {"app/shapes.py",
              "def make_square():\n    return Square(2)\n\n\nclass Square:\n"
              "    def __init__(self, side):\n        self.side = side\n"},
             {"README.md", "# app\n"}});
  // scip-python behind a spy that notes each indexing run.
  dravik::testkit::RunSignals indexer_runs;
  dravik::testkit::write_program(
      dir_ / "spy", "scip-python",
      "[ \"$1\" = index ] && " + indexer_runs.note() + "exec '" +
          dravik::text::strip(
              dravik::process::run({"sh", "-c", "command -v scip-python"}).stdout_data) +
          "' \"$@\"\n");
  const dravik::process::EnvOverlay spy = {
      {"PATH", (dir_ / "spy").string() + ":" + std::getenv("PATH")}};
  auto first = dravik({"index", repo.string()}, spy);
  EXPECT_EQ(indexer_runs.count(), 1);
  ASSERT_EQ(first.exit_code, 0) << first.stderr_data;
  // The run ends by saying what it published on standard error; standard
  // output, which scripts read, holds the slug alone.
  EXPECT_NE(first.stderr_data.find("summary: py-app: 4 files (3 parsed, 1 without a grammar), "),
            std::string::npos)
      << first.stderr_data;
  EXPECT_NE(first.stderr_data.find("\nsummary: SCIP: python 3 of 3 files\n"), std::string::npos)
      << first.stderr_data;
  EXPECT_EQ(first.stdout_data, "indexed py-app\n");
  const std::string sha = dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  auto names = snapshots("py-app");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(live("py-app"), names[0]);
  EXPECT_EQ(names[0].rfind("index-" + sha + "-", 0), 0u);
  EXPECT_TRUE(fs::exists(index_dir("py-app") /
                         (names[0].substr(0, names[0].size() - 3) + ".metadata.json")));
  {
    auto db = dravik::sqlite::Database::open_readonly(index_dir("py-app") / names[0], true);
    auto stmt = db.prepare("SELECT COUNT(*) FROM syntax_symbols");
    ASSERT_TRUE(stmt.step());
    EXPECT_GE(stmt.column_int64(0), 3);
  }

  auto list = dravik({"list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.stdout_data.rfind("py-app\t✓ indexed\tpython\t" + sha + "\t", 0), 0u)
      << list.stdout_data;
  auto status = dravik({"status", "py-app"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_NE(status.stdout_data.find("syntax: parsed=3 partial=0 failed=0 skipped=0 unsupported=1"),
            std::string::npos)
      << status.stdout_data;
  EXPECT_NE(status.stdout_data.find("scipState: available"), std::string::npos)
      << status.stdout_data;

  // Same commit again: a new generation goes live and the old one is retired.
  // Nothing changed, so the SCIP tables of the live snapshot are reused
  // (scip-python does not run) and the new snapshot holds the same content.
  // The new name shares the live file, which the old one's retirement
  // leaves whole.
  const auto first_content = snapshot_content(index_dir("py-app") / names[0]);
  auto file_id = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
  };
  const auto first_id = file_id(index_dir("py-app") / names[0]);
  auto second = dravik({"index", repo.string()}, spy);
  ASSERT_EQ(second.exit_code, 0) << second.stderr_data;
  EXPECT_EQ(indexer_runs.count(), 1) << "the indexer ran again on an unchanged repository";
  auto after = snapshots("py-app");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], names[0]);
  EXPECT_EQ(file_id(index_dir("py-app") / after[0]), first_id);
  EXPECT_EQ(snapshot_content(index_dir("py-app") / after[0]), first_content);
  EXPECT_NE(dravik({"status", "py-app"}).stdout_data.find("scipState: available"),
            std::string::npos);

  // A new commit of the same tree gets a database of its own that names it.
  dravik::testkit::git(repo, {"commit", "-q", "--allow-empty", "-m", "empty"});
  ASSERT_EQ(dravik({"index", repo.string()}, spy).exit_code, 0);
  EXPECT_EQ(indexer_runs.count(), 1);
  const std::string empty_sha =
      dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  const fs::path own = index_dir("py-app") / live("py-app");
  EXPECT_NE(file_id(own), first_id);
  {
    auto db = dravik::sqlite::Database::open_readonly(own, true);
    auto stmt = db.prepare("SELECT commit_sha FROM dravik_snapshot");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column_text(0), empty_sha);
  }

  // Documentation no indexer reads leaves the SCIP tables reused; any other
  // tracked file that changes, even one whose bytes the capture does not
  // hash (like an indexer's configuration), makes the indexer run again.
  dravik::testkit::write_file(repo / "README.md", "# app, edited\n");
  ASSERT_EQ(dravik({"index", repo.string()}, spy).exit_code, 0);
  EXPECT_EQ(indexer_runs.count(), 1) << "no indexer reads README.md";
  dravik::testkit::write_file(repo / "setup.cfg", "[metadata]\nname = app\n");
  dravik::testkit::git(repo, {"add", "setup.cfg"});
  ASSERT_EQ(dravik({"index", repo.string()}, spy).exit_code, 0);
  EXPECT_EQ(indexer_runs.count(), 2) << "a changed tracked file must not reuse the SCIP tables";

  auto forget = dravik({"forget", "py-app"});
  EXPECT_EQ(forget.exit_code, 0);
  EXPECT_EQ(forget.stdout_data, "forgot py-app\n");
  EXPECT_FALSE(fs::exists(index_dir("py-app")));
  EXPECT_EQ(dravik({"list"}).stdout_data, "");
  for (const auto& e : fs::directory_iterator(dir_ / "data/.zoekt")) {
    EXPECT_EQ(e.path().filename().string().rfind("py-app_v", 0), std::string::npos);
  }
  // Nothing of the repository stays among the job files, its lock included.
  for (const auto& e : fs::directory_iterator(dir_ / "data/jobs")) {
    EXPECT_EQ(e.path().filename().string().rfind("py-app", 0), std::string::npos) << e.path();
  }
  auto again = dravik({"forget", "py-app"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.stderr_data, "error: no such repo: py-app\n");
}

// The SCIP indexer reads the working tree; only the run's captured, tracked
// regular files reach the snapshot: not a tracked link's outside target, nor
// untracked or ignored files, nor a file whose name is not UTF-8.
TEST_F(IndexTest, OnlyTrackedFilesReachTheSnapshot) {
  const fs::path repo = dir_ / "leaky";
  dravik::testkit::write_file(dir_ / "outside/secret_store.py",
                              "def leaked_secret_function():\n    return 'TOPSECRET'\n");
  dravik::testkit::make_git_repo(repo, {{"app.py", "def visible_function():\n    return 1\n"},
                                        {".gitignore", "ignored_dir/\n"}});
  fs::create_symlink(dir_ / "outside/secret_store.py", repo / "link.py");
  // A name that is not UTF-8 is skipped; the rest is indexed.
  dravik::testkit::write_file(repo / "b\xff.py", "def odd_name():\n    pass\n");
  dravik::testkit::commit_all(repo);
  dravik::testkit::write_file(repo / "untracked_file.py", "def untracked_marker():\n    pass\n");
  dravik::testkit::write_file(repo / "ignored_dir/ignored_file.py",
                              "def ignored_marker():\n    pass\n");
  auto r = dravik({"index", repo.string(), "--scip"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_data;
  EXPECT_NE(r.stderr_data.find("its name is not valid UTF-8"), std::string::npos) << r.stderr_data;
  ASSERT_NE(dravik({"status", "leaky"}).stdout_data.find("scipState: available"),
            std::string::npos);
  bool visible = false;
  for (const std::string& row : snapshot_content(index_dir("leaky") / live("leaky"))) {
    visible = visible || row.find("visible_function") != std::string::npos;
    for (const char* leak : {"TOPSECRET", "leaked_secret", "secret_store", "untracked_",
                             "ignored_marker", "ignored_file", "odd_name"}) {
      EXPECT_EQ(row.find(leak), std::string::npos) << row;
    }
  }
  EXPECT_TRUE(visible) << "the tracked file is missing from the snapshot";
}

// A merge that stopped at a conflict leaves the file in the work tree with
// its markers: it is indexed so, and the run says so.
TEST_F(IndexTest, AFileInConflictIsIndexedAsTheWorkTreeHoldsIt) {
  const fs::path repo = dir_ / "conflict";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def kept_function():\n    return 1\n"},
                                        {"b.py", "def other():\n    return 1\n"}});
  dravik::testkit::git(repo, {"checkout", "-q", "-b", "topic"});
  dravik::testkit::write_file(repo / "a.py", "def kept_function():\n    return 2\n");
  dravik::testkit::commit_all(repo);
  dravik::testkit::git(repo, {"checkout", "-q", "-"});
  dravik::testkit::write_file(
      repo / "a.py", "def kept_function():\n    return 3\n\n\ndef ours_only():\n    pass\n");
  dravik::testkit::commit_all(repo);
  ASSERT_NE(dravik::process::run(dravik::git::command(repo, {"merge", "-q", "topic"})).exit_code,
            0);
  ASSERT_EQ(dravik::testkit::git(repo, {"status", "--porcelain", "a.py"}), "UU a.py\n");

  auto r = dravik({"index", repo.string(), "--no-scip", "--no-semantic"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_data;
  EXPECT_NE(r.stderr_data.find("note: conflict: 1 tracked file is in conflict (a.py) — indexed as "
                               "the work tree holds it, conflict markers and all"),
            std::string::npos)
      << r.stderr_data;
  EXPECT_NE(r.stderr_data.find("summary: conflict: 2 files ("), std::string::npos) << r.stderr_data;
  bool kept = false;
  for (const std::string& row : snapshot_content(index_dir("conflict") / live("conflict"))) {
    kept = kept ||
           (row.starts_with("syntax_symbols|") && row.find("file_path=a.py") != std::string::npos &&
            row.find("name=kept_function|") != std::string::npos);
  }
  EXPECT_TRUE(kept) << "the file in conflict is missing from the snapshot";
}

// A tracked path that holds no regular file (a FIFO, a directory) is never
// opened: the run skips it, says which and why, and indexes the rest, on a
// first run and on one that takes the other files from git's word; the run
// after a regular file is back indexes it.
TEST_F(IndexTest, APathHoldingNoRegularFileIsSkippedAndTheRestIndexed) {
  const fs::path repo = dir_ / "odd";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def kept():\n    return 1\n"},
                                        {"b.py", "def piped():\n    return 2\n"},
                                        {"c.py", "def nested():\n    return 3\n"}});
  auto symbols = [&] {
    std::vector<std::string> found;
    for (const std::string& row : snapshot_content(index_dir("odd") / live("odd"))) {
      if (row.starts_with("syntax_symbols|")) found.push_back(row.substr(row.find("|name=") + 6));
    }
    return found;
  };
  auto holds = [](const std::vector<std::string>& rows, std::string_view name) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.starts_with(name); });
  };
  for (const bool first_run : {true, false}) {
    SCOPED_TRACE(first_run ? "first run" : "after a run");
    if (!first_run) {
      ASSERT_EQ(dravik({"index", repo.string(), "--no-scip", "--no-semantic"}).exit_code, 0);
    }
    fs::remove(repo / "b.py");
    ASSERT_EQ(::mkfifo((repo / "b.py").c_str(), 0644), 0);
    fs::remove(repo / "c.py");
    fs::create_directory(repo / "c.py");
    auto r = dravik({"index", repo.string(), "--no-scip", "--no-semantic"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_data;
    EXPECT_NE(r.stderr_data.find("note: odd: 2 tracked files are not regular files (b.py is a "
                                 "FIFO, c.py is a directory) — left out of the declarations, SCIP "
                                 "and semantic chunks"),
              std::string::npos)
        << r.stderr_data;
    EXPECT_NE(r.stderr_data.find("summary: odd: 3 files (1 parsed, 2 skipped)"), std::string::npos)
        << r.stderr_data;
    EXPECT_NE(r.stderr_data.find("summary: skipped files: 2 files — b.py (not a regular file: a "
                                 "FIFO), c.py (not a regular file: a directory)\n"),
              std::string::npos)
        << r.stderr_data;
    const std::string status = dravik({"status", "odd"}).stdout_data;
    EXPECT_NE(status.find("skippedFiles: 2 files — b.py (not a regular file: a FIFO), c.py (not a "
                          "regular file: a directory)\n"),
              std::string::npos)
        << status;
    const std::vector<std::string> indexed = symbols();
    EXPECT_TRUE(holds(indexed, "kept|"));
    EXPECT_FALSE(holds(indexed, "piped|"));

    fs::remove(repo / "b.py");
    fs::remove(repo / "c.py");
    dravik::testkit::git(repo, {"checkout", "--", "b.py", "c.py"});
    auto back = dravik({"index", repo.string(), "--no-scip", "--no-semantic"});
    ASSERT_EQ(back.exit_code, 0) << back.stderr_data;
    EXPECT_TRUE(holds(symbols(), "piped|"));
    EXPECT_TRUE(holds(symbols(), "nested|"));
  }
}

TEST_F(IndexTest, MissingScipDegradesAndOtherLanguagesIndexWithoutScip) {
  const fs::path go = dir_ / "go-svc";
  dravik::testkit::make_git_repo(go, {{"main.go", "package main\n\nfunc main() {}\n"},
                                      {"lib/x.c", "int f(void) { return 0; }\n"}});
  auto r = dravik({"index", go.string()});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_data;
  EXPECT_NE(dravik({"status", "go-svc"}).stdout_data.find("scipState: unsupported"),
            std::string::npos);

  const fs::path ts = dir_ / "ts-app";
  dravik::testkit::make_git_repo(
      ts, {{"src/a.ts", "export function greet(): string { return 'x'; }\n"}});
  auto degraded = dravik({"index", ts.string()}, {{"PATH", path_without("scip")}});
  ASSERT_EQ(degraded.exit_code, 0) << degraded.stderr_data;
  EXPECT_NE(degraded.stderr_data.find(
                "warning: ts-app: SCIP enrichment unavailable — scip not found on PATH"),
            std::string::npos)
      << degraded.stderr_data;
  auto list = dravik({"list"});
  EXPECT_NE(list.stdout_data.find("ts-app\t◐ degraded\ttypescript\t"), std::string::npos)
      << list.stdout_data;

  // A converter whose database has documents but no navigation tables
  // degrades the SCIP stage; the baseline is still published.
  dravik::testkit::write_program(dir_ / "fake", "scip",
                                 "[ \"$1\" = --version ] && { echo v0.9.0; exit 0; }\n"
                                 "sqlite3 \"$3\" 'CREATE TABLE documents(id)'\n");
  dravik::testkit::write_program(dir_ / "fake", "scip-typescript", "exit 0\n");
  auto odd = dravik({"index", ts.string()},
                    {{"PATH", (dir_ / "fake").string() + ":" + std::getenv("PATH")}});
  ASSERT_EQ(odd.exit_code, 0) << odd.stderr_data;
  EXPECT_NE(odd.stderr_data.find("SCIP enrichment failed — scip expt-convert produced no "
                                 "chunks/mentions tables"),
            std::string::npos)
      << odd.stderr_data;
  EXPECT_NE(dravik({"status", "ts-app"}).stdout_data.find("scipState: failed"), std::string::npos);

  // A converter that fails: the warning ends with the line of its output
  // that says why; the status keeps the whole output.
  dravik::testkit::write_program(
      dir_ / "fake", "scip",
      "[ \"$1\" = --version ] && { echo v0.9.0; exit 0; }\n"
      "echo 'converting'; echo 'bad enclosing range for x' >&2; exit 1\n");
  auto refused = dravik({"index", ts.string()},
                        {{"PATH", (dir_ / "fake").string() + ":" + std::getenv("PATH")}});
  ASSERT_EQ(refused.exit_code, 0) << refused.stderr_data;
  EXPECT_NE(refused.stderr_data.find(
                "warning: ts-app: SCIP enrichment failed — scip expt-convert failed: bad enclosing "
                "range for x. The syntax baseline and search were still published (exit-0 "
                "degraded).\n"),
            std::string::npos)
      << refused.stderr_data;
  EXPECT_NE(dravik({"status", "ts-app"})
                .stdout_data.find("scipFailure: scip expt-convert failed "
                                  "(scip expt-convert --output "),
            std::string::npos);
}

TEST_F(IndexTest, ScipFailuresAreTold) {
  // The real scip-typescript on a repository whose only TypeScript file is
  // larger than the indexer takes (1,000,000 bytes; the capture takes up to
  // 1 MiB): the warning names the indexer's own error line, once.
  const fs::path forced = dir_ / "forced";
  dravik::testkit::make_git_repo(
      forced, {{"a.ts", "export const a = '" + std::string(1000000, 'a') + "';\n"},
               {"b.py", "def b():\n    return 2\n"}});
  auto ts = dravik({"index", forced.string(), "--language", "typescript"});
  ASSERT_EQ(ts.exit_code, 0) << ts.stderr_data;
  const std::string warning =
      "warning: forced: SCIP enrichment failed — scip-typescript index failed: error: no files "
      "got indexed. To fix this problem, make sure that the TypeScript projects [";
  const std::size_t start = ts.stderr_data.find(warning);
  ASSERT_NE(start, std::string::npos) << ts.stderr_data;
  EXPECT_NE(ts.stderr_data.find("] contain input files or reference other projects. The syntax "
                                "baseline and search were still published (exit-0 degraded).\n",
                                start),
            std::string::npos)
      << ts.stderr_data;

  // An indexer setup.sh does not install is never sent to setup.sh.
  const fs::path java = dir_ / "java-app";
  dravik::testkit::make_git_repo(java, {{"A.java", "class A { void f() {} }\n"}});
  auto degraded = dravik({"index", java.string()}, {{"PATH", path_without("scip-java")}});
  ASSERT_EQ(degraded.exit_code, 0) << degraded.stderr_data;
  const std::string missing =
      "scip-java index failed: scip-java not found on PATH (setup.sh does not install it)";
  EXPECT_NE(degraded.stderr_data.find("SCIP enrichment unavailable — " + missing + "."),
            std::string::npos)
      << degraded.stderr_data;
  const std::string status = dravik({"status", "java-app"}).stdout_data;
  EXPECT_NE(status.find("\nscipFailure: " + missing + "\n"), std::string::npos) << status;
  EXPECT_NE(status.find("\nrecovery: index without SCIP (syntax and search only) with: dravik "
                        "reindex java-app --no-scip; or install scip-java yourself, then run: "
                        "dravik reindex java-app --scip\n"),
            std::string::npos)
      << status;
  EXPECT_EQ(status.find("run setup.sh"), std::string::npos) << status;

  // A tracked path deeper than the indexer's scratch tree can hold fails
  // SCIP alone.
  const fs::path deep = dir_ / "deep";
  dravik::testkit::make_git_repo(deep, {{"top.py", "def top():\n    return 1\n"}});
  fs::path folder = deep;
  for (int depth = 0; depth < 1020; ++depth) fs::create_directory(folder /= "d");
  std::ofstream(folder / "deep.py") << "def deep():\n    return 2\n";
  dravik::testkit::commit_all(deep);
  auto too_deep = dravik({"index", deep.string(), "--no-semantic"});
  ASSERT_EQ(too_deep.exit_code, 0) << too_deep.stderr_data;
  EXPECT_NE(too_deep.stderr_data.find("warning: deep: SCIP enrichment failed — the SCIP scratch "
                                      "tree cannot hold a tracked path that long or deep "
                                      "(scip-python/d/d/"),
            std::string::npos)
      << too_deep.stderr_data;
  EXPECT_NE(too_deep.stderr_data.find("summary: deep: 2 files (2 parsed), 2 declarations\n"),
            std::string::npos)
      << too_deep.stderr_data;
}

// A failed attempt is recorded with what it failed on: a run with the same
// commit, files, settings and programs takes the failure without starting
// the indexer; a new commit or an explicit --scip starts it again.
TEST_F(IndexTest, AFailedScipAttemptIsNotPaidTwice) {
  const fs::path repo = dir_ / "big-py";
  dravik::testkit::make_git_repo(repo, {{"app.py", "def main():\n    return 1\n"}});
  dravik::testkit::RunSignals runs;
  dravik::testkit::write_program(dir_ / "failing", "scip-python",
                                 "[ \"$1\" = --version ] && { echo 0.6.6; exit 0; }\n" +
                                     runs.note() +
                                     "echo 'FATAL ERROR: JavaScript heap out of memory' >&2\n"
                                     "exit 134\n");
  const dravik::process::EnvOverlay failing = {
      {"PATH", (dir_ / "failing").string() + ":" + std::getenv("PATH")}};
  auto started = [&] { return static_cast<std::size_t>(runs.count()); };
  const std::string failure =
      "warning: big-py: SCIP enrichment failed — scip-python index failed: FATAL ERROR: "
      "JavaScript heap out of memory.";

  auto first = dravik({"index", repo.string()}, failing);
  ASSERT_EQ(first.exit_code, 0) << first.stderr_data;
  EXPECT_NE(first.stderr_data.find(failure + " The syntax baseline"), std::string::npos)
      << first.stderr_data;
  EXPECT_EQ(started(), 1u);

  auto again = dravik({"index", repo.string()}, failing);
  ASSERT_EQ(again.exit_code, 0) << again.stderr_data;
  EXPECT_EQ(started(), 1u) << "the failing indexer ran again on an unchanged repository";
  EXPECT_NE(again.stderr_data.find(failure +
                                   " The indexer was not run again: the previous "
                                   "attempt failed so on the same commit, files, "
                                   "settings and programs; force a retry with: dravik "
                                   "index " +
                                   repo.string() + " --scip."),
            std::string::npos)
      << again.stderr_data;
  const std::string status = dravik({"status", "big-py"}).stdout_data;
  EXPECT_NE(status.find("status: degraded"), std::string::npos) << status;
  EXPECT_NE(status.find("scipState: failed"), std::string::npos) << status;
  ASSERT_EQ(dravik({"index", repo.string()}, failing).exit_code, 0);
  EXPECT_EQ(started(), 1u) << "a reused failure must stay reusable";

  ASSERT_EQ(dravik({"index", repo.string(), "--scip"}, failing).exit_code, 0);
  EXPECT_EQ(started(), 2u) << "--scip must try again";

  dravik::testkit::write_file(repo / "app.py", "def main():\n    return 2\n");
  dravik::testkit::commit_all(repo);
  ASSERT_EQ(dravik({"index", repo.string()}, failing).exit_code, 0);
  EXPECT_EQ(started(), 3u) << "a new commit must try again";
}

// A signal (the OOM killer, a user's kill) says nothing about the inputs:
// the run degrades, and the next unchanged run starts the indexer again.
TEST_F(IndexTest, AnIndexerKilledByASignalIsTriedAgain) {
  const fs::path repo = dir_ / "killed-py";
  dravik::testkit::make_git_repo(repo, {{"app.py", "def main():\n    return 1\n"}});
  dravik::testkit::RunSignals runs;
  dravik::testkit::write_program(
      dir_ / "killed", "scip-python",
      "[ \"$1\" = --version ] && { echo 0.6.6; exit 0; }\n" + runs.note() + "kill -KILL $$\n");
  const dravik::process::EnvOverlay killed = {
      {"PATH", (dir_ / "killed").string() + ":" + std::getenv("PATH")}};
  auto started = [&] { return static_cast<std::size_t>(runs.count()); };

  auto first = dravik({"index", repo.string()}, killed);
  ASSERT_EQ(first.exit_code, 0) << first.stderr_data;
  EXPECT_NE(first.stderr_data.find("warning: killed-py: SCIP enrichment failed — scip-python "
                                   "index was killed by signal SIGKILL. The next run tries it "
                                   "again. The syntax baseline"),
            std::string::npos)
      << first.stderr_data;
  EXPECT_NE(dravik({"status", "killed-py"}).stdout_data.find("scipState: failed"),
            std::string::npos);

  auto again = dravik({"index", repo.string()}, killed);
  ASSERT_EQ(again.exit_code, 0) << again.stderr_data;
  EXPECT_EQ(started(), 2u) << again.stderr_data;
  EXPECT_EQ(again.stderr_data.find("was not run again"), std::string::npos) << again.stderr_data;
}

TEST_F(IndexTest, LanguagesComeFromEverySourceTheSyntaxLayerKnows) {
  // A C repository with helper scripts is labelled C, and no indexer runs.
  const fs::path c = dir_ / "c-lib";
  dravik::testkit::make_git_repo(c, {{"src/a.c", "int a(void) { return 1; }\n"},
                                     {"src/b.c", "int b(void) { return 2; }\n"},
                                     {"include/lib.h", "int a(void);\nint b(void);\n"},
                                     {"tools/gen.py", "print(1)\n"},
                                     {"tools/check.py", "print(2)\n"}});
  dravik::testkit::RunSignals indexer_runs;
  dravik::testkit::write_program(dir_ / "spy", "scip-python", indexer_runs.note());
  auto r = dravik({"index", c.string()},
                  {{"PATH", (dir_ / "spy").string() + ":" + std::getenv("PATH")}});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_data;
  EXPECT_EQ(indexer_runs.count(), 0);
  auto status = dravik({"status", "c-lib"}).stdout_data;
  EXPECT_NE(status.find("language: c\nstatus: indexed\n"), std::string::npos) << status;
  EXPECT_NE(status.find("scipState: unsupported"), std::string::npos) << status;

  // The headers of a C++ repository parse as C++: classes and namespaces.
  const fs::path cpp = dir_ / "cpp-lib";
  dravik::testkit::make_git_repo(
      cpp,
      {{"src/box.cc", "#include \"box.h\"\nint geo::Box::area() const { return 1; }\n"},
       {"include/box.h", "namespace geo {\nclass Box {\n public:\n  int area() const;\n};\n}\n"}});
  ASSERT_EQ(dravik({"index", cpp.string()}).exit_code, 0);
  status = dravik({"status", "cpp-lib"}).stdout_data;
  EXPECT_NE(status.find("language: cpp\n"), std::string::npos) << status;
  EXPECT_NE(status.find("syntax: parsed=2 partial=0 failed=0 skipped=0 unsupported=0"),
            std::string::npos)
      << status;
  auto db = dravik::sqlite::Database::open_readonly(index_dir("cpp-lib") / live("cpp-lib"), true);
  auto stmt = db.prepare(
      "SELECT qualified_name FROM syntax_symbols WHERE file_path = 'include/box.h' ORDER BY rowid");
  std::vector<std::string> names;
  while (stmt.step()) names.push_back(stmt.column_text(0));
  EXPECT_EQ(names, (std::vector<std::string>{"geo", "geo.Box", "geo.Box.area"}));
}

TEST_F(IndexTest, UsageFailures) {
  fs::create_directories(dir_ / "plain");
  auto not_git = dravik({"index", (dir_ / "plain").string()});
  EXPECT_EQ(not_git.exit_code, 1);
  EXPECT_EQ(not_git.stderr_data.rfind("error: ", 0), 0u);
  EXPECT_NE(not_git.stderr_data.find("is not a git repository"), std::string::npos);
  auto missing = dravik({"index", (dir_ / "nowhere").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.stderr_data.find("nowhere does not exist\n"), std::string::npos)
      << missing.stderr_data;

  auto empty = dravik({"list"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.stdout_data, "") << "scripts read an empty listing";
  EXPECT_EQ(empty.stderr_data,
            "note: no repositories indexed yet — index one with: dravik index <path>\n");

  auto reindex = dravik({"reindex", "nothing-here"});
  EXPECT_EQ(reindex.exit_code, 1);
  EXPECT_EQ(reindex.stderr_data, "error: no such repo: nothing-here\n");

  // Another process holds the repository's build lock.
  const fs::path repo = dir_ / "locked";
  dravik::testkit::make_git_repo(repo, {{"a.py", "x = 1\n"}});
  fs::create_directories(dir_ / "data/jobs");
  auto holder =
      dravik::process::spawn({"flock", (dir_ / "data/jobs/locked.lock").string(), "sleep", "30"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto held = dravik({"index", repo.string()});
  holder.send_signal(SIGKILL);
  holder.wait();
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_EQ(held.stderr_data, "error: another index is already running for 'locked'\n");
}

TEST_F(IndexTest, ReadingAndFailingLeaveNothingBehind) {
  fs::create_directories(dir_ / "plain");
  fs::create_directories(dir_ / "no-commits");
  ASSERT_EQ(dravik::process::run({"git", "init", "-q", (dir_ / "no-commits").string()}).exit_code,
            0);
  EXPECT_EQ(dravik({"status", "nosuch"}).stderr_data, "error: no such repo: nosuch\n");
  EXPECT_EQ(dravik({"list"}).exit_code, 0);
  EXPECT_EQ(dravik({"forget", "nosuch"}).stderr_data, "error: no such repo: nosuch\n");
  EXPECT_EQ(dravik({"index", (dir_ / "plain").string()}).exit_code, 1);
  EXPECT_EQ(dravik({"index", (dir_ / "no-commits").string()}).exit_code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "data")) << "the data root was created";

  // A relative data root is taken from where dravik started, not from where
  // its children run (the repository).
  const fs::path repo = dir_ / "app";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    pass\n"}});
  auto relative = [&](std::vector<std::string> args) {
    args.insert(args.begin(), DRAVIK_BIN);
    dravik::process::RunOptions options;
    options.cwd = dir_.path();
    options.env = {{"DRAVIK_HOME", "rel/../data"}};
    return dravik::process::run(args, options);
  };
  auto indexed = relative({"index", repo.string(), "--no-scip"});
  ASSERT_EQ(indexed.exit_code, 0) << indexed.stderr_data;
  EXPECT_FALSE(fs::exists(repo / "rel"));
  EXPECT_FALSE(fs::exists(repo / "data"));
  EXPECT_TRUE(fs::is_directory(dir_ / "data/.zoekt"));
  EXPECT_EQ(relative({"status", "app"}).exit_code, 0);

  ASSERT_EQ(relative({"forget", "app"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(dir_ / "data/scip/local/app")) << "an empty folder stayed";
}

// Starts `dravik index` and kills it with SIGKILL once `ready()` holds.
void IndexTest::kill_run_when(const fs::path& repo, const std::string& path,
                              const std::function<bool()>& ready, int signal,
                              std::vector<std::string> extra) {
  dravik::process::SpawnOptions options;
  options.env = {{"DRAVIK_HOME", (dir_ / "data").string()},
                 {"TMPDIR", (dir_ / "tmp").string()},
                 {"PATH", path}};
  std::vector<std::string> argv = {DRAVIK_BIN, "index", repo.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto run = dravik::process::spawn(argv, options);
  for (int i = 0; i < 6000 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run.send_signal(signal);
  EXPECT_EQ(run.wait(), -signal) << "the run did not end by its signal";
}

// A run killed with SIGKILL, SIGINT or SIGTERM at any stage leaves the
// previous snapshot live, no child running, no row saying "indexing" after
// the next command, and no scratch after the next run.
TEST_F(IndexTest, AKilledRunLeavesThePreviousSnapshotLive) {
  const fs::path repo = dir_ / "crash";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    pass\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--no-scip"}).exit_code, 0);
  const std::string before = live("crash");
  const std::string sha = dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  auto still_live = [&](const std::string& stage) {
    EXPECT_EQ(live("crash"), before) << stage;
    auto db = dravik::sqlite::Database::open_readonly(index_dir("crash") / before, true);
    EXPECT_TRUE(db.prepare("SELECT COUNT(*) FROM syntax_files").step());
  };
  auto scratch_left = [&] { return fs::directory_iterator(tmp) != fs::directory_iterator(); };

  // Killed in the middle of the syntax stage (many files to extract).
  for (int i = 0; i < 400; ++i) {
    std::string body;
    for (int j = 0; j < 200; ++j) body += "def f" + std::to_string(j) + "(x):\n    return x\n";
    dravik::testkit::write_file(repo / ("m" + std::to_string(i) + ".py"), body);
  }
  dravik::testkit::commit_all(repo);
  auto in_syntax_stage = [&] {
    for (const auto& e : fs::directory_iterator(tmp)) {
      if (fs::exists(e.path() / "syntax.db")) return true;
    }
    return false;
  };
  // Ctrl-C lands inside the parallel syntax build, which unwinds through
  // the run's cleanup.
  kill_run_when(repo, std::getenv("PATH"), in_syntax_stage, SIGINT, {"--no-scip"});
  still_live("syntax, SIGINT");
  EXPECT_FALSE(scratch_left());
  kill_run_when(repo, std::getenv("PATH"), in_syntax_stage, SIGKILL, {"--no-scip"});
  still_live("syntax");
  EXPECT_TRUE(scratch_left());
  // The live snapshot stays at the commit before, which HEAD has left.
  auto list = dravik({"list"});
  const std::string head = dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  EXPECT_EQ(list.stdout_data.rfind("crash\t◐ interrupted, stale: HEAD at " + head.substr(0, 12) +
                                       "\tpython\t" + sha + "\t",
                                   0),
            0u)
      << list.stdout_data;

  // Killed while a stand-in SCIP indexer or zoekt-git-index hangs, with a
  // child of its own: each signal at each of the two stages.
  const fs::path pids = dir_ / "pids";
  for (const std::string program : {"scip-python", "zoekt-git-index"}) {
    for (int signal : {SIGKILL, SIGINT, SIGTERM}) {
      const std::string stage = program + " signal " + std::to_string(signal);
      fs::remove(pids);
      fs::remove_all(dir_ / "slow");
      dravik::testkit::write_program(dir_ / "slow", program,
                                     "echo $$ >> '" + pids.string() + "'\nsleep 60 & echo $! >> '" +
                                         pids.string() + "'\nwait\n");
      kill_run_when(repo, (dir_ / "slow").string() + ":" + std::getenv("PATH"),
                    [&] {
                      return fs::exists(pids) && dravik::testkit::read_file(pids).find('\n') !=
                                                     dravik::testkit::read_file(pids).rfind('\n');
                    },
                    signal, {program == "scip-python" ? "--scip" : "--no-scip"});
      std::vector<pid_t> started;
      std::istringstream in(dravik::testkit::read_file(pids));
      for (pid_t pid; in >> pid;) started.push_back(pid);
      EXPECT_EQ(started.size(), 2u) << stage;
      EXPECT_TRUE(dravik::testkit::all_end(started)) << stage << ": a child outlived the run";
      still_live(stage);
      if (signal != SIGKILL) {
        EXPECT_FALSE(scratch_left()) << stage;
      }
      auto row = dravik({"status", "crash"});
      EXPECT_EQ(row.stdout_data.find("status: indexing"), std::string::npos) << stage;
      EXPECT_NE(row.stdout_data.find("commit: " + sha), std::string::npos) << stage;
    }
  }

  auto next = dravik({"index", repo.string(), "--no-scip"}, {{"TMPDIR", tmp.string()}});
  EXPECT_EQ(next.exit_code, 0) << next.stderr_data;
  EXPECT_NE(live("crash"), before);
  {
    // The killed runs started from copies of the live snapshot; the next
    // one holds every file's rows all the same.
    auto db = dravik::sqlite::Database::open_readonly(index_dir("crash") / live("crash"), true);
    auto files = db.prepare("SELECT COUNT(*), SUM(state = 'parsed') FROM syntax_files");
    ASSERT_TRUE(files.step());
    EXPECT_EQ(files.column_int64(0), 401);
    EXPECT_EQ(files.column_int64(1), 401);
    auto symbols = db.prepare("SELECT COUNT(*) FROM syntax_symbols");
    ASSERT_TRUE(symbols.step());
    EXPECT_EQ(symbols.column_int64(0), 400 * 200 + 1);
  }
  EXPECT_FALSE(scratch_left()) << "the next run left the killed runs' scratch behind";
  for (const auto& e : fs::directory_iterator(index_dir("crash"))) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// The slug's shards as (name, size, time) lines: what search serves.
std::string shard_state(const fs::path& shards, const std::string& slug) {
  std::vector<std::string> lines;
  for (const auto& e : fs::directory_iterator(shards)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(slug + "_v", 0) != 0) continue;
    lines.push_back(name + " " + std::to_string(e.file_size()) + " " +
                    std::to_string(e.last_write_time().time_since_epoch().count()));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A disk that fills up while the snapshot is copied (a small tmpfs over the
// snapshot directory, in a user and mount namespace) fails the run without
// leaving a partial database, however often it is retried, and search keeps
// serving the published commit.
TEST_F(IndexTest, AFullDiskLeavesNoPartialSnapshotAndSearchStaysWithThePublishedCommit) {
  if (dravik::process::run({"unshare", "-rm", "true"}).exit_code != 0) {
    GTEST_SKIP() << "unprivileged user and mount namespaces are not available";
  }
  const fs::path repo = dir_ / "full";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    pass\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--no-scip"}).exit_code, 0);
  const std::string before = live("full");
  const std::string shards = shard_state(dir_ / "data/.zoekt", "full");
  ASSERT_NE(shards, "");
  for (int i = 0; i < 60; ++i) {
    std::string body;
    for (int j = 0; j < 100; ++j) body += "def g" + std::to_string(j) + "(x):\n    return x\n";
    dravik::testkit::write_file(repo / ("m" + std::to_string(i) + ".py"), body);
  }
  dravik::testkit::commit_all(repo);

  const fs::path dir = index_dir("full");
  const std::string run = std::string("'") + DRAVIK_BIN + "' index '" + repo.string() +
                          "' --no-scip >/dev/null 2>&1; echo \"rc=$?\"; ";
  const std::string script = "set -e; cp -a '" + dir.string() + "' '" + dir.string() +
                             ".keep'; mount -t tmpfs -o size=128k tmpfs '" + dir.string() +
                             "'; cp -a '" + dir.string() + ".keep/.' '" + dir.string() +
                             "/'; set +e; " + run + run + "ls -A '" + dir.string() + "'";
  dravik::process::RunOptions options;
  options.env = {{"DRAVIK_HOME", (dir_ / "data").string()}};
  auto inside = dravik::process::run({"unshare", "-rm", "sh", "-c", script}, options);
  ASSERT_EQ(inside.exit_code, 0) << inside.stderr_data;
  const std::string meta = before.substr(0, before.size() - 3) + ".metadata.json";
  // The hashes the published run left for the next capture stay too.
  EXPECT_EQ(inside.stdout_data,
            "rc=1\nrc=1\ncurrent\n" + before + "\n" + meta + "\nsource-vouchers\n")
      << inside.stdout_data;
  EXPECT_EQ(shard_state(dir_ / "data/.zoekt", "full"), shards)
      << "the shards moved ahead of the published snapshot";
}

// A checkout on a read-only mount (a bind mount in a user and mount
// namespace: root writes through file modes) is indexed like any other, and
// dravik writes nothing into it. A zoekt.name that an earlier release pinned
// to the slug goes on the next run; a name the user set stays.
TEST_F(IndexTest, AReadOnlyCheckoutIsIndexedWithItsGitConfigLeftAsItWas) {
  if (dravik::process::run({"unshare", "-rm", "true"}).exit_code != 0) {
    GTEST_SKIP() << "unprivileged user and mount namespaces are not available";
  }
  const fs::path repo = dir_ / "ro-app";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    pass\n"}});
  const std::string config = dravik::testkit::read_file(repo / ".git/config");
  const std::string script = "set -e; mount --bind '" + repo.string() + "' '" + repo.string() +
                             "'; mount -o remount,bind,ro '" + repo.string() + "'; if touch '" +
                             repo.string() +
                             "/.git/probe' 2>/dev/null; then echo writable; exit 1; fi; exec '" +
                             DRAVIK_BIN + "' index '" + repo.string() + "' --no-scip --no-semantic";
  dravik::process::RunOptions options;
  options.env = {{"DRAVIK_HOME", (dir_ / "data").string()}};
  auto inside = dravik::process::run({"unshare", "-rm", "sh", "-c", script}, options);
  ASSERT_EQ(inside.exit_code, 0) << inside.stdout_data << inside.stderr_data;
  EXPECT_EQ(inside.stdout_data, "indexed ro-app\n");
  EXPECT_EQ(dravik::testkit::read_file(repo / ".git/config"), config);
  EXPECT_NE(dravik({"status", "ro-app"}).stdout_data.find("status: indexed\n"), std::string::npos);

  auto index = [&] {
    auto run = dravik({"index", repo.string(), "--no-scip", "--no-semantic"});
    ASSERT_EQ(run.exit_code, 0) << run.stderr_data;
  };
  dravik::testkit::git(repo, {"config", "zoekt.name", "ro-app"});
  index();
  EXPECT_EQ(dravik::testkit::read_file(repo / ".git/config"), config);
  dravik::testkit::git(repo, {"config", "zoekt.name", "ro-app"});
  ASSERT_EQ(dravik({"forget", "ro-app"}).exit_code, 0);
  EXPECT_EQ(dravik::testkit::read_file(repo / ".git/config"), config);
  dravik::testkit::git(repo, {"config", "zoekt.name", "my-own-name"});
  const std::string own = dravik::testkit::read_file(repo / ".git/config");
  index();
  EXPECT_EQ(dravik::testkit::read_file(repo / ".git/config"), own);
}

// Inputs a run refuses up front, with a clear message and nothing recorded.
TEST_F(IndexTest, UnusableInputsAreRefusedUpFront) {
  const fs::path repo = dir_ / "plainrepo";
  dravik::testkit::make_git_repo(repo, {{"a.py", "x = 1\n"}});
  dravik::testkit::git(repo,
                       {"clone", "-q", "--bare", repo.string(), (dir_ / "bare.git").string()});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{(dir_ / "bare.git").string()}, "is not inside a git work tree"},
      {{(repo / ".git").string()}, "is not inside a git work tree"},
      {{repo.string(), "--slug", std::string(101, 's')}, "slugs are at most 100"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"index"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = dravik(args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_NE(r.stderr_data.find(c.message), std::string::npos) << r.stderr_data;
  }
  EXPECT_EQ(dravik({"list"}).stdout_data, "");
}

// A damaged live snapshot (random bytes in the pointer, a truncated
// database) is reported by status and replaced by the next run.
TEST_F(IndexTest, ADamagedLiveSnapshotIsReportedAndReplaced) {
  const fs::path repo = dir_ / "dmg";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    pass\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--no-scip"}).exit_code, 0);
  const std::string first = live("dmg");
  const std::string whole = dravik::testkit::read_file(index_dir("dmg") / first);
  for (int round = 0; round < 2; ++round) {
    if (round == 0) {
      dravik::testkit::write_file(index_dir("dmg") / "current", "\x8f\x01\xfe\x00garbage");
    } else {
      dravik::testkit::write_file(index_dir("dmg") / live("dmg"), whole.substr(0, 4096));
    }
    auto status = dravik({"status", "dmg"});
    EXPECT_NE(status.stdout_data.find("status: unreadable\n"), std::string::npos)
        << status.stdout_data;
    auto again = dravik({"index", repo.string(), "--no-scip"});
    ASSERT_EQ(again.exit_code, 0) << again.stderr_data;
    EXPECT_NE(again.stderr_data.find("it is not reused"), std::string::npos) << again.stderr_data;
    EXPECT_NE(dravik({"status", "dmg"}).stdout_data.find("status: indexed\n"), std::string::npos);
  }
}

// Texts stored from outside (here the repository path) reach the terminal
// with their control characters made visible.
TEST_F(IndexTest, ListAndStatusShowControlCharactersEscaped) {
  const fs::path repo = dir_ / "esc\x1b]0;owned\x07\nname";
  dravik::testkit::make_git_repo(repo, {{"a.py", "x = 1\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--no-scip", "--slug", "esc"}).exit_code, 0);
  for (const auto& args : {std::vector<std::string>{"list"}, {"status", "esc"}}) {
    auto r = dravik(args);
    EXPECT_EQ(r.stdout_data.find('\x1b'), std::string::npos) << r.stdout_data;
    EXPECT_EQ(r.stdout_data.find('\x07'), std::string::npos) << r.stdout_data;
    EXPECT_NE(r.stdout_data.find("esc\\x1b]0;owned\\x07\\nname"), std::string::npos)
        << r.stdout_data;
  }
}

// One path under two slugs at once: the second run is refused while the
// first runs. A step that hangs is stopped at its time limit; a text index
// that cannot be built only degrades the run.
TEST_F(IndexTest, OnePathRunsOnceAndAHungStepIsStopped) {
  const fs::path repo = dir_ / "twice";
  dravik::testkit::make_git_repo(repo, {{"a.py", "x = 1\n"}});
  const fs::path started = dir_ / "zoekt-started";
  dravik::testkit::write_program(dir_ / "slow", "zoekt-git-index",
                                 "touch '" + started.string() + "'; sleep 30\n");
  const std::string slow_path = (dir_ / "slow").string() + ":" + std::getenv("PATH");
  dravik::process::SpawnOptions options;
  options.env = {
      {"DRAVIK_HOME", (dir_ / "data").string()}, {"PATH", slow_path}, {"DRAVIK_STEP_TIMEOUT", "3"}};
  auto first = dravik::process::spawn(
      {DRAVIK_BIN, "index", repo.string(), "--no-scip", "--slug", "xx"}, options);
  for (int i = 0; i < 2000 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto second = dravik({"index", repo.string(), "--no-scip", "--slug", "yy"});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_NE(second.stderr_data.find("another index is already running for the repository at"),
            std::string::npos)
      << second.stderr_data;
  EXPECT_EQ(first.wait(std::chrono::seconds(20)), 0) << "the hung step was not stopped";
  auto status = dravik({"status", "xx"});
  EXPECT_NE(status.stdout_data.find("status: degraded\n"), std::string::npos) << status.stdout_data;
  EXPECT_NE(status.stdout_data.find("origin: text-search\ncause: text search not rebuilt: "
                                    "zoekt-git-index timed out after 3 s"),
            std::string::npos)
      << status.stdout_data;
  EXPECT_NE(status.stdout_data.find("syntax: parsed=1 "), std::string::npos) << status.stdout_data;
  EXPECT_NE(dravik({"status", "yy"}).stderr_data.find("no such repo"), std::string::npos);
}

TEST_F(IndexTest, ReindexKeepsPersistedChoicesAndTakesANewScipChoice) {
  const fs::path repo = dir_ / "choices";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def f():\n    pass\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--language", "python", "--semantic-include", "gen/",
                    "--scheme", "App", "--no-semantic"})
                .exit_code,
            0);
  auto r = dravik({"reindex", "choices", "--no-scip"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_data;
  EXPECT_EQ(r.stdout_data, "indexed choices\n");
  EXPECT_NE(r.stderr_data.find("summary: no SCIP for python (1 file: SCIP is switched off; --scip "
                               "switches it on)\n"),
            std::string::npos)
      << r.stderr_data;
  EXPECT_NE(r.stderr_data.find("summary: semantic: off for this repository (dravik reindex "
                               "choices --semantic turns it on)\n"),
            std::string::npos)
      << r.stderr_data;
  dravik::registry::Registry registry(dir_ / "data/registry.db");
  auto row = registry.get("choices");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->semantic_enabled);
  EXPECT_FALSE(row->scip_enabled);
  EXPECT_EQ(row->scip_state, "disabled");
  EXPECT_EQ(row->language_override, "python");
  EXPECT_EQ(row->scheme_override, "App");
  EXPECT_EQ(row->semantic_include, std::vector<std::string>{"gen/"});
  EXPECT_EQ(row->status, "indexed");
}

TEST_F(IndexTest, StatusOfAFailedRunShowsTheStoredOutputSafely) {
  std::string text;
  for (int i = 1; i <= 25; ++i)
    text += "line " + std::to_string(i) + (i == 25 ? "\x1b[31m red" : "") + "\n";
  {
    dravik::registry::Registry registry(dir_ / "data/registry.db");
    registry.record_failure("broken", "/nowhere/broken", "python",
                            dravik::registry::ORIGIN_FAILED_HARD, "boom", text);
  }
  auto status = dravik({"status", "broken"});
  EXPECT_EQ(status.exit_code, 0);
  const std::string& out = status.stdout_data;
  EXPECT_NE(out.find("status: failed\ncommit: -\n"), std::string::npos) << out;
  EXPECT_NE(out.find("origin: failed-hard\ncause: boom\nrecovery: "), std::string::npos) << out;
  EXPECT_NE(out.find("\n\nline 6\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("line 5\n"), std::string::npos);
  EXPECT_NE(
      out.find("line 25\\x1b[31m red\nfull log: not kept — dravik reindex broken runs it again and "
               "shows all of it\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
  auto list = dravik({"list"});
  EXPECT_EQ(list.stdout_data, "broken\t✗ failed\tpython\t-\t/nowhere/broken\tboom\n");

  auto unknown = dravik({"status", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stderr_data, "error: no such repo: nope\n");
}

// A re-run takes the files git vouches for from the previous run without
// reading them, and reads the rest: an edited file, a staged one, a new one,
// and those git was told not to compare (assume-unchanged, skip-worktree).
// A tracked file missing from the work tree (deleted or moved without git)
// is a removed file. Its snapshot holds what a first run over the same work
// tree holds.
TEST_F(IndexTest, ARerunReadsOnlyWhatGitCannotVouchFor) {
  const fs::path repo = dir_ / "vouch";
  dravik::testkit::make_git_repo(repo, {{"a.py", "def a():\n    return 1\n"},
                                        {"b.py", "def b():\n    return 2\n"},
                                        {"c.go", "package c\n\nfunc C() int { return 3 }\n"},
                                        {"d.py", "def d():\n    return 4\n"},
                                        {"assumed.py", "def assumed():\n    return 5\n"},
                                        {"skipped.py", "def skipped():\n    return 6\n"},
                                        {"gone.py", "def gone():\n    return 7\n"},
                                        {"pkg/moved.py", "def moved():\n    return 8\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--no-scip"}).exit_code, 0);

  dravik::testkit::write_file(repo / "a.py", "def a2():\n    return 1\n");
  dravik::testkit::write_file(repo / "d.py", "def d2():\n    return 4\n");
  dravik::testkit::git(repo, {"add", "d.py"});
  dravik::testkit::write_file(repo / "e.py", "def e():\n    return 5\n");
  dravik::testkit::git(repo, {"add", "e.py"});
  dravik::testkit::git(repo, {"update-index", "--assume-unchanged", "assumed.py"});
  dravik::testkit::write_file(repo / "assumed.py", "def assumed2():\n    return 5\n");
  dravik::testkit::git(repo, {"update-index", "--skip-worktree", "skipped.py"});
  dravik::testkit::write_file(repo / "skipped.py", "def skipped2():\n    return 6\n");
  fs::remove(repo / "gone.py");
  fs::rename(repo / "pkg", repo / "lib");
  auto rerun = dravik({"index", repo.string(), "--no-scip"});
  ASSERT_EQ(rerun.exit_code, 0) << rerun.stderr_data;
  EXPECT_NE(rerun.stderr_data.find("note: vouch: 2 tracked files are missing from the work tree "
                                   "(gone.py, pkg/moved.py) — indexed as removed; git rm records "
                                   "the removal, git restore brings them back\n"),
            std::string::npos)
      << rerun.stderr_data;

  auto fresh = dravik({"index", repo.string(), "--no-scip", "--slug", "fresh"},
                      {{"DRAVIK_HOME", (dir_ / "fresh-data").string()}});
  ASSERT_EQ(fresh.exit_code, 0) << fresh.stderr_data;
  const fs::path fresh_dir = dir_ / "fresh-data/scip/local/fresh/main";
  // The same rows; a snapshot that started from the previous one holds
  // them in another storage order.
  auto rerun_rows = snapshot_content(index_dir("vouch") / live("vouch"));
  auto fresh_rows = snapshot_content(fresh_dir / dravik::testkit::read_file(fresh_dir / "current"));
  std::sort(rerun_rows.begin(), rerun_rows.end());
  std::sort(fresh_rows.begin(), fresh_rows.end());
  EXPECT_EQ(rerun_rows, fresh_rows);
  auto holds = [&](const std::string& text) {
    return std::any_of(rerun_rows.begin(), rerun_rows.end(),
                       [&](const std::string& row) { return row.find(text) != row.npos; });
  };
  for (const char* edited : {"name=a2|", "name=assumed2|", "name=skipped2|"}) {
    EXPECT_TRUE(holds(edited)) << edited << " was not read again";
  }
  for (const char* removed : {"name=gone|", "name=moved|"}) {
    EXPECT_FALSE(holds(removed)) << removed << " is still indexed";
  }
}

// Files that change while a run reads them never fail it: the stages read
// what capture took (a file git vouched for from git's object store once
// the work tree no longer holds it), the run says which files changed, and
// the next run picks the change up. A HEAD that moves meanwhile costs this
// run only its text index.
TEST_F(IndexTest, AFileChangedDuringARunIsIndexedAsCaptured) {
  const fs::path repo = dir_ / "busy";
  dravik::testkit::make_git_repo(repo, {{"clean.py", "def before():\n    return 1\n"},
                                        {"edited.py", "def edited():\n    return 2\n"},
                                        {"doomed.py", "def doomed():\n    return 3\n"}});
  ASSERT_EQ(dravik({"index", repo.string(), "--no-semantic"}).exit_code, 0);
  // A commit the live shards do not hold yet, and a file copied at capture,
  // for its bytes are not its blob's.
  dravik::testkit::write_file(repo / "extra.py", "def extra():\n    return 4\n");
  dravik::testkit::commit_all(repo);
  dravik::testkit::write_file(repo / "edited.py", "def edited_once():\n    return 2\n");

  const fs::path errors = dir_ / "busy.err";
  const int errors_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(errors_fd, 0);
  dravik::process::SpawnOptions options;
  options.env = {{"DRAVIK_HOME", (dir_ / "data").string()},
                 {"DRAVIK_TEST_STOP_AFTER_CAPTURE", "1"}};
  options.stderr_fd = errors_fd;
  auto run = dravik::process::spawn({DRAVIK_BIN, "index", repo.string(), "--no-semantic"}, options);
  ::close(errors_fd);
  ASSERT_TRUE(dravik::testkit::stops(run.pid())) << dravik::testkit::read_file(errors);
  dravik::testkit::write_file(repo / "clean.py", "def after():\n    return 1\n");
  dravik::testkit::write_file(repo / "edited.py", "def edited_twice():\n    return 2\n");
  fs::remove(repo / "doomed.py");
  dravik::testkit::commit_all(repo);
  run.send_signal(SIGCONT);
  ASSERT_EQ(run.wait(std::chrono::minutes(5)), 0) << dravik::testkit::read_file(errors);
  const std::string during = dravik::testkit::read_file(errors);
  EXPECT_NE(during.find("note: busy: 3 tracked files changed while the run read them "
                        "(clean.py, edited.py, doomed.py) — the snapshot holds them "
                        "as they were captured; the next run picks up the change "
                        "(dravik reindex busy)\n"),
            std::string::npos)
      << during;
  EXPECT_NE(during.find("warning: busy: text search was not rebuilt — HEAD moved from "),
            std::string::npos)
      << during;
  auto names = [&] {
    std::vector<std::string> found;
    auto db = dravik::sqlite::Database::open_readonly(index_dir("busy") / live("busy"), true);
    for (auto stmt = db.prepare("SELECT name FROM syntax_symbols ORDER BY name"); stmt.step();) {
      found.push_back(stmt.column_text(0));
    }
    return found;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"before", "doomed", "edited_once", "extra"}));
  auto status = dravik({"status", "busy"}).stdout_data;
  EXPECT_NE(status.find("status: degraded"), std::string::npos) << status;
  EXPECT_NE(status.find("scipState: available"), std::string::npos) << status;

  auto next = dravik({"index", repo.string(), "--no-semantic"});
  ASSERT_EQ(next.exit_code, 0) << next.stderr_data;
  EXPECT_EQ(names(), (std::vector<std::string>{"after", "edited_twice", "extra"}));
  status = dravik({"status", "busy"}).stdout_data;
  EXPECT_NE(status.find("status: indexed"), std::string::npos) << status;
}

// A directory inside a work tree indexes the whole work tree, at once and
// under its name, so the remedies the row offers work. status and list then
// tell the indexed commit against HEAD, and status and the run's summary a
// work tree whose tracked files differ from HEAD (which text search shows).
TEST_F(IndexTest, ASubdirectoryIndexesItsWorkTreeAndFreshnessIsToldAsItIs) {
  const fs::path repo = dir_ / "whole";
  dravik::testkit::make_git_repo(
      repo, {{"pkg/a.py", "def a():\n    return 1\n"}, {"b.py", "def b():\n    return 2\n"}});
  const std::string top = fs::canonical(repo).string();
  auto head = [&] {
    return dravik::text::strip(dravik::testkit::git(repo, {"rev-parse", "HEAD"}));
  };
  auto status = [&] { return dravik({"status", "whole"}).stdout_data; };

  auto from_inside = dravik({"index", (repo / "pkg").string(), "--no-scip", "--no-semantic"});
  ASSERT_EQ(from_inside.exit_code, 0) << from_inside.stderr_data;
  EXPECT_NE(from_inside.stderr_data.find("note: " + top + "/pkg lies inside the work tree " + top +
                                         "; indexing the whole work tree\n"),
            std::string::npos)
      << from_inside.stderr_data;
  EXPECT_EQ(from_inside.stdout_data, "indexed whole\n");
  EXPECT_EQ(dravik({"list"}).stdout_data,
            "whole\t✓ indexed\tpython\t" + head() + "\t" + top + "\n");
  EXPECT_EQ(dravik({"reindex", "whole"}).exit_code, 0);
  EXPECT_NE(status().find("commit: " + head() + "\nhead: " + head() +
                          "\nfreshness: fresh\nworkTree: clean\n"),
            std::string::npos)
      << status();

  // Edited after the run: neither layer shows the edit yet.
  dravik::testkit::write_file(repo / "pkg/a.py", "def a():\n    return 3\n");
  EXPECT_NE(status().find("workTree: dirty — 1 tracked file differs from HEAD (pkg/a.py) — text "
                          "search shows HEAD for it; declarations, SCIP and semantic chunks show "
                          "the work tree as of the last run, before it was edited again\n"),
            std::string::npos)
      << status();
  // Indexed dirty: the run says so, and status keeps saying so.
  auto dirty = dravik({"index", repo.string(), "--no-scip", "--no-semantic"});
  ASSERT_EQ(dirty.exit_code, 0) << dirty.stderr_data;
  EXPECT_NE(dirty.stderr_data.find("summary: dirty work tree: 1 tracked file differs from HEAD "
                                   "(pkg/a.py) — text search shows HEAD for it; declarations, "
                                   "SCIP and semantic chunks show the work tree\n"),
            std::string::npos)
      << dirty.stderr_data;
  EXPECT_NE(status().find("workTree: dirty — 1 tracked file differs from HEAD (pkg/a.py) — text "
                          "search shows HEAD for it; declarations, SCIP and semantic chunks show "
                          "the work tree\n"),
            std::string::npos)
      << status();

  // HEAD moves on: stale in both commands.
  const std::string indexed = head();
  dravik::testkit::commit_all(repo);
  EXPECT_NE(status().find("commit: " + indexed + "\nhead: " + head() +
                          "\nfreshness: stale — HEAD has moved on since the indexed commit; "
                          "catch up with: dravik reindex whole\nworkTree: clean\n"),
            std::string::npos)
      << status();
  EXPECT_EQ(dravik({"list"}).stdout_data, "whole\t✓ indexed, stale: HEAD at " +
                                              head().substr(0, 12) + "\tpython\t" + indexed + "\t" +
                                              top + "\n");

  // A first run under way (it holds the lock) has published nothing: no
  // check mark, no commit.
  {
    dravik::registry::Registry registry(dir_ / "data/registry.db");
    registry.upsert("first", "/nowhere/first", "python", std::nullopt,
                    dravik::registry::RunStatus::indexing);
  }
  auto running = dravik::jobs::build_lock("first", dir_ / "data");
  EXPECT_NE(dravik({"list"}).stdout_data.find("first\t◌ indexing\tpython\t-\t/nowhere/first\n"),
            std::string::npos);
}

}  // namespace
