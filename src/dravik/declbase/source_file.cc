#include "dravik/declbase/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "dravik/base/error.h"

namespace dravik::declbase::detail {

namespace {

// Owns one descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_or_throw(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw os_error(errno, path.string());
  return fd;
}

// Reads up to `limit` bytes (or to end of file) from `fd` into `bytes`,
// replacing its content: `size_hint` (the file's size when it was opened)
// sizes it with one byte to spare, so that the read that meets the end of
// the file needs no growth; it grows when the file has grown since.
void read_up_to(int fd, std::size_t limit, std::size_t size_hint, const std::filesystem::path& path,
                std::string& bytes) {
  bytes.resize(std::min(limit, size_hint + 1));
  std::size_t filled = 0;
  while (filled < limit) {
    if (filled == bytes.size()) bytes.resize(std::min(limit, 2 * bytes.size()));
    ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno, path.string());
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
}

// The size of the file open at `fd`.
std::size_t file_size(int fd, const std::filesystem::path& path) {
  struct stat info;
  if (::fstat(fd, &info) != 0) throw os_error(errno, path.string());
  return static_cast<std::size_t>(info.st_size);
}

}  // namespace

void read_regular_file(const std::filesystem::path& path, std::size_t limit, std::string& bytes) {
  Descriptor fd(open_or_throw(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) throw os_error(errno, path.string());
  if (!S_ISREG(info.st_mode)) {
    throw os_error(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path.string());
  }
  read_up_to(fd.get(), limit + 1, static_cast<std::size_t>(info.st_size), path, bytes);
}

std::string read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  std::string bytes;
  read_regular_file(path, limit, bytes);
  return bytes;
}

void read_file_bytes(const std::filesystem::path& path, std::string& bytes) {
  Descriptor fd(open_or_throw(path, O_RDONLY | O_CLOEXEC));
  read_up_to(fd.get(), std::numeric_limits<std::size_t>::max(), file_size(fd.get(), path), path,
             bytes);
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::string bytes;
  read_file_bytes(path, bytes);
  return bytes;
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  while (!bytes.empty()) {
    ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw os_error(errno, path.string());
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace dravik::declbase::detail
