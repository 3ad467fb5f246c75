/*
 * Exercises the indexing steps. run_step runs a program found on PATH and turns its failures into
 * typed errors, first_error_line picks the line that tells why a step failed, and the git queries
 * run on plain directories, empty repositories and ones with a submodule. Language detection is
 * checked from lists of tracked paths, together with indexer_for. The tests build scratch
 * directories, shell programs and git repositories with testkit helpers, then compare results or
 * error messages.
 */
#include "dravik/foreman/steps.h"

#include <gtest/gtest.h>

#include "dravik/foreman/index_run.h"
#include "dravik/foreman/language.h"
#include "expect_error.h"
#include "scoped_env.h"
#include "scratch.h"

namespace dravik::foreman {
namespace {

using testkit::ScopedEnv;
using testkit::ScratchDir;

class RunStepTest : public ::testing::Test {
 protected:
  // PATH starts with the scratch directory so the programs written there are found before the
  // system's; this relies on dir_ being declared before path_, which makes dir_ constructed first.
  RunStepTest() : path_("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str()) {}
  ScratchDir dir_;
  ScopedEnv path_;
};

TEST_F(RunStepTest, FailureShapes) {
  testkit::write_program(dir_.path(), "quiet-fail", "exit 1\n");
  testkit::write_program(dir_.path(), "loud-fail", "echo out; echo err >&2; exit 3\n");
  testkit::write_program(dir_.path(), "latin1", "printf 'caf\\351\\r\\n' >&2; exit 0\n");
  testkit::write_program(dir_.path(), "env-echo", "printf '%s' \"$DRAVIK_X\"\n");

  // A program absent from PATH raises MissingBinaryError, whose message names the step label and
  // the missing program.
  EXPECT_EQ(testkit::error_message<MissingBinaryError>([&] {
              run_step({"zoekt-git-index", "-x"}, dir_.path(), "zoekt-git-index");
            }),
            "zoekt-git-index failed: zoekt-git-index not found on PATH — run setup.sh");
  testkit::expect_error<IndexingError>(
      [&] {
        run_step({"quiet-fail", "a b"}, dir_.path(), "step");
      },
      [](const IndexingError& e) {
        EXPECT_EQ(dynamic_cast<const MissingBinaryError*>(&e), nullptr)
            << "a non-zero exit is not a missing binary";
        // The message joins the command's words with spaces, unquoted ("a b"), then the empty
        // stdout and stderr separated by a blank line.
        EXPECT_STREQ(e.what(), "step failed (quiet-fail a b):\n\n");
        EXPECT_EQ(dynamic_cast<const StepFailedError&>(e).summary(),
                  "step failed with exit status 1");
      });
  // The shape: label, the command in parentheses, stdout, a blank line, then stderr.
  EXPECT_EQ(
      testkit::error_message<IndexingError>([&] { run_step({"loud-fail"}, dir_.path(), "loud"); }),
      "loud failed (loud-fail):\nout\n\nerr\n");
  // Output that is not UTF-8 never fails a step; line ends are normalised.
  EXPECT_EQ(run_step({"latin1"}, dir_.path(), "latin1").stderr_text, "caf\xEF\xBF\xBD\n");
  // The extra environment entry reaches the child; with an empty map the variable stays unset.
  EXPECT_EQ(run_step({"env-echo"}, dir_.path(), "env", {{"DRAVIK_X", "set"}}).stdout_text, "set");
  EXPECT_EQ(run_step({"env-echo"}, dir_.path(), "env", {}).stdout_text, "");
}

TEST(FirstErrorLine, TheLineThatTellsWhy) {
  struct Case {
    std::string out, err;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {"progress\n", "fatal: not a git repository\n\nExperienced Fatal Error While Indexing:\n",
       "Experienced Fatal Error While Indexing:"},
      {"", "\n  2026/12/14 in document \"a.py\": no SymbolInformation  \n",
       "2026/12/14 in document \"a.py\": no SymbolInformation"},
      {"step 1\nstep 2: gave up\n\n", " \n", "step 2: gave up"},
      // zoekt-git-index notes a harmless oddity before a full disk stops it.
      {"",
       "2026/12/16 unknown git hosting site \"\"\n"
       "2026/12/16 write /d/.zoekt/x.zoekt: no space left on device\n",
       "2026/12/16 write /d/.zoekt/x.zoekt: no space left on device"},
      {" \n", "", std::nullopt},
      // scip-typescript says what went wrong on standard output, what it
      // looked at on standard error.
      {"error: no files got indexed. To fix this problem, ...\n",
       "- /repo (missing tsconfig.json)\n",
       "error: no files got indexed. To fix this problem, ..."},
  };
  // Across the cases the expected line is the last non-blank stderr line, trimmed, or stdout's
  // last one when stderr holds only blanks. The result is nullopt when both are blank, and in the
  // final case stdout's error line wins over stderr.
  for (const Case& c : cases) EXPECT_EQ(first_error_line(c.out, c.err), c.line) << c.err;
}

TEST(GitQueries, OutsideAndInsideRepositories) {
  ScratchDir dir;
  fs::create_directories(dir / "plain");
  // Each query on a directory outside any repository throws NotAGitRepositoryError.
  EXPECT_THROW(ensure_git_repo(dir / "plain"), NotAGitRepositoryError);
  EXPECT_THROW(git_tracked_files(dir / "plain"), NotAGitRepositoryError);
  EXPECT_THROW(git_head(dir / "plain"), NotAGitRepositoryError);

  testkit::make_git_repo(dir / "empty");
  ensure_git_repo(dir / "empty");
  // A repository with no commits has no HEAD, which gives an IndexingError rather than a crash.
  testkit::expect_error<IndexingError>(
      [&] { git_head(dir / "empty"); },
      [&](const IndexingError& e) {
        EXPECT_NE(std::string(e.what()).find("has no commits yet (git rev-parse HEAD: "),
                  std::string::npos);
        // git's hints run over several lines; the error is told on one.
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
      });
  EXPECT_TRUE(git_tracked_files(dir / "empty").empty());

  // The tracked name holds a non-ASCII letter and a newline, so the listing must come back
  // unescaped.
  testkit::make_git_repo(dir / "r", {{"a.py", "x"}, {"dir/ü\nnew line.ts", "y"}, {"c.go", "z"}});
  testkit::make_git_repo(dir / "sub", {{"s.py", "s"}});
  // Adding a local submodule needs the file protocol allowed for this one command.
  testkit::git(dir / "r", {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                           (dir / "sub").string(), "sub"});
  testkit::commit_all(dir / "r");
  // A full 40-character object name.
  EXPECT_EQ(git_head(dir / "r").size(), 40u);
  auto files = git_tracked_files(dir / "r");
  EXPECT_NE(std::find(files.begin(), files.end(), "dir/ü\nnew line.ts"), files.end());
  EXPECT_EQ(tracked_blob_count(dir / "r"), 4u);  // a.py, c.go, the odd name, .gitmodules
}

TEST(LanguageDetection, CountsEverySyntaxLanguage) {
  using V = std::vector<std::string>;
  struct Case {
    V paths;
    std::optional<std::string> language;
  };
  const std::vector<Case> cases = {
      {{"a.ts", "b.ts", "c.ts", "a.tsx", "b.tsx", "c.tsx", "1.py", "2.py", "3.py", "4.py"},
       "python"},
      {{"a.py", "b.java"}, "python"},
      {{"a.kt", "b.kt", "c.java"}, "java"},
      {{"App.swift"}, "swift"},
      {{"node_modules/x/a.py", "deep/__pycache__/b.py", "c.ts"}, "typescript"},
      {{"App.PY", ".py", "trailing.", "README.md"}, std::nullopt},
      {{"types.d.ts"}, "typescript"},
      {{"a.tsx", "b.tsx"}, "typescript"},
      // A C repository with helper scripts is C; its headers count with it.
      {{"a.c", "b.c", "a.h", "b.h", "c.h", "t/1.py", "t/2.py", "t/3.py", "t/4.py"}, "c"},
      // Headers count for C++ when C++ sources are tracked.
      {{"a.cc", "a.h", "b.h", "c.h", "1.py", "2.py", "3.py"}, "cpp"},
      {{"index.js", "lib/a.mjs", "lib/b.cjs", "x.py"}, "javascript"},
      {{"main.go", "lib/x.c"}, "go"},
      {{"Cargo.lock", "src/main.rs", "build.sh"}, "rust"},
      // Fixtures, playgrounds, tests and build output of another language
      // weigh a tenth of the repository's own code...
      {{"src/a.ts", "src/b.ts", "playground/x/1.js", "playground/y/2.js", "test/3.js",
        "__tests__/4.js", "e2e/5.js", "dist/6.js", "vendor/7.js", "examples/8.js", "a.spec.js"},
       "typescript"},
      // ... and still decide a repository that is nothing else.
      {{"fixtures/1.js", "fixtures/2.js", "tests/a.py"}, "javascript"},
      {{"lib/a.py", "tests/1.js", "tests/2.js", "tests/3.js", "tests/4.js", "tests/5.js",
        "tests/6.js", "tests/7.js", "tests/8.js", "tests/9.js", "tests/10.js", "tests/11.js"},
       "javascript"},
  };
  for (const auto& c : cases) {
    // Streaming the paths names the failing case.
    EXPECT_EQ(detail::choose_language(c.paths), c.language) << testing::PrintToString(c.paths);
  }
  // Languages without an indexer map to nullopt.
  EXPECT_EQ(indexer_for("python"), (Command{"scip-python", "index"}));
  EXPECT_EQ(indexer_for("c"), std::nullopt) << "no SCIP indexer: SCIP does not run";
  EXPECT_EQ(indexer_for("javascript"), std::nullopt);
}

TEST(LanguageDetection, ReadsGitNotTheDisk) {
  ScratchDir dir;
  testkit::make_git_repo(dir / "r", {{"a.py", ""}, {"b.py", ""}, {"notes.md", ""}});
  for (const char* name : {"u1.ts", "u2.ts", "u3.ts"}) testkit::write_file(dir / "r" / name, "");
  fs::remove(dir / "r" / "a.py");  // deleted but still tracked
  // Untracked .ts files on disk are ignored, and the deleted a.py still counts, so detection reads
  // git's list of tracked files.
  EXPECT_EQ(detect_language(dir / "r"), "python");

  testkit::make_git_repo(dir / "docs", {{"README.md", ""}});
  // The message lists the extensions sought and the repository path.
  EXPECT_EQ(
      testkit::error_message<UnsupportedLanguageError>([&] { detect_language(dir / "docs"); }),
      "no supported source files (.ts/.tsx/.py/.java/.kt/.swift) tracked under " +
          (dir / "docs").string());
}

}  // namespace
}  // namespace dravik::foreman
