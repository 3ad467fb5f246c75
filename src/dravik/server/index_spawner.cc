#include "dravik/server/index_spawner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "dravik/base/process.h"
#include "dravik/base/text.h"
#include "dravik/foreman/index_run.h"
#include "dravik/foreman/slug_guards.h"
#include "dravik/foreman/steps.h"
#include "dravik/foreman/work_tree.h"
#include "dravik/jobs/launch_record.h"
#include "dravik/jobs/run_logs.h"
#include "dravik/registry/registry.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {

namespace fs = std::filesystem;

struct IndexSpawner::Launch {
  explicit Launch(process::Child started) : child(std::move(started)) {}
  process::Child child;  // used under the SlugRuns mutex only
};

struct IndexSpawner::SlugRuns {
  std::mutex mutex;  // held for a whole check + launch, and to use `latest`
  std::shared_ptr<Launch> latest;
};

namespace {

// `semantic` is the caller's choice, or nullopt for the repository's
// (`registered`); a repository not registered yet starts without the
// semantic stage, so that a run started for an agent never downloads an
// embedding model.
std::vector<std::string> index_command(const fs::path& program, const std::string& slug,
                                       const fs::path& path, std::optional<bool> semantic,
                                       bool registered, std::optional<bool> scip) {
  std::vector<std::string> argv = {program.string(), "index", "--slug=" + slug};
  if (semantic || !registered)
    argv.push_back(semantic.value_or(false) ? "--semantic" : "--no-semantic");
  if (scip) argv.push_back(*scip ? "--scip" : "--no-scip");
  argv.push_back("--");  // the path is never read as an option
  argv.push_back(path.string());
  return argv;
}

bool in_flight(const std::optional<jobs::JobState>& state) {
  return state && (state->state == "running" || state->state == "starting");
}

}  // namespace

IndexSpawner::IndexSpawner(config::Root root, fs::path program)
    : root_(std::move(root)), program_(std::move(program)) {}

std::shared_ptr<IndexSpawner::SlugRuns> IndexSpawner::runs_of(const std::string& slug) {
  std::lock_guard lock(map_mutex_);
  auto& runs = runs_[slug];
  if (!runs) runs = std::make_shared<SlugRuns>();
  return runs;
}

std::optional<jobs::JobState> IndexSpawner::job_state_locked(
    SlugRuns& runs, const std::string& slug, const std::optional<registry::RegisteredRepo>& row,
    bool indexed) {
  jobs::JobStateOptions options;
  if (row) options.registry_updated_at = row->last_indexed;
  if (runs.latest) options.child = &runs.latest->child;
  options.root = root_;
  return jobs::job_state(slug, indexed, row ? std::optional(row->status) : std::nullopt, options);
}

std::optional<jobs::JobState> IndexSpawner::job_state(const registry::RegisteredRepo& row,
                                                      bool indexed) {
  std::shared_ptr<SlugRuns> runs = runs_of(row.slug);
  std::lock_guard lock(runs->mutex);
  return job_state_locked(*runs, row.slug, row, indexed);
}

Json IndexSpawner::spawn_index(const std::string& path, std::optional<bool> semantic,
                               std::optional<bool> scip) {
  if (path.empty()) return {{"error", "path must not be empty"}};
  const fs::path given = foreman::resolve_lenient(path);
  std::string slug;
  std::optional<registry::RegisteredRepo> row;
  fs::path repo_path;
  try {
    foreman::ensure_git_repo(given);
    // The run indexes the whole work tree, so the launch record is its.
    repo_path = foreman::work_tree_root(given);
    registry::Registry registry(config::registry_db(root_));
    slug = foreman::resolve_slug_for_path(registry, repo_path);
    row = registry.get(slug);
  } catch (const foreman::NotAGitRepositoryError& e) {
    return {{"error", e.what()}};
  } catch (const foreman::IndexingError& e) {
    return {{"error", e.what()}};
  } catch (const ValueError& e) {
    return {{"error", e.what()}};
  }

  const fs::path log = config::index_log(slug, root_);
  std::shared_ptr<SlugRuns> runs = runs_of(slug);
  std::lock_guard lock(runs->mutex);
  const std::optional<jobs::JobState> state = job_state_locked(*runs, slug, row, /*indexed=*/false);
  if (in_flight(state)) {
    return {{"slug", slug},          {"path", repo_path.string()}, {"alreadyRunning", true},
            {"state", state->state}, {"pid", or_null(state->pid)}, {"log", or_null(state->log)}};
  }

  jobs::start_run_log(slug, root_);
  jobs::write_launch_record(slug, log, root_);
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log_fd < 0) throw os_error(errno, "cannot open the index log " + log.string());
  process::SpawnOptions options;
  options.env = {{"DRAVIK_HOME", config::data_dir(root_).string()}};
  options.stdout_fd = log_fd;
  options.stderr_fd = log_fd;
  options.inherit_stdin = false;
  options.new_session = true;
  std::optional<process::Child> child;
  try {
    child.emplace(process::spawn(
        index_command(program_, slug, repo_path, semantic, row.has_value(), scip), options));
  } catch (...) {
    ::close(log_fd);
    throw;
  }
  ::close(log_fd);

  const pid_t pid = child->pid();
  runs->latest = std::make_shared<Launch>(std::move(*child));
  // Reaps the child as soon as it exits: waits for its pid without reaping
  // it, then polls the handle under the slug's mutex (a job_state() may have
  // polled it to the end meanwhile; the handle keeps the exit code).
  auto reap_when_done = [runs, launch = runs->latest] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(launch->child.pid()), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard reap_lock(runs->mutex);
    try {
      launch->child.poll();
    } catch (const std::exception&) {
    }
  };
  try {
    std::thread(std::move(reap_when_done)).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the next job_state() of the slug reaps it.
  }
  Json started = {{"slug", slug},
                  {"path", repo_path.string()},
                  {"alreadyRunning", false},
                  {"pid", pid},
                  {"log", log.string()}};
  if (state && state->state == "scip") {
    started["note"] = "a SCIP run of " + text::quoted(slug) +
                      " is under way; this run publishes a new snapshot in its usual time, and "
                      "that SCIP run takes it up";
  }
  if (state && state->state == "embedding") {
    started["note"] = "an embedding of " + text::quoted(slug) +
                      " is under way; this run publishes a new snapshot in its usual time, and "
                      "that embedding takes it up";
  }
  return started;
}

}  // namespace dravik::server
