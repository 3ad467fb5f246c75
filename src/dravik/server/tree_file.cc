/*
 * Reads files of a working tree without following links and without blocking. open_regular_below
 * walks the relative path one component at a time with openat: each component before the last must
 * be a directory, and the last is kept only when it is a regular file. read_bounded and read_line
 * then read that descriptor in 64 KiB blocks, retrying interrupted reads, and stop at a size
 * bound.
 */
#include "dravik/server/tree_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace dravik::server {
namespace {

// Sets both the stack buffer size and the largest single read for both readers.
constexpr std::size_t kReadBlock = 64 * 1024;

// read(2) past interruptions; -1 on a failure.
ssize_t read_some(int fd, char* into, std::size_t size) {
  ssize_t n;
  // Only EINTR is retried; any other error returns -1 to the caller.
  do {
    n = ::read(fd, into, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

Fd open_regular_below(const std::filesystem::path& root, const std::filesystem::path& relative) {
  // O_DIRECTORY makes the open fail unless the root is a directory.
  Fd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.is_open()) return Fd();
  const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (last ? O_NONBLOCK : O_DIRECTORY);
    Fd next(::openat(at.get(), parts[i].c_str(), flags));
    if (!next.is_open()) return Fd();
    at = std::move(next);
  }
  struct stat info {};
  // With an empty path, `at` is still the root directory and is rejected. The type is checked with
  // fstat on the descriptor that was actually opened.
  if (parts.empty() || ::fstat(at.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Fd();
  return at;
}

std::optional<std::string> read_bounded(int fd, std::size_t max_bytes) {
  std::string bytes;
  char block[kReadBlock];
  for (;;) {
    const ssize_t n = read_some(fd, block, sizeof block);
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // The bound is checked before appending, and success needs a read that returns 0. So a file of
    // exactly max_bytes passes, and one byte more fails.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

FileLine read_line(int fd, std::int64_t line) {
  FileLine out;
  std::int64_t index = 0;
  std::size_t scanned = 0;
  char block[kReadBlock];
  while (scanned < kLineScanBytes) {
    // Each read is capped by what remains of the kLineScanBytes budget.
    const ssize_t n = read_some(fd, block, std::min(sizeof block, kLineScanBytes - scanned));
    if (n < 0) {
      out.text.clear();
      out.status = FileLine::Status::beyond_scan;
      return out;
    }
    if (n == 0) {
      // The last line may lack its line break.
      if (index == line && !out.text.empty()) out.status = FileLine::Status::found;
      return out;
    }
    scanned += static_cast<std::size_t>(n);
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const char* end =
          static_cast<const char*>(std::memchr(block + at, '\n', static_cast<std::size_t>(n) - at));
      const std::size_t stop =
          end ? static_cast<std::size_t>(end - block) : static_cast<std::size_t>(n);
      // A line that spans blocks is appended piece by piece until its line break is seen.
      if (index == line) out.text.append(block + at, stop - at);
      if (!end) break;
      if (index == line) {
        out.status = FileLine::Status::found;
        return out;
      }
      ++index;
      at = stop + 1;
    }
  }
  out.status = index == line ? FileLine::Status::too_long : FileLine::Status::beyond_scan;
  out.text.clear();
  return out;
}

}  // namespace dravik::server
