// The build lock: one indexing run per repository (slug) at a time, across
// every process and within one.
//
// The lock is an exclusive flock(2) on the slug's lock file
// (config::index_lockfile). flock locks belong to the open file description,
// so a second guard in the same process conflicts exactly like another
// process does, and closing some other descriptor of the file never releases
// the holder's lock. The kernel drops the lock when the holder dies, so there
// is no stale state to reclaim. While held, the file holds the holder's pid in
// decimal (no sign, no newline). It is not emptied after release. A holder
// may remove it once its guarded work is done (remove_file(), as forgetting
// the repository does); the next opener then locks a fresh file. A process
// that opened the removed file before and locks that orphan afterwards finds
// that the path no longer names the file it locked, and opens the path anew.
//
// Taking the lock never waits, but for build_lock_for_run() and
// lock_unless_held(). All functions are thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/base/error.h"
#include "dravik/config/config.h"

namespace dravik::jobs {

// Another guard (in this or another process) holds the lock of the slug.
// Message: "another index is already running for '<slug>'"; the failed
// flock's OsError is attached as the cause.
DRAVIK_ERROR_KIND(BuildLockHeld, Error);

// Holds the build lock of one slug from build_lock() until destruction.
// Move-only; a moved-from guard holds nothing.
class BuildLock {
 public:
  BuildLock(BuildLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  BuildLock& operator=(BuildLock&&) = delete;
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;
  ~BuildLock();  // closes the descriptor, which releases the lock

  // Removes the lock file; the lock stays held until destruction. An
  // already missing file is no error; OsError otherwise.
  // REQUIRES: the guard holds the lock (not moved from).
  void remove_file();

 private:
  friend BuildLock lock_file(const std::filesystem::path& path, const std::string& held_message);
  BuildLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::filesystem::path path_;
};

// Takes the lock of `slug`, creating the lock file (mode 0644 less umask)
// and its directory when missing, and writes this process's pid into it.
// Throws BuildLockHeld when the lock is taken; OsError when the directory or
// the file cannot be created or opened, or the pid cannot be written (the
// lock is then not held).
[[nodiscard]] BuildLock build_lock(std::string_view slug, const config::Root& root = std::nullopt);

// The same kind of lock keyed by a resolved repository path instead of a
// slug, so that two runs for one path under different slugs cannot both get
// past the ownership checks. BuildLockHeld: "another index is already running
// for the repository at '<path>'".
[[nodiscard]] BuildLock path_lock(const std::filesystem::path& repo_path,
                                  const config::Root& root = std::nullopt);

// The lock of the one run that embeds `slug`'s chunks, apart from the build
// lock: a run publishes its snapshot under the build lock and embeds under
// this one, so the next run's snapshot never waits for an embedding.
// BuildLockHeld: "an embedding is already running for '<slug>'".
[[nodiscard]] BuildLock embed_lock(std::string_view slug, const config::Root& root = std::nullopt);

// The lock of the one run that brings the SCIP data of `slug`'s live
// snapshot once it is published (foreman/scip_follow.h), apart from the
// build lock. BuildLockHeld: "a SCIP run is already under way for '<slug>'".
[[nodiscard]] BuildLock scip_lock(std::string_view slug, const config::Root& root = std::nullopt);

// The lock the SCIP follower holds across its short hold of the build lock
// while it publishes, so that a run refused the build lock can tell that
// hold from another run's. BuildLockHeld: "the SCIP run for '<slug>' is
// publishing".
[[nodiscard]] BuildLock scip_publish_lock(std::string_view slug,
                                          const config::Root& root = std::nullopt);

// The build lock of `slug` for a run: while the SCIP follower publishes
// (it holds scip_publish_lock()), waits for it to let go, calling
// `on_wait` once first; throws BuildLockHeld when another run holds the
// lock, as build_lock() does.
[[nodiscard]] BuildLock build_lock_for_run(std::string_view slug, const config::Root& root,
                                           const std::function<void()>& on_wait);

// Takes the lock on the file `path` (see build_lock); BuildLockHeld carries
// `held_message` when another guard has it.
[[nodiscard]] BuildLock lock_file(const std::filesystem::path& path,
                                  const std::string& held_message);

// The lock `take` returns (one of the functions above), or nullopt when
// another guard holds it. A reader that probes a lock (lock_state() and
// the like) holds it for an instant, so a refusal is believed only when it
// lasts over a few tries 20 ms apart.
std::optional<BuildLock> lock_unless_held(const std::function<BuildLock()>& take);

// What another process can see of a lock.
struct LockProbe {
  bool held = false;
  // The pid in the lock file; always nullopt when not held, and nullopt when
  // the held lock's file content is not an integer.
  std::optional<pid_t> pid;

  bool operator==(const LockProbe&) const = default;
};

// Probes the lock of `slug` without keeping it (the free lock is taken for
// an instant). Never creates anything; a missing or unopenable lock file
// reads as not held. Never throws for file-system reasons.
LockProbe lock_state(std::string_view slug, const config::Root& root = std::nullopt);
// The same probe of the embedding lock of `slug`.
LockProbe embed_lock_state(std::string_view slug, const config::Root& root = std::nullopt);
// The same probe of the SCIP lock of `slug`.
LockProbe scip_lock_state(std::string_view slug, const config::Root& root = std::nullopt);

namespace detail {
// The pid held in the open lock file `fd`: at most 32 bytes from offset 0,
// UTF-8, white space stripped, a base-10 integer. nullopt otherwise.
std::optional<pid_t> read_pid(int fd);
}  // namespace detail

}  // namespace dravik::jobs
