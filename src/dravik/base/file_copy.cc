#include "dravik/base/file_copy.h"

#include <fcntl.h>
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

}  // namespace

void copy_file_bytes(const std::filesystem::path& from, const std::filesystem::path& to) {
  const Descriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) throw os_error(errno, "cannot read " + from.string());
  struct stat info {};
  if (::fstat(source.fd, &info) != 0) throw os_error(errno, "cannot read " + from.string());
  Descriptor target{
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777)};
  if (target.fd < 0) throw os_error(errno, "cannot write " + to.string());
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    const ssize_t got = ::read(source.fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw os_error(errno, "cannot read " + from.string());
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(target.fd, chunk.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw os_error(errno, "cannot write " + to.string());
      done += put;
    }
  }
  const int fd = std::exchange(target.fd, -1);
  if (::close(fd) != 0) throw os_error(errno, "cannot write " + to.string());
}

}  // namespace dravik
