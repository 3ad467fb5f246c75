/*
 * Reads a file whole with POSIX calls, 64 KiB at a time, into one string.
 */
#include "dravik/semantic/runtime/source_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dravik/base/error.h"

namespace dravik::semantic {

std::string read_source_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "cannot read " + path.string());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close(), which may change errno.
      const int error = errno;
      ::close(fd);
      throw os_error(error, "cannot read " + path.string());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace dravik::semantic
