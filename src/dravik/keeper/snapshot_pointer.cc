/*
 * Builds and checks snapshot file names and reads the pointer file that names the live database,
 * mapping a missing or empty pointer to IndexNotFoundError and a malformed one to ValueError.
 */
#include "dravik/keeper/snapshot_pointer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "dravik/base/text.h"
#include "dravik/config/config.h"

namespace dravik::keeper {

// Example: commit "abc" and generation "7" give "index-abc-7.db".
std::string snapshot_name(std::string_view commit_sha, std::string_view generation) {
  std::string name = "index-";
  name += commit_sha;
  name += '-';
  name += generation;
  name += ".db";
  return name;
}

bool matches_snapshot_pattern(std::string_view name) {
  return name.starts_with("index-") && name.ends_with(".db");
}

bool is_snapshot_name(std::string_view name) {
  // Nine is the length of "index-" plus ".db", so "index-.db" is rejected and at least one
  // character must lie between them.
  return is_plain_file_name(name) && name.size() > 9 && matches_snapshot_pattern(name);
}

std::string metadata_file_name(std::string_view db_name) {
  std::string name(db_name);
  // Example: "index-abc-7.db" gives "index-abc-7.metadata.json"; a name without ".db" just gets
  // the suffix appended.
  if (name.ends_with(".db")) name.resize(name.size() - 3);
  return name + ".metadata.json";
}

namespace detail {

std::optional<std::string> read_file_if_present(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR covers a path whose directory part is not a directory, which reads as absent like a
    // missing file.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw os_error(errno, "cannot open " + path.string());
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      throw os_error(code, "cannot read " + path.string());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::filesystem::path index_dir(std::string_view filestore_root, std::string_view project,
                                std::string_view repo, std::string_view branch) {
  return config::snapshot_dir(filestore_root, project, repo, branch);
}

}  // namespace detail

std::string coordinate_label(std::string_view project, std::string_view repo,
                             std::string_view branch) {
  std::string label(project);
  label += '/';
  label += repo;
  label += '@';
  label += branch;
  return label;
}

bool is_plain_file_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the set of rejected characters; without it the view
  // would end at the NUL.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void check_coordinates(std::string_view project, std::string_view repo, std::string_view branch) {
  for (std::string_view coordinate : {project, repo, branch}) {
    if (!is_plain_file_name(coordinate)) {
      throw ValueError("unusable snapshot coordinate " + text::quoted(coordinate) +
                       ": it must be one directory name");
    }
  }
}

std::string read_pointer(std::string_view filestore_root, std::string_view project,
                         std::string_view repo, std::string_view branch) {
  check_coordinates(project, repo, branch);
  auto path = detail::index_dir(filestore_root, project, repo, branch) / POINTER_FILENAME;
  auto content = detail::read_file_if_present(path);
  if (!content) {
    // The OsError is thrown and caught only so that raise_from_current runs while it is the
    // exception being handled.
    try {
      throw os_error(ENOENT, "cannot open " + path.string());
    } catch (const OsError&) {
      raise_from_current(
          IndexNotFoundError("no published index for " + coordinate_label(project, repo, branch)));
    }
  }
  if (!text::is_valid_utf8(*content)) {
    throw ValueError("pointer file " + path.string() + " is not UTF-8 text");
  }
  std::string name = text::strip(*content);
  // An empty pointer reads as nothing published, not as a malformed file.
  if (name.empty()) {
    throw IndexNotFoundError("empty pointer file for " + coordinate_label(project, repo, branch));
  }
  // Any other unusable content is a ValueError, which the connection cache passes on without
  // retiring entries.
  if (!is_snapshot_name(name)) {
    throw ValueError("pointer file " + path.string() +
                     " does not name a snapshot database: " + text::quoted(name));
  }
  return name;
}

}  // namespace dravik::keeper
