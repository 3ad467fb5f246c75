/*
 * Runs the external programs of an indexing run and wraps git queries so their failures surface as
 * the run's error kinds. run_step starts a child under the step time limit taken from the
 * environment. It then turns a timeout, a signal or a non-zero exit into StepFailedError, with a
 * one-line summary picked by first_error_line, and a missing program into MissingBinaryError. The
 * git wrappers turn git::GitError into NotAGitRepositoryError. git_head checks the repository
 * first, so an empty repository is told apart from a directory that is not a repository.
 */
#include "dravik/foreman/steps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/foreman/index_run.h"
#include "dravik/git/git.h"
#include "dravik/registry/recovery.h"

namespace dravik::foreman {
namespace {

// "<path> is not a git repository (<git's error>)"
NotAGitRepositoryError not_a_repository(const fs::path& repo_path, const git::GitError& e) {
  return NotAGitRepositoryError(repo_path.string() + " is not a git repository (" + e.what() + ")");
}

// The words of a failed system call that a program passes on without
// calling it an error (Go's log.Fatal of an *os.PathError, for one).
constexpr std::string_view kSystemFailures[] = {
    "no space left on device", "disk quota exceeded", "read-only file system",
    "permission denied",       "too many open files", "cannot allocate memory"};

// The line is lowered first, so "Error:" and "ERROR" both count.
bool mentions_error(const std::string& line) {
  const std::string lower = text::lower(line);
  if (lower.find("error") != std::string::npos) return true;
  return std::any_of(
      std::begin(kSystemFailures), std::end(kSystemFailures),
      [&](std::string_view failure) { return lower.find(failure) != std::string::npos; });
}

}  // namespace

std::chrono::seconds step_time_limit() {
  const char* value = std::getenv(std::string(STEP_TIMEOUT_VARIABLE).c_str());
  // An unset or empty variable gives the default; any other value must parse as an integer from 1
  // to seven days in seconds, or the call throws ValueError.
  if (value == nullptr || *value == '\0') return DEFAULT_STEP_TIME_LIMIT;
  const auto seconds = text::parse_int(value);
  if (!seconds || *seconds <= 0 || *seconds > 7 * 24 * 3600) {
    throw ValueError(std::string(STEP_TIMEOUT_VARIABLE) +
                     " must be a whole number of seconds between 1 and 604800, not " +
                     text::quoted(value));
  }
  return std::chrono::seconds(*seconds);
}

std::string not_found_on_path(const std::string& program) {
  return program + (registry::setup_leaves_out(program)
                        ? " not found on PATH (setup.sh does not install it)"
                        : " not found on PATH — run setup.sh");
}

std::optional<std::string> first_error_line(const std::string& stdout_text,
                                            const std::string& stderr_text) {
  const std::vector<std::string> err_lines = text::splitlines(stderr_text);
  const std::vector<std::string> out_lines = text::splitlines(stdout_text);
  // Standard error is searched before standard output for an error-like line; the blank-line
  // fallbacks below run only when neither has one.
  for (const auto* lines : {&err_lines, &out_lines}) {
    for (const std::string& line : *lines) {
      const std::string stripped = text::strip(line);
      if (mentions_error(stripped)) return stripped;
    }
  }
  for (const std::string& line : err_lines) {
    const std::string stripped = text::strip(line);
    if (!stripped.empty()) return stripped;
  }
  // The fallback walks standard output backwards, so lines "a", "b", "" give "b".
  for (auto line = out_lines.rbegin(); line != out_lines.rend(); ++line) {
    const std::string stripped = text::strip(*line);
    if (!stripped.empty()) return stripped;
  }
  return std::nullopt;
}

CompletedStep run_step(const std::vector<std::string>& cmd, const fs::path& cwd,
                       const std::string& step, const std::map<std::string, std::string>& env) {
  process::RunOptions options;
  options.cwd = cwd;
  options.inherit_stdin = true;
  const std::chrono::seconds limit = step_time_limit();
  options.timeout = limit;
  // Each entry of env is written into options.env, replacing any value already there under that
  // name.
  for (const auto& [name, value] : env) options.env[name] = value;
  process::ProcessResult result;
  try {
    result = process::run(cmd, options);
  } catch (const process::ProgramNotFound&) {
    // Only a missing program is translated here; any other exception from process::run passes
    // through.
    raise_from_current(MissingBinaryError(step + " failed: " + not_found_on_path(cmd[0])));
  }
  CompletedStep done{result.exit_code, process::decode_output(result.stdout_data),
                     process::decode_output(result.stderr_data)};
  std::string joined;
  // The command is joined with single blanks for messages only; arguments that hold blanks are not
  // quoted.
  for (const auto& part : cmd) joined += (joined.empty() ? "" : " ") + part;
  if (result.timed_out) {
    const std::string stopped =
        step + " timed out after " + std::to_string(limit.count()) + " s and was stopped";
    const std::string raise =
        "raise the limit with " + std::string(STEP_TIMEOUT_VARIABLE) + "=<seconds>";
    throw StepFailedError(
        stopped + " (" + joined + "); " + raise + "\n" + done.stdout_text + "\n" + done.stderr_text,
        stopped + "; " + raise, done.stdout_text, done.stderr_text);
  }
  // A negative exit code is read as a negated signal number: -9 reports signal 9, named "SIG" plus
  // sigabbrev_np's abbreviation, or by the bare number when that returns null.
  if (done.returncode < 0) {
    const int signal = -done.returncode;
    const char* name = ::sigabbrev_np(signal);
    const std::string killed = step + " was killed by signal " +
                               (name ? "SIG" + std::string(name) : std::to_string(signal));
    throw StepFailedError(
        killed + " (" + joined + "):\n" + done.stdout_text + "\n" + done.stderr_text, killed,
        done.stdout_text, done.stderr_text, signal);
  }
  if (done.returncode != 0) {
    // The summary prefers the program's own error line; when the program printed only blanks it
    // falls back to the status, e.g. "build failed with exit status 2".
    const std::optional<std::string> why = first_error_line(done.stdout_text, done.stderr_text);
    throw StepFailedError(
        step + " failed (" + joined + "):\n" + done.stdout_text + "\n" + done.stderr_text,
        why ? step + " failed: " + *why
            : step + " failed with exit status " + std::to_string(done.returncode),
        done.stdout_text, done.stderr_text);
  }
  return done;
}

void ensure_git_repo(const fs::path& repo_path) {
  std::error_code ec;
  // A path whose existence cannot be checked (ec set) is not called missing; git decides instead.
  if (!fs::exists(repo_path, ec) && !ec) {
    throw NotAGitRepositoryError(repo_path.string() + " does not exist");
  }
  bool work_tree = false;
  try {
    work_tree = git::check_work_tree(repo_path);
  } catch (const git::GitError& e) {
    throw not_a_repository(repo_path, e);
  }
  if (!work_tree) {
    throw NotAGitRepositoryError(
        repo_path.string() +
        " is not inside a git work tree (a bare repository or a .git directory has no files "
        "to index) — pass the work tree's directory");
  }
}

std::string git_head(const fs::path& repo_path) {
  ensure_git_repo(repo_path);
  try {
    return git::head(repo_path);
  } catch (const git::GitError& e) {
    throw IndexingError(repo_path.string() + " has no commits yet (" + e.what() + ")");
  }
}

std::vector<std::string> git_tracked_files(const fs::path& repo_path) {
  try {
    return git::tracked_paths(repo_path);
  } catch (const git::GitError& e) {
    throw not_a_repository(repo_path, e);
  }
}

git::TrackedState git_tracked_state(const fs::path& repo_path) {
  try {
    return git::tracked_state(repo_path);
  } catch (const git::GitError& e) {
    throw not_a_repository(repo_path, e);
  }
}

size_t tracked_blob_count(const fs::path& repo_path) {
  try {
    return git::count_non_gitlinks(git::stage_listing(repo_path));
  } catch (const git::GitError& e) {
    throw not_a_repository(repo_path, e);
  }
}

}  // namespace dravik::foreman
