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

struct KeptRows {
  std::string stamp;
  std::map<std::string, std::optional<registry::RegisteredRepo>, std::less<>> rows;
};

std::mutex kept_mutex;
std::map<fs::path, KeptRows> kept;  // by registry file

}  // namespace

std::optional<registry::RegisteredRepo> registry_row(const fs::path& file, std::string_view slug) {
  const std::optional<std::string> stamp = stamp_of(file);
  if (!stamp) return std::nullopt;
  // A file that cannot be stamped is read (and its error told) every time.
  if (stamp->empty()) return registry::Registry::open_readonly(file).get(slug);
  {
    std::lock_guard lock(kept_mutex);
    KeptRows& rows = kept[file];
    if (rows.stamp != *stamp) rows = KeptRows{*stamp, {}};
    if (auto found = rows.rows.find(slug); found != rows.rows.end()) return found->second;
  }
  std::optional<registry::RegisteredRepo> row = registry::Registry::open_readonly(file).get(slug);
  // Kept only when the file still stands as it did before the read.
  if (stamp_of(file) == stamp) {
    std::lock_guard lock(kept_mutex);
    KeptRows& rows = kept[file];
    if (rows.stamp == *stamp) rows.rows.emplace(std::string(slug), row);
  }
  return row;
}

}  // namespace dravik::server
