// ZoektStartLock: makes starting a zoekt-webserver exclusive among the
// processes that share one data directory, so that of several processes
// making their first search at once one starts the server and the others
// find it recorded once they get the lock.
//
// The lock is an exclusive flock(2) on "zoekt-webserver.lock" beside the
// pidfile: in the data directory, or in its runtime directory
// (zoekt_runtime_dir.h) when the data directory cannot take the file. The
// kernel drops it when its holder dies, so nothing stale is left to
// reclaim; the file is never removed. Two handles of one process conflict
// as two processes do.
//
// Move-only; a moved-from lock holds nothing. Thread-safe as a value.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

namespace dravik::search {

class ZoektStartLock {
 public:
  // Takes the lock in `data_dir` (created when missing), or else in
  // `runtime_dir` (made as make_private_dir() makes it), waiting up to
  // `wait` while another holder has it. Holds nothing when neither can
  // hold the lock file: the start then relies on the port and the pidfile
  // alone. Throws ZoektUnavailableError naming `what` and the lock file
  // when the wait runs out.
  static ZoektStartLock take(const std::filesystem::path& data_dir,
                             const std::filesystem::path& runtime_dir,
                             std::chrono::milliseconds wait, const std::string& what);

  ZoektStartLock(ZoektStartLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ZoektStartLock& operator=(ZoektStartLock&&) = delete;
  ZoektStartLock(const ZoektStartLock&) = delete;
  ZoektStartLock& operator=(const ZoektStartLock&) = delete;
  ~ZoektStartLock();  // releases the lock

  bool held() const { return fd_ >= 0; }

 private:
  explicit ZoektStartLock(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace dravik::search
