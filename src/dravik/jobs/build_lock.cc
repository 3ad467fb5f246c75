/*
 * Keeps index, embedding and SCIP runs apart per repository with exclusive non-blocking flock
 * locks on lock files. lock_file opens or creates the file, locks it, confirms the path still
 * names the locked file, writes its pid and hands the descriptor to a BuildLock, whose destructor
 * closes it. probe_file tests a lock without keeping it; build_lock_for_run and lock_unless_held
 * retry on BuildLockHeld.
 */
#include "dravik/jobs/build_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "dravik/base/hash.h"
#include "dravik/base/text.h"

namespace dravik::jobs {
namespace {

namespace fs = std::filesystem;

// The os_error is thrown and caught only so that raise_from_current sees it as the current
// exception while raising BuildLockHeld.
[[noreturn]] void throw_lock_held(const std::string& message, int flock_errno) {
  try {
    throw os_error(flock_errno, "flock");
  } catch (...) {
    raise_from_current(BuildLockHeld(message));
  }
}

// True while `path` names the file open as `fd`: the holder of its lock
// has not removed it.
bool still_named(int fd, const fs::path& path) {
  // A holder that removed the file between our open and flock leaves us locking an unlinked inode;
  // ENOENT, or a different device or inode, means the path now names another file or none.
  struct stat opened {};
  struct stat named {};
  if (fstat(fd, &opened) != 0) throw os_error(errno, "cannot examine " + path.string());
  if (stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) return false;
    throw os_error(errno, "cannot examine " + path.string());
  }
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void write_own_pid(int fd, const fs::path& path) {
  // Truncating first keeps a shorter pid from leaving digits of a longer earlier one: "987"
  // written over "12345" would read "98745".
  if (ftruncate(fd, 0) != 0) throw os_error(errno, "cannot truncate " + path.string());
  const std::string pid = std::to_string(getpid());
  if (pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    throw os_error(errno, "cannot write " + path.string());
  }
}

}  // namespace

BuildLock::~BuildLock() {
  if (fd_ >= 0) close(fd_);
}

void BuildLock::remove_file() {
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    throw os_error(errno, "cannot remove " + path_.string());
  }
}

BuildLock build_lock(std::string_view slug, const config::Root& root) {
  return lock_file(config::index_lockfile(slug, root),
                   "another index is already running for " + text::quoted(slug));
}

BuildLock embed_lock(std::string_view slug, const config::Root& root) {
  return lock_file(config::embed_lockfile(slug, root),
                   "an embedding is already running for " + text::quoted(slug));
}

BuildLock scip_lock(std::string_view slug, const config::Root& root) {
  return lock_file(config::scip_lockfile(slug, root),
                   "a SCIP run is already under way for " + text::quoted(slug));
}

BuildLock scip_publish_lock(std::string_view slug, const config::Root& root) {
  return lock_file(config::scip_publish_lockfile(slug, root),
                   "the SCIP run for " + text::quoted(slug) + " is publishing");
}

BuildLock path_lock(const std::filesystem::path& repo_path, const config::Root& root) {
  // The first 32 hex digits of the SHA-256 of the path string name the lock file, so two spellings
  // of one directory get different locks.
  const std::string key = sha256_hex(repo_path.string()).substr(0, 32);
  return lock_file(
      config::path_lockfile(key, root),
      "another index is already running for the repository at " + text::quoted(repo_path.string()));
}

BuildLock lock_file(const std::filesystem::path& path, const std::string& held_message) {
  if (std::error_code error; !fs::create_directories(path.parent_path(), error) && error) {
    throw os_error(error.value(), "cannot create " + path.parent_path().string());
  }
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw os_error(errno, "cannot open " + path.string());
    // LOCK_NB makes a held lock fail at once with BuildLockHeld instead of waiting; errno is saved
    // before close() can change it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int flock_errno = errno;
      close(fd);
      throw_lock_held(held_message, flock_errno);
    }
    try {
      if (!still_named(fd, path)) {
        close(fd);  // the file its last holder removed
        // Retrying opens the path afresh, creating a new file when the holder removed the old one.
        continue;
      }
      // The pid is written only while the lock is held, so probe_file reads the holder's pid.
      write_own_pid(fd, path);
    } catch (...) {
      close(fd);
      throw;
    }
    return BuildLock(fd, path);
  }
}

namespace {

LockProbe probe_file(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  // A missing or unopenable file reads as not held.
  if (fd < 0) return {};
  LockProbe probe;
  // Taking the lock and releasing it at once is how the probe learns nobody held it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    probe = {.held = true, .pid = detail::read_pid(fd)};
  } else {
    flock(fd, LOCK_UN);
  }
  close(fd);
  return probe;
}

}  // namespace

LockProbe lock_state(std::string_view slug, const config::Root& root) {
  return probe_file(config::index_lockfile(slug, root));
}

LockProbe embed_lock_state(std::string_view slug, const config::Root& root) {
  return probe_file(config::embed_lockfile(slug, root));
}

LockProbe scip_lock_state(std::string_view slug, const config::Root& root) {
  return probe_file(config::scip_lockfile(slug, root));
}

BuildLock build_lock_for_run(std::string_view slug, const config::Root& root,
                             const std::function<void()>& on_wait) {
  for (bool told = false;; told = true) {
    try {
      return build_lock(slug, root);
    } catch (const BuildLockHeld&) {
      // The follower holds the publication lock over its whole hold of the
      // build lock: with that lock free, another run holds the build lock,
      // or the follower has let go of it just now.
      if (!probe_file(config::scip_publish_lockfile(slug, root)).held) {
        // This second attempt runs in the handler, outside the try, so if it fails too its
        // BuildLockHeld leaves the function.
        return build_lock(slug, root);
      }
    }
    // told is false only on the first pass, so on_wait runs once however long the wait lasts.
    if (!told) on_wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<BuildLock> lock_unless_held(const std::function<BuildLock()>& take) {
  for (int attempt = 0;; ++attempt) {
    try {
      return take();
    } catch (const BuildLockHeld&) {
      // Five attempts with 20 ms pauses between them, about 80 ms in all; other exceptions
      // propagate.
      if (attempt == 4) return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace detail {

// Reads up to 32 bytes at offset 0 without moving the file offset; text that is not UTF-8, not an
// integer after stripping, or outside pid_t gives nullopt.
std::optional<pid_t> read_pid(int fd) {
  char buffer[32];
  const ssize_t count = pread(fd, buffer, sizeof buffer, 0);
  if (count < 0) return std::nullopt;
  const std::string_view bytes(buffer, static_cast<size_t>(count));
  if (!text::is_valid_utf8(bytes)) return std::nullopt;
  const auto value = text::parse_int(text::strip(bytes));
  if (!value || *value < std::numeric_limits<pid_t>::min() ||
      *value > std::numeric_limits<pid_t>::max()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(*value);
}

}  // namespace detail
}  // namespace dravik::jobs
