/*
 * Writes the new bytes into a uniquely named temporary file beside the target, then renames it
 * over the target so the swap is one rename within one folder. On any failure the temporary is
 * closed if still open, removed, and the exception rethrown.
 */
#include "dravik/base/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dravik/base/error.h"

namespace dravik {

namespace fs = std::filesystem;

namespace {

void write_all(int fd, std::string_view bytes, const fs::path& temporary) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw os_error(errno, "cannot write " + temporary.string());
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void replace_file(const fs::path& path, std::string_view bytes, fs::perms mode) {
  std::string pattern = path.string() + ".XXXXXX.tmp";
  // The 4 tells mkostemps that the four characters ".tmp" follow the six X's, which it overwrites
  // in place in pattern.
  int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  if (fd < 0) throw os_error(errno, "cannot create a temporary file beside " + path.string());
  const fs::path temporary = pattern;
  try {
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      throw os_error(errno, "cannot write " + temporary.string());
    }
    write_all(fd, bytes, temporary);
    const int closing = fd;
    // fd is cleared before close so the catch block cannot close it a second time when close
    // itself fails.
    fd = -1;
    if (::close(closing) != 0) throw os_error(errno, "cannot write " + temporary.string());
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      throw os_error(errno, "cannot rename " + temporary.string() + " to " + path.string());
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace dravik
