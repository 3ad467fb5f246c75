// Reading a tracked file's bytes safely, and writing captured copies.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace dravik::declbase::detail {

// At most `limit` + 1 bytes of the regular file at `path`, read through one
// descriptor opened with O_NOFOLLOW | O_NONBLOCK, so what is read is what was
// checked: a symbolic link swapped in after an lstat fails (ELOOP), a FIFO
// never blocks, and anything but a regular file (a directory, a FIFO, a
// device) is a read failure rather than empty content.
// Throws OsError on any failure.
std::string read_regular_file(const std::filesystem::path& path, std::size_t limit);
// The same into `bytes`, whose storage is reused: a reader of many files
// keeps one buffer instead of allocating one a file.
void read_regular_file(const std::filesystem::path& path, std::size_t limit, std::string& bytes);

// Writes `bytes` to `path`, replacing a file of that name. Throws OsError.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// All bytes of the file at `path`. Throws OsError.
std::string read_file_bytes(const std::filesystem::path& path);
// The same into `bytes`, whose storage is reused.
void read_file_bytes(const std::filesystem::path& path, std::string& bytes);

}  // namespace dravik::declbase::detail
