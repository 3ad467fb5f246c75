// Reading a file of a repository's working tree that a request or a snapshot
// names, without ever blocking or reading without bound: only a regular
// file is opened (never a FIFO, a device, a socket or a symbolic link), and
// only as many bytes as the caller bounds are read. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dravik/base/fd.h"

namespace dravik::server {

// Opens `relative` below the directory `root` one component at a time,
// never following a symbolic link and without blocking on a FIFO or a
// device, and keeps it only when it is a regular file; a closed Fd
// otherwise (missing, unreadable, any other kind of file).
// REQUIRES: `relative` holds no ".." component (repo_path.h confines it).
Fd open_regular_below(const std::filesystem::path& root, const std::filesystem::path& relative);

// The whole open file, read from its start, when it holds at most
// `max_bytes`; nullopt when it holds more or cannot be read.
std::optional<std::string> read_bounded(int fd, std::size_t max_bytes);

// One line of an open file (0-based `line`, without its line break), read
// from the start of the file: at most kLineScanBytes are read to reach and
// read it.
struct FileLine {
  enum class Status {
    found,        // `text` holds the line
    past_end,     // the file has fewer lines
    too_long,     // the line starts within kLineScanBytes but ends past them
    beyond_scan,  // the line starts past kLineScanBytes, or the file cannot be read
  };
  Status status = Status::past_end;
  std::string text;
};
inline constexpr std::size_t kLineScanBytes = std::size_t{8} << 20;
FileLine read_line(int fd, std::int64_t line);

}  // namespace dravik::server
