#include "dravik/watch/observer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dravik::watch {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// How long the first half of a rename waits for its second half before it
// counts as a move out of the watched trees.
constexpr int kMovePairingMs = 20;

// `p` lies strictly below `dir`.
bool is_inside(const fs::path& p, const fs::path& dir) {
  auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
  return d == dir.end() && q != p.end();
}

fs::path normalized_directory(const fs::path& path) {
  fs::path dir = fs::absolute(path).lexically_normal();
  if (dir.filename().empty() && dir != dir.root_path()) dir = dir.parent_path();
  return dir;
}

bool is_watch_limit(int error) { return error == ENOSPC || error == ENOMEM; }

[[noreturn]] void throw_cannot_watch(int error, const fs::path& dir) {
  if (error == ENOSPC) {
    throw OsError(error, "cannot watch " + dir.string() +
                             ": inotify watch limit reached (fs.inotify.max_user_watches)");
  }
  throw os_error(error, "cannot watch " + dir.string());
}

struct Schedule {
  std::shared_ptr<EventHandler> handler;
  fs::path root;
  bool recursive;

  bool covers(const fs::path& p) const {
    return recursive ? is_inside(p, root) : p.parent_path() == root;
  }
};

// The first half of a rename, waiting for its second half.
struct PendingMove {
  fs::path path;
  bool is_directory;
  uint64_t batch;  // the read that brought it
};

}  // namespace

struct Observer::State {
  int inotify_fd = -1;
  int wake_fd = -1;
  std::vector<Schedule> schedules;
  std::unordered_map<int, fs::path> directories;            // by watch descriptor
  std::unordered_map<uint32_t, PendingMove> pending_moves;  // by rename cookie
  uint64_t batch = 0;
  std::thread thread;

  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // 0, or the errno of the refusal.
  int add_watch(const fs::path& dir) {
    int wd = ::inotify_add_watch(inotify_fd, dir.c_str(), kWatchMask);
    if (wd < 0) return errno;
    directories[wd] = dir;
    return 0;
  }

  // Watches every directory below `dir` (whose own watch is in place, so
  // nothing made during the walk is missed), reporting what it finds when
  // `report`. Directories that vanish or refuse a watch are skipped; when
  // `raise_on_limit`, reaching the kernel's limit throws instead.
  void walk(const fs::path& dir, bool report, bool raise_on_limit) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      bool is_dir = it->symlink_status(type_ec).type() == fs::file_type::directory;
      if (report) dispatch({FileEvent::Kind::created, is_dir, it->path(), std::nullopt});
      if (!is_dir) continue;
      int error = add_watch(it->path());
      if (error == 0) {
        walk(it->path(), report, raise_on_limit);
      } else if (raise_on_limit && is_watch_limit(error)) {
        throw_cannot_watch(error, it->path());
      }
    }
  }

  bool watched_recursively(const fs::path& dir) const {
    return std::any_of(schedules.begin(), schedules.end(), [&](const Schedule& s) {
      return s.recursive && (dir == s.root || is_inside(dir, s.root));
    });
  }

  void enter_new_directory(const fs::path& dir) {
    if (watched_recursively(dir) && add_watch(dir) == 0) walk(dir, true, false);
  }

  // Watches of `dir` and everything below it now live under `to`.
  void rename_tree(const fs::path& dir, const fs::path& to) {
    for (auto& [wd, path] : directories) {
      if (path == dir) {
        path = to;
      } else if (is_inside(path, dir)) {
        path = to / path.lexically_relative(dir);
      }
    }
  }

  // `dir` left the watched trees: its watches go.
  void forget_tree(const fs::path& dir) {
    for (auto it = directories.begin(); it != directories.end();) {
      if (it->second == dir || is_inside(it->second, dir)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = directories.erase(it);
      } else {
        ++it;
      }
    }
  }

  void dispatch(const FileEvent& event) {
    for (const auto& s : schedules) {
      if (s.covers(event.src_path) || (event.dest_path && s.covers(*event.dest_path))) {
        s.handler->on_any_event(event);
      }
    }
  }

  // Renames whose second half never came moved out of the watched trees.
  // Without `all`, only those that had a whole later read to pair up.
  void settle_moves(bool all) {
    for (auto it = pending_moves.begin(); it != pending_moves.end();) {
      if (!all && it->second.batch == batch) {
        ++it;
        continue;
      }
      dispatch({FileEvent::Kind::deleted, it->second.is_directory, it->second.path, std::nullopt});
      if (it->second.is_directory) forget_tree(it->second.path);
      it = pending_moves.erase(it);
    }
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_IGNORED) {
      directories.erase(ev.wd);
      return;
    }
    auto dir = directories.find(ev.wd);
    if (dir == directories.end() || ev.len == 0) return;
    const fs::path path = dir->second / ev.name;
    const bool is_dir = ev.mask & IN_ISDIR;
    if (ev.mask & IN_MOVED_FROM) {
      pending_moves[ev.cookie] = {path, is_dir, batch};
    } else if (ev.mask & IN_MOVED_TO) {
      auto from = pending_moves.find(ev.cookie);
      if (from == pending_moves.end()) {
        dispatch({FileEvent::Kind::created, is_dir, path, std::nullopt});
        if (is_dir) enter_new_directory(path);
        return;
      }
      fs::path src = std::move(from->second.path);
      pending_moves.erase(from);
      if (is_dir) rename_tree(src, path);
      dispatch({FileEvent::Kind::moved, is_dir, src, path});
    } else if (ev.mask & IN_CREATE) {
      dispatch({FileEvent::Kind::created, is_dir, path, std::nullopt});
      if (is_dir) enter_new_directory(path);
    } else if (ev.mask & IN_DELETE) {
      dispatch({FileEvent::Kind::deleted, is_dir, path, std::nullopt});
    } else if (ev.mask & (IN_MODIFY | IN_ATTRIB)) {
      dispatch({FileEvent::Kind::modified, is_dir, path, std::nullopt});
    }
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      int ready = ::poll(fds, 2, pending_moves.empty() ? -1 : kMovePairingMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents) return;
      if (ready == 0) {
        settle_moves(true);
        continue;
      }
      ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      ++batch;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*ev);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
      settle_moves(false);
    }
  }
};

Observer::Observer() : state_(std::make_unique<State>()) {
  state_->inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (state_->inotify_fd < 0) {
    int error = errno;
    throw WatcherUnavailable(error, os_error(error, "inotify").what());
  }
  state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->wake_fd < 0) throw os_error(errno, "eventfd");
}

Observer::~Observer() {
  stop();
  join();
}

void Observer::schedule(std::shared_ptr<EventHandler> handler, const fs::path& path,
                        bool recursive) {
  fs::path root = normalized_directory(path);
  if (int error = state_->add_watch(root)) throw_cannot_watch(error, root);
  state_->schedules.push_back({std::move(handler), root, recursive});
  if (recursive) state_->walk(root, false, true);
}

void Observer::start() {
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

void Observer::stop() {
  uint64_t one = 1;
  ssize_t written = ::write(state_->wake_fd, &one, sizeof one);
  (void)written;  // only fails when the counter is already huge: the thread is woken anyway
}

void Observer::join() {
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace dravik::watch
