/*
 * Opens a lock file in the data directory, or else in the private runtime directory, and takes an
 * exclusive flock on it, retrying every 20 ms until a deadline. The returned lock owns the
 * descriptor, so its destructor's close releases the flock.
 */
#include "dravik/search/zoekt_start_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "dravik/base/error.h"
#include "dravik/search/zoekt_runtime_dir.h"
#include "dravik/search/zoekt_unavailable.h"

namespace dravik::search {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLockName = "zoekt-webserver.lock";
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

int open_lock_file(const fs::path& dir) {
  return ::open((dir / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

// The lock file in the data directory, else in the runtime directory; -1
// when neither can hold it.
std::pair<int, fs::path> open_somewhere(const fs::path& data_dir, const fs::path& runtime_dir) {
  // create_directories returns false without an error when the directory already exists, so both
  // cases go on to open the file.
  if (std::error_code error; fs::create_directories(data_dir, error) || !error) {
    if (const int fd = open_lock_file(data_dir); fd >= 0) return {fd, data_dir / kLockName};
  }
  try {
    make_private_dir(runtime_dir);
  } catch (const OsError&) {
    // With no usable place, the caller gets a lock that holds nothing rather than an error.
    return {-1, fs::path()};
  }
  return {open_lock_file(runtime_dir), runtime_dir / kLockName};
}

}  // namespace

ZoektStartLock ZoektStartLock::take(const fs::path& data_dir, const fs::path& runtime_dir,
                                    std::chrono::milliseconds wait, const std::string& what) {
  const auto [fd, path] = open_somewhere(data_dir, runtime_dir);
  if (fd < 0) return ZoektStartLock(-1);
  // Wrapping fd before the loop closes it on every exit below, including the throw.
  ZoektStartLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // EINTR retries; any other flock error gives a lock that holds nothing.
    if (errno != EWOULDBLOCK && errno != EINTR) return ZoektStartLock(-1);
    if (std::chrono::steady_clock::now() >= deadline) {
      throw ZoektUnavailableError("another process has been starting " + what + " for over " +
                                  std::to_string(wait.count() / 1000) +
                                  " s (lock: " + path.string() + ")");
    }
    std::this_thread::sleep_for(kRetryInterval);
  }
  return lock;
}

ZoektStartLock::~ZoektStartLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dravik::search
