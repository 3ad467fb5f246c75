// Watches directory trees with Linux inotify and hands their changes to
// event handlers on the observer's own thread.
//
// A recursive schedule watches the directory and every directory below it,
// and adds watches for directories as they appear; a directory that arrives
// with contents (made with `mkdir -p`, moved in, or filled before its watch
// was added) is walked, and everything found in it is reported as created.
// Symbolic links are never followed. A rename inside the watched trees is
// one moved event; a move out of them is reported as deleted, a move into
// them as created. Events may be reported twice (a file found by a walk and
// also announced by the kernel); handlers must tolerate that.
//
// Lifecycle: construct, schedule(), start(), then stop() and join(); the
// destructor stops and joins. schedule() and start() are called before the
// thread runs, from the owning thread; stop() may be called from any thread
// and wakes the observer's thread at once; join() from the owning thread.
// The inotify and wake-up descriptors are close-on-exec.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "dravik/base/error.h"

namespace dravik::watch {

// A change in a watched directory tree, and the handler base that receives
// such changes from an Observer.
struct FileEvent {
  enum class Kind { created, modified, deleted, moved };
  Kind kind;
  // The entry the event concerns is (or, for deleted, was) a directory.
  bool is_directory = false;
  // Absolute path of the entry; for moved, where it was.
  std::filesystem::path src_path;
  // For moved only: where it is now.
  std::optional<std::filesystem::path> dest_path;
};

// Receives every event of the trees it is scheduled for, on the observer's
// thread. REQUIRES: on_any_event does not throw.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void on_any_event(const FileEvent& event) = 0;
};

// The kernel refused an inotify instance (not built in, or the per-user
// limit of instances reached). code() is the errno value.
class WatcherUnavailable : public OsError {
 public:
  using OsError::OsError;
  const char* kind() const noexcept override { return "WatcherUnavailable"; }
};

class Observer {
 public:
  // Throws WatcherUnavailable when inotify cannot be used, OsError when the
  // wake-up descriptor cannot be made.
  Observer();
  ~Observer();
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  // Sends the events of `path` (and, when recursive, of every directory
  // below it) to `handler`. Throws OsError when `path` cannot be watched
  // (missing, not a directory) or the kernel's watch limit is reached.
  // REQUIRES: start() has not been called.
  void schedule(std::shared_ptr<EventHandler> handler, const std::filesystem::path& path,
                bool recursive);
  // Starts the observer's thread. REQUIRES: called once.
  void start();
  // Asks the thread to end; events not yet delivered are dropped.
  void stop();
  // Waits for the thread to end. Returns at once when it never started.
  void join();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dravik::watch
