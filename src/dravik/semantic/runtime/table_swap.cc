#include "dravik/semantic/runtime/table_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "dravik/base/error.h"
#include "dravik/base/uuid.h"

namespace dravik::semantic {
namespace {

namespace fs = std::filesystem;

fs::path sibling(const fs::path& target, const char* role) {
  return target.parent_path() / ("." + target.filename().string() + "." + role + "-" + uuid4_hex());
}

// True when `name` is a hidden sibling that a writer of `target` made.
bool is_leftover_of(const fs::path& target, const std::string& name) {
  const std::string stem = "." + target.filename().string() + ".";
  if (name.compare(0, stem.size(), stem) != 0) return false;
  const std::string rest = name.substr(stem.size());
  return rest.rfind("new-", 0) == 0 || rest.rfind("old-", 0) == 0;
}

void fsync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // durability only: the rename itself has happened
  ::fsync(fd);
  ::close(fd);
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw os_error(errno, "cannot rename " + from.string() + " to " + to.string());
  }
}

// Deletes a table directory renamed aside. A reader that checked the table
// may add its record (matrix_check.h) while the directory goes, so a second
// pass takes what the first found too late.
void remove_aside(const fs::path& aside) {
  std::error_code ec;
  if (fs::remove_all(aside, ec) == static_cast<std::uintmax_t>(-1)) fs::remove_all(aside);
}

// Best-effort: a directory that cannot be deleted now is swept later.
void delete_aside(const fs::path& aside) {
  try {
    remove_aside(aside);
  } catch (const fs::filesystem_error&) {
  }
}

}  // namespace

fs::path staging_path(const fs::path& target) { return sibling(target, "new"); }

void swap_into_place(const fs::path& staged, const fs::path& target) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    fsync_dir(target.parent_path());
    return;
  }
  if (errno == EEXIST &&
      ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    // `staged` now names the replaced table.
    fsync_dir(target.parent_path());
    delete_aside(staged);
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    throw os_error(errno, "cannot move " + staged.string() + " to " + target.string());
  }
  // No atomic exchange here: move the old table aside, then the new one in.
  const fs::path aside = sibling(target, "old");
  std::error_code ec;
  const bool had_table = fs::exists(target, ec);
  if (had_table) rename_or_throw(target, aside);
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const int error = errno;
    if (had_table) ::rename(aside.c_str(), target.c_str());  // put the old table back
    throw os_error(error, "cannot move " + staged.string() + " to " + target.string());
  }
  fsync_dir(target.parent_path());
  if (had_table) delete_aside(aside);
}

void remove_table_dir(const fs::path& target) {
  const fs::path aside = sibling(target, "old");
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw os_error(errno, "cannot remove " + target.string());
  }
  fsync_dir(target.parent_path());
  remove_aside(aside);
}

void sweep_leftovers(const fs::path& target) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
    if (is_leftover_of(target, entry.path().filename().string())) delete_aside(entry.path());
  }
}

}  // namespace dravik::semantic
