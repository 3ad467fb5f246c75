/*
 * Builds a per-user fallback directory path for one data directory, then creates it with ownership
 * and permission checks. runtime_dir_for only computes the path; make_private_dir must run before
 * anything is written there.
 */
#include "dravik/search/zoekt_runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dravik/base/error.h"
#include "dravik/base/hash.h"

namespace dravik::search {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKeyDigits = 16;

void make_private_level(const fs::path& dir) {
  // An existing directory is accepted here; the lstat check below decides whether it may be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw os_error(errno, "cannot create " + dir.string());
  }
  struct stat info {};
  // lstat, not stat, so a symbolic link fails S_ISDIR instead of being followed.
  if (lstat(dir.c_str(), &info) != 0) throw os_error(errno, "cannot inspect " + dir.string());
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    throw os_error(EPERM, dir.string() + " is not a directory private to this user");
  }
}

}  // namespace

fs::path runtime_dir_for(const fs::path& data_dir) {
  std::error_code error;
  const fs::path absolute = fs::absolute(data_dir, error);
  const std::string key =
      sha256_hex((error ? data_dir : absolute).lexically_normal().string()).substr(0, kKeyDigits);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && fs::path(runtime).is_absolute()) return fs::path(runtime) / "dravik" / key;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return temporary / ("dravik-" + std::to_string(geteuid())) / key;
}

void make_private_dir(const fs::path& dir) {
  // Parent first, since mkdir makes only one level.
  make_private_level(dir.parent_path());
  make_private_level(dir);
}

}  // namespace dravik::search
