#include "dravik/base/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "dravik/base/error.h"

namespace dravik {
namespace {

constexpr size_t kChunkBytes = 1 << 20;

// Closes a descriptor when it leaves scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether errno, after a failed copy_file_range, means that the kernel
// cannot copy between these two files (another file system, an old kernel,
// a special file) rather than that the copy itself failed.
bool copy_range_unsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// Copies everything from `source` to `target` inside the kernel. Returns
// false, having copied nothing, when the kernel cannot copy these files.
bool copy_in_kernel(int source, int target, const std::filesystem::path& from,
                    const std::filesystem::path& to) {
  for (bool first = true;; first = false) {
    const ssize_t put = ::copy_file_range(source, nullptr, target, nullptr, kChunkBytes * 64, 0);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && first && copy_range_unsupported(errno)) return false;
    // The read and the write side share one call: a full disk or a failing
    // source both show here, named by the destination unless reading failed.
    if (put < 0)
      throw os_error(
          errno, (errno == EIO ? "cannot read " + from.string() : "cannot write " + to.string()));
    if (put == 0) return true;
  }
}

void copy_through_buffer(int source, int target, const std::filesystem::path& from,
                         const std::filesystem::path& to) {
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    const ssize_t got = ::read(source, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw os_error(errno, "cannot read " + from.string());
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(target, chunk.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw os_error(errno, "cannot write " + to.string());
      done += put;
    }
  }
}

}  // namespace

void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to) {
  const Descriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) throw os_error(errno, "cannot read " + from.string());
  struct stat info {};
  if (::fstat(source.fd, &info) != 0) throw os_error(errno, "cannot read " + from.string());
  Descriptor target{
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777)};
  if (target.fd < 0) throw os_error(errno, "cannot write " + to.string());
  if (::ioctl(target.fd, FICLONE, source.fd) != 0 &&
      !copy_in_kernel(source.fd, target.fd, from, to)) {
    copy_through_buffer(source.fd, target.fd, from, to);
  }
  const int fd = std::exchange(target.fd, -1);
  if (::close(fd) != 0) throw os_error(errno, "cannot write " + to.string());
}

}  // namespace dravik
