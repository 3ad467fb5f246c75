/*
 * Watches each followed repository's snapshot directory with inotify and, on one background
 * thread, calls prepare_ for every repository whose pointer file was renamed into place or closed
 * after writing. follow() creates the inotify and eventfd descriptors and starts the thread on its
 * first call, then adds one watch per slug. run() waits on both descriptors, drains every queued
 * event and gathers slugs into a set, so each repository is prepared once per batch. slugs_ and
 * followed_ are shared with run() under mutex_, but prepare_ runs without the lock held.
 */
#include "dravik/server/snapshot_preparer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "dravik/keeper/snapshot_pointer.h"

namespace dravik::server {

SnapshotPreparer::SnapshotPreparer(std::function<void(const std::string&)> prepare)
    : prepare_(std::move(prepare)) {}

SnapshotPreparer::~SnapshotPreparer() {
  {
    std::lock_guard lock(mutex_);
    if (stop_fd_ >= 0) {
      const std::uint64_t one = 1;
      // Adding to the eventfd counter makes stop_fd_ readable, which wakes poll() in run().
      [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    }
  }
  // Joined only after the signal, so a prepare_ under way finishes first.
  if (thread_.joinable()) thread_.join();
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

void SnapshotPreparer::follow(const std::string& slug, const std::filesystem::path& dir) {
  std::lock_guard lock(mutex_);
  if (followed_.contains(slug)) return;
  if (inotify_fd_ < 0) {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_fd_ < 0 || stop_fd_ < 0) return;  // nothing is prepared ahead then
    thread_ = std::thread([this] { run(); });
  }
  // A publication renames the new pointer into place.
  const int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  if (wd < 0) return;
  slugs_[wd] = slug;
  followed_.insert(slug);
}

void SnapshotPreparer::run() {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stopping takes precedence: events still queued are not prepared.
    if (fds[1].revents != 0) return;
    // Every change queued so far, each repository once.
    std::set<std::string> changed;
    for (;;) {
      const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      // The descriptor is non-blocking, so an empty queue returns -1 and ends the drain.
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Each record is its header plus `len` bytes of name, so this steps to the next one.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || keeper::POINTER_FILENAME != event->name) continue;
        if (auto slug = slugs_.find(event->wd); slug != slugs_.end()) changed.insert(slug->second);
      }
    }
    for (const std::string& slug : changed) prepare_(slug);
  }
}

}  // namespace dravik::server
