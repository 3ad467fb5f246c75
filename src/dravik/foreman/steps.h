// External steps of an indexing run, and the git queries that feed it with
// the run's failure kinds (the queries themselves are git::'s).
//
// Every call starts one child process on the caller's thread and returns once
// it has exited. Captured output is decoded by process::decode_output.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/foreman/index_run.h"
#include "dravik/git/git.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

struct CompletedStep {
  int returncode = 0;
  std::string stdout_text;
  std::string stderr_text;
};

// What a program missing from PATH is reported with: "<program> not found on
// PATH — run setup.sh", or for a program setup.sh does not install
// (registry::setup_leaves_out) "<program> not found on PATH (setup.sh does
// not install it)".
std::string not_found_on_path(const std::string& program);

// The one line that best tells why a program failed: the first line of its
// standard error, else of its standard output, that mentions an error (or
// a failed system call's words, "no space left on device" and the like,
// which Go programs print without the word); else
// the first non-blank line of its standard error, else the last non-blank
// line of its standard output; nullopt when it printed nothing but blanks.
// Lines come stripped.
std::optional<std::string> first_error_line(const std::string& stdout_text,
                                            const std::string& stderr_text);

// The IndexingError of a step whose program exited with a non-zero status or
// was stopped; it keeps the program's two outputs apart and a one-line
// summary. Its kind is still "IndexingError".
class StepFailedError : public IndexingError {
 public:
  StepFailedError(const std::string& message, std::string summary, std::string stdout_text,
                  std::string stderr_text, std::optional<int> signal = std::nullopt)
      : IndexingError(message),
        summary_(std::move(summary)),
        stdout_text_(std::move(stdout_text)),
        stderr_text_(std::move(stderr_text)),
        signal_(signal) {}
  const std::string& stdout_text() const { return stdout_text_; }
  const std::string& stderr_text() const { return stderr_text_; }

  // The signal that ended the program from outside the step (the OOM
  // killer, a user's kill); nullopt when it exited or ran out of time.
  std::optional<int> signal() const { return signal_; }

  // One line for people, without the command line: "<step> failed: <the
  // program's first_error_line>" ("<step> failed with exit status <n>" when
  // it printed nothing), "<step> was killed by signal <NAME>", or "<step>
  // timed out after <n> s and was stopped; raise the limit with
  // DRAVIK_STEP_TIMEOUT=<seconds>".
  const std::string& summary() const { return summary_; }

 private:
  std::string summary_;
  std::string stdout_text_;
  std::string stderr_text_;
  std::optional<int> signal_;
};

// The time a step may run before it is stopped: DRAVIK_STEP_TIMEOUT seconds
// when set, else two hours (generous: a hung indexer must not hold the build
// lock forever, a slow one on a large repository must finish). Throws
// ValueError for a value that is not a whole number from 1 to 604800.
inline constexpr std::string_view STEP_TIMEOUT_VARIABLE = "DRAVIK_STEP_TIMEOUT";
inline constexpr std::chrono::seconds DEFAULT_STEP_TIME_LIMIT{2 * 3600};
std::chrono::seconds step_time_limit();

// Runs `cmd` (cmd[0] looked up on PATH) in `cwd` with `env` set over the
// process environment; standard input is inherited, both outputs captured.
// A step still running after step_time_limit() is stopped (with everything
// it started) and fails with StepFailedError "<step> timed out after <n> s
// and was stopped (<cmd>); raise the limit with DRAVIK_STEP_TIMEOUT=<seconds>".
// Throws MissingBinaryError "<step> failed: " and not_found_on_path(cmd[0])
// when the program is missing, and StepFailedError
// "<step> failed (<cmd joined by blanks>):\n<stdout>\n<stderr>" on a non-zero
// exit status, and StepFailedError "<step> was killed by signal <NAME> (<cmd>):
// ..." (with its signal()) when a signal ended it; both with their
// summary(). Other start failures propagate as OsError.
CompletedStep run_step(const std::vector<std::string>& cmd, const fs::path& cwd,
                       const std::string& step, const std::map<std::string, std::string>& env = {});

// Throws NotAGitRepositoryError "<path> does not exist" for a missing path,
// "<path> is not a git repository (<git's error>)" unless `repo_path` is
// inside a git work tree (only git's exit status counts). Needs no commit.
void ensure_git_repo(const fs::path& repo_path);
// The full commit id at HEAD. NotAGitRepositoryError outside a work tree,
// IndexingError "<path> has no commits yet (...)" in a repository without one.
std::string git_head(const fs::path& repo_path);
// Repository-relative tracked paths in git's order (from "ls-files -z").
std::vector<std::string> git_tracked_files(const fs::path& repo_path);
// What git says of the tracked files now (git::tracked_state), for every
// step of a run that needs it.
git::TrackedState git_tracked_state(const fs::path& repo_path);
// Tracked entries that are not submodules (gitlinks).
size_t tracked_blob_count(const fs::path& repo_path);

}  // namespace dravik::foreman
