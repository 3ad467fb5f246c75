/*
 * Makes a directory refuse new entries while a ReadOnlyDir lives: root sets the immutable inode
 * flag through ioctl, and others lose the write bits. The destructor undoes whichever change was
 * made, and only when it succeeded.
 */
#include "read_only_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace dravik::testkit {
namespace fs = std::filesystem;
namespace {

// Sets or clears the immutable flag of `dir`; false when that fails.
bool set_immutable(const fs::path& dir, bool immutable) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // Reading the flags first keeps every other flag as it was when only the immutable bit is set or
  // cleared.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

}  // namespace

ReadOnlyDir::ReadOnlyDir(fs::path dir) : dir_(std::move(dir)) {
  if (geteuid() == 0) {
    ok_ = set_immutable(dir_, true);
  } else {
    std::error_code error;
    fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    ok_ = !error;
  }
}

ReadOnlyDir::~ReadOnlyDir() {
  if (!ok_) return;
  if (geteuid() == 0) {
    set_immutable(dir_, false);
  } else {
    std::error_code error;
    // Only owner write is added back, which is enough for the owner to fill or remove the
    // directory afterwards.
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add, error);
  }
}

}  // namespace dravik::testkit
