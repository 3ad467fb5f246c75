// The semantic install offer of `dravik index` at an interactive terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "dravik/base/sqlite.h"
#include "scoped_env.h"
#include "scratch.h"
#include "test_model.h"

namespace {

namespace fs = std::filesystem;
using dravik::testkit::ScratchDir;

const std::string QUESTION = "Install semantic search support for this repo? [y/N] ";

// exit_code holds the exit status when the program exited normally, or the negated signal number
// when a signal ended it; for example, a program killed by SIGINT (signal 2) gives -2.
struct TerminalRun {
  std::string output;  // everything the program wrote to the terminal
  int exit_code = -1;
};

const std::string END_OF_INPUT = "\x04";  // Ctrl-D
const std::string CTRL_C = "\x03";

// Runs dravik with `args` on a new pseudo-terminal; types `keys` as soon as
// the question shows.
TerminalRun run_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& home, const std::string& path,
                            const std::string& keys) {
  int master = -1;
  // forkpty makes the pseudo-terminal's slave side the child's standard input, output and error,
  // so the program sees an interactive terminal; the parent keeps the master side in `master` for
  // reading and typing.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::setenv("DRAVIK_HOME", home.c_str(), 1);
    ::setenv("PATH", path.c_str(), 1);
    // The argv pointers point into `bin` and `copy`, which stay alive in this scope until execv
    // runs; `copy` exists because `args` is const and execv needs non-const char pointers.
    std::vector<char*> argv;
    std::string bin = program.string();
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  bool answered = false;
  // Each poll waits at most 100 ms, so the question check below also runs while the program is
  // silent, and the whole run is bounded at 60 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      // A read of zero bytes or an error ends the loop, because the slave side has gone away.
      if (n <= 0) break;  // the program closed the terminal
      run.output.append(buf, static_cast<size_t>(n));
    }
    // The keys are typed at most once, on the first pass where the full question is in the
    // collected output; if it never appears, nothing is typed.
    if (!answered && run.output.find(QUESTION) != std::string::npos) {
      answered = true;
      if (::write(master, keys.data(), keys.size()) < 0) break;
    }
  }
  // waitpid blocks until the child ends, even when the loop stopped at the deadline.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

class InstallOfferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This stub installer prints a line and exits 1; the failed-install test relies on it, and the
    // plugin test overwrites it.
    dravik::testkit::write_program(dir_ / "bin", "dravik-extras",
                                   "echo installer output; exit 1\n");
    // The scratch bin directory comes first in PATH, so its dravik-extras is found before any
    // other.
    path_ = (dir_ / "bin").string() + ":" + std::getenv("PATH");
    // A copy of the program, with its supervisor but without the semantic
    // component beside it.
    fs::copy_file(DRAVIK_BIN, dir_ / "bin/dravik");
    fs::copy_file(fs::path(DRAVIK_BIN).parent_path() / "dravik-supervise",
                  dir_ / "bin/dravik-supervise");
  }
  TerminalRun run(const std::vector<std::string>& args, const std::string& keys) {
    return run_on_terminal(dir_ / "bin/dravik", args, dir_ / "data", path_, keys);
  }
  fs::path repo(const std::string& name) {
    fs::path r = dir_ / name;
    dravik::testkit::make_git_repo(r, {{"a.py", "def f():\n    return 1\n"}});
    return r;
  }
  bool declined(const std::string& slug) {
    // The function returns false when no repos row has this slug.
    auto db = dravik::sqlite::Database::open_readonly(dir_ / "data/registry.db", false);
    auto stmt = db.prepare("SELECT semantic_declined FROM repos WHERE slug = ?");
    stmt.bind_text(1, slug);
    return stmt.step() && stmt.column_int64(0) != 0;
  }
  bool semantic_indexed(const std::string& slug) {
    auto db = dravik::sqlite::Database::open_readonly(dir_ / "data/registry.db", false);
    auto stmt = db.prepare("SELECT semantic_indexed_at IS NOT NULL FROM repos WHERE slug = ?");
    stmt.bind_text(1, slug);
    return stmt.step() && stmt.column_int64(0) != 0;
  }
  ScratchDir dir_;
  std::string path_;
};

TEST_F(InstallOfferTest, ARefusalIsRememberedAndEndOfInputIsNot) {
  auto r = repo("offer");
  auto eof = run({"index", r.string()}, END_OF_INPUT);
  EXPECT_EQ(eof.exit_code, 0) << eof.output;
  EXPECT_NE(eof.output.find(QUESTION), std::string::npos) << eof.output;
  EXPECT_FALSE(declined("offer"));

  // The leading and trailing spaces and the mixed case check that the answer is trimmed and
  // matched without regard to case.
  auto no = run({"index", r.string()}, "  No \n");
  EXPECT_EQ(no.exit_code, 0);
  EXPECT_TRUE(declined("offer"));

  // Even with "y" typed, the question must not show again once a refusal has been stored.
  auto again = run({"index", r.string()}, "y\n");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.output.find(QUESTION), std::string::npos) << "a refusal is final";
}

// Ctrl-C typed the moment the question shows is a refusal, never the end of
// a run that has already indexed; a few tries, since the key can arrive
// while the question is still being written.
TEST_F(InstallOfferTest, CtrlCAtTheQuestionIsARefusal) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt uses a fresh repo and slug, so no row is already marked declined from an
    // earlier try.
    const std::string slug = "interrupted" + std::to_string(attempt);
    auto ctrl_c = run({"index", repo(slug).string()}, CTRL_C);
    EXPECT_EQ(ctrl_c.exit_code, 0) << ctrl_c.output;
    // The question must follow the "indexed" line directly, which shows that indexing finished
    // before the question was asked; the terminal turns each newline into "\r\n".
    EXPECT_NE(ctrl_c.output.find("indexed " + slug + "\r\n" + QUESTION), std::string::npos)
        << ctrl_c.output;
    EXPECT_TRUE(declined(slug)) << ctrl_c.output;
  }
}

TEST_F(InstallOfferTest, AFailedInstallWarnsAndSucceeds) {
  auto r = repo("wants");
  auto yes = run({"index", r.string()}, " YES\n");
  EXPECT_EQ(yes.exit_code, 0);
  EXPECT_NE(yes.output.find("warning: semantic extra install failed — index completed without "
                            "semantic; tried: dravik-extras add component --for "),
            std::string::npos)
      << yes.output;
  // The installer's own output must not reach the terminal.
  EXPECT_EQ(yes.output.find("installer output"), std::string::npos);
  EXPECT_FALSE(declined("wants"));

  auto reindex = run({"reindex", "wants"}, "y\n");
  EXPECT_EQ(reindex.output.find(QUESTION), std::string::npos) << "reindex never asks";
}

#ifdef RUNTIME_PLUGIN
// The component installed a moment ago loads in the same process: the
// semantic stage fills the table and the registry records it.
TEST_F(InstallOfferTest, ASuccessfulInstallRunsTheSemanticStage) {
  dravik::testkit::write_program(dir_ / "bin", "dravik-extras",
                                 "cp '" RUNTIME_PLUGIN "' \"$(dirname \"$4\")/\"\n");
  // These variables are set in the test process and are inherited by the forked child before it
  // calls exec.
  dravik::testkit::ScopedEnv model("DRAVIK_EMBEDDING_MODEL", dravik::testkit::TEST_MODEL);
  dravik::testkit::ScopedEnv cache("HF_HUB_CACHE", dravik::testkit::test_model_hub().string());
  auto r = repo("wants");
  auto yes = run({"index", r.string()}, "y\n");
  EXPECT_EQ(yes.exit_code, 0);
  EXPECT_NE(yes.output.find("semantic: 1 chunks from 1 files"), std::string::npos) << yes.output;
  EXPECT_TRUE(fs::is_directory(dir_ / "data/lancedb/wants.lance"));
  EXPECT_TRUE(semantic_indexed("wants"));
}
#endif

}  // namespace
