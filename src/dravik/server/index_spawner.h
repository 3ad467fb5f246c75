// IndexSpawner: starts detached `dravik index` runs for the dashboard's
// index and reindex actions and the indexRepo agent tool, and knows the
// children it started.
//
// spawn_index() checks the path (made absolute, links resolved; it must lie
// in a git work tree, whose top level is what is indexed), settles the slug
// as an index run would (the slug guards), and refuses while a run of that
// slug holds the build lock or is starting. Otherwise it writes the launch
// record, then starts the program (this dravik executable unless told
// otherwise) with the argument list
//   index --slug=<slug> [--semantic|--no-semantic] [--scip|--no-scip] -- <path>
// (a semantic choice left to the repository is --no-semantic for one not
// registered yet, so that a started run never downloads an embedding model)
// directly, never through a shell, in a session of its own (Ctrl-C on the
// caller's terminal does not reach it), with the null device as standard
// input and both outputs appended to the slug's index log. The check and
// the launch of one slug run under one mutex, so of two requests at once
// only one starts a run.
//
// Every child is reaped as soon as it exits, by a thread that waits for
// that child's pid alone (never waitpid(-1)), so no zombie is left behind.
// The spawned run outlives the spawner and its process.
//
// Thread-safety: all members may be called from any number of threads.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dravik/base/json.h"
#include "dravik/config/config.h"
#include "dravik/jobs/job_state.h"
#include "dravik/registry/registered_repo.h"

namespace dravik::server {

// The running program, as the kernel names it: what spawn_index() starts.
inline constexpr const char* SELF_EXECUTABLE = "/proc/self/exe";

class IndexSpawner {
 public:
  // `root`: the data root the runs use (passed on as DRAVIK_HOME);
  // `program`: the dravik program to start.
  explicit IndexSpawner(config::Root root = std::nullopt,
                        std::filesystem::path program = SELF_EXECUTABLE);
  IndexSpawner(const IndexSpawner&) = delete;
  IndexSpawner& operator=(const IndexSpawner&) = delete;

  // Starts an index run of the work tree at `path`; `scip` nullopt keeps
  // the repository's persisted choice. Returns one of
  //   {"error": message}  refused: an empty path, no git work tree, or a
  //                       slug the guards reject (nothing was written);
  //   {"slug", "path", "alreadyRunning": true, "state", "pid", "log"}
  //                       a run of the slug is running or starting;
  //   {"slug", "path", "alreadyRunning": false, "pid", "log"}  started;
  //                       with a "note" when an earlier run still embeds
  //                       (it takes up the new snapshot).
  // Throws OsError (or ProgramNotFound) when the launch record, the log or
  // the child cannot be written or started; the registry's DatabaseError.
  Json spawn_index(const std::string& path, std::optional<bool> semantic, std::optional<bool> scip);

  // The background run of `row`'s repository as jobs::job_state derives
  // it, with the latest child this spawner started for the slug taken into
  // account (a child that exited before taking the lock is
  // "failed-at-startup" with its exit code).
  std::optional<jobs::JobState> job_state(const registry::RegisteredRepo& row, bool indexed);

 private:
  struct Launch;
  struct SlugRuns;

  std::shared_ptr<SlugRuns> runs_of(const std::string& slug);
  // REQUIRES: `runs`'s mutex is held.
  std::optional<jobs::JobState> job_state_locked(SlugRuns& runs, const std::string& slug,
                                                 const std::optional<registry::RegisteredRepo>& row,
                                                 bool indexed);

  const config::Root root_;
  const std::filesystem::path program_;
  std::mutex map_mutex_;  // guards runs_ (not what its entries hold)
  std::map<std::string, std::shared_ptr<SlugRuns>> runs_;
};

}  // namespace dravik::server
