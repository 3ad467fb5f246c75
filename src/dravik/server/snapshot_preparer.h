// Getting a repository's new snapshot ready before an agent asks for it.
//
// Resolving a name builds indexes of the snapshot it reads (symbol_
// resolution.h), once per snapshot: on a large repository that is seconds,
// paid by the first call after every commit. A preparer follows the
// snapshot directories of the repositories its process has answered for
// (inotify on each directory, for its pointer file) and, as soon as a
// pointer changes, runs `prepare` for that repository on a thread of its
// own. A call that comes while the build runs waits for it rather than
// building again (symbols/path_cache.h).
//
// Pointer changes that arrive while `prepare` runs are taken together
// afterwards: each repository is prepared once for them. `prepare` must not
// throw. Thread-safe; the destructor stops the thread after the `prepare`
// under way.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace dravik::server {

class SnapshotPreparer {
 public:
  // Follows nothing yet; the thread starts with the first follow().
  explicit SnapshotPreparer(std::function<void(const std::string& slug)> prepare);
  SnapshotPreparer(const SnapshotPreparer&) = delete;
  SnapshotPreparer& operator=(const SnapshotPreparer&) = delete;
  ~SnapshotPreparer();

  // Follows `slug`'s snapshot directory `dir` from now on (once per slug;
  // a directory that cannot be watched is left out).
  void follow(const std::string& slug, const std::filesystem::path& dir);

 private:
  void run();

  const std::function<void(const std::string&)> prepare_;
  std::mutex mutex_;  // guards the members below
  int inotify_fd_ = -1;
  int stop_fd_ = -1;                  // an eventfd the destructor signals
  std::map<int, std::string> slugs_;  // watch descriptor → slug
  std::set<std::string> followed_;
  std::thread thread_;
};

}  // namespace dravik::server
