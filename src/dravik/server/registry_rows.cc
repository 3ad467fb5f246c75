#include "dravik/server/registry_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "dravik/registry/registry.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// How `file` stands now; "" when it cannot be read, nullopt when it does
// not exist.
std::optional<std::string> stamp_of(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional<std::string>("");
  struct stat st {};
  unsigned char counter[4] = {};
  const bool read = ::fstat(fd, &st) == 0 && ::pread(fd, counter, sizeof counter, 24) >= 0;
  ::close(fd);
  if (!read) return "";
  std::string stamp;
  for (long long value :
       {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
        static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
        static_cast<long long>(st.st_ctim.tv_nsec), static_cast<long long>(counter[0]),
        static_cast<long long>(counter[1]), static_cast<long long>(counter[2]),
        static_cast<long long>(counter[3])}) {
    stamp += std::to_string(value) + " ";
  }
  return stamp;
}

// Every row of one registry file as it stood (`stamp`), by slug.
struct KeptRows {
  std::string stamp;
  std::map<std::string, registry::RegisteredRepo, std::less<>> rows;
};

std::mutex kept_mutex;
std::map<fs::path, KeptRows> kept;  // by registry file

// Reads every row of `file`, stamped `stamp`, and keeps them when the file
// still stands as it did before the read.
std::map<std::string, registry::RegisteredRepo, std::less<>> read_rows(const fs::path& file,
                                                                       const std::string& stamp) {
  std::map<std::string, registry::RegisteredRepo, std::less<>> rows;
  for (registry::RegisteredRepo& row : registry::Registry::open_readonly(file).list()) {
    std::string slug = row.slug;
    rows.emplace(std::move(slug), std::move(row));
  }
  if (stamp_of(file) == stamp) {
    std::lock_guard lock(kept_mutex);
    kept[file] = KeptRows{stamp, rows};
  }
  return rows;
}

}  // namespace

std::optional<registry::RegisteredRepo> registry_row(const fs::path& file, std::string_view slug) {
  const std::optional<std::string> stamp = stamp_of(file);
  if (!stamp) return std::nullopt;
  // A file that cannot be stamped is read (and its error told) every time.
  if (stamp->empty()) return registry::Registry::open_readonly(file).get(slug);
  {
    std::lock_guard lock(kept_mutex);
    const auto known = kept.find(file);
    if (known != kept.end() && known->second.stamp == *stamp) {
      const auto found = known->second.rows.find(slug);
      if (found == known->second.rows.end()) return std::nullopt;
      return found->second;
    }
  }
  const auto rows = read_rows(file, *stamp);
  const auto found = rows.find(slug);
  if (found == rows.end()) return std::nullopt;
  return found->second;
}

void keep_registry_rows(const fs::path& file) {
  const std::optional<std::string> stamp = stamp_of(file);
  if (stamp && !stamp->empty()) read_rows(file, *stamp);
}

}  // namespace dravik::server
